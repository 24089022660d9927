# File information: fltInfo on fixtures and on the corpus, and the size arithmetic.
dibflt_add_test(detect_tests
  ${CMAKE_CURRENT_LIST_DIR}/file_info_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sizes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/corpus_test.cpp)
# Some cases run through the built shared library as well, loaded at run time.
target_compile_definitions(detect_tests PRIVATE DIBFLT_LIBRARY_PATH="${DIBFLT_TEST_DRIVE}$<TARGET_FILE:dibflt>")
target_link_libraries(detect_tests PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(detect_tests dibflt)
