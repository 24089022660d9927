# The loader: buffered reading, run-length decoding, the row loop, the icon
# mask, raw data, the driver, and the conformance corpus.
dibflt_add_test(load_tests
  ${CMAKE_CURRENT_LIST_DIR}/load_rle_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_rows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_driver_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_icon_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_raw_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_corpus_test.cpp)

# dibtool dump and convert, run as a user runs them.
add_executable(load_tool_tests ${CMAKE_CURRENT_LIST_DIR}/load_tool_test.cpp)
target_link_libraries(load_tool_tests PRIVATE dibtest_support)
target_compile_options(load_tool_tests PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(load_tool_tests PRIVATE DIBTOOL_PATH="$<TARGET_FILE:dibtool>")
add_dependencies(load_tool_tests dibtool dibflt)
gtest_discover_tests(load_tool_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS tool)
