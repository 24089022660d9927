# File information: fltInfo on fixtures and on the corpus, the size arithmetic,
# the entry points, and the exported names of the built library.
dibflt_add_test(detect_tests
  ${CMAKE_CURRENT_LIST_DIR}/detect_file_info_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/detect_sizes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/detect_exports_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/detect_corpus_test.cpp)
# Some cases run through the built shared library as well, loaded at run time.
target_compile_definitions(detect_tests PRIVATE DIBFLT_LIBRARY_PATH="${DIBFLT_TEST_DRIVE}$<TARGET_FILE:dibflt>")
target_link_libraries(detect_tests PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(detect_tests dibflt)

# libdibflt.so exports the five entry points and nothing else (on Windows
# the DLL's export table is checked by dibflt_check_dll, tests/windows.cmake).
if(NOT WIN32)
  add_test(NAME detect_library_exports_exactly_five_names
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:dibflt>
            -P ${CMAKE_CURRENT_LIST_DIR}/support/check_exports.cmake)
  set_tests_properties(detect_library_exports_exactly_five_names PROPERTIES LABELS unit)
endif()
