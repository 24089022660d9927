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
dibflt_add_tool_test(load_tool_tests tool ${CMAKE_CURRENT_LIST_DIR}/load_tool_test.cpp)
