# The loader: buffered reading, run-length decoding, the row loop, the icon
# mask, raw data, the driver, and the conformance corpus.
dibflt_add_test(load_tests
  ${CMAKE_CURRENT_LIST_DIR}/rle_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icon_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/corpus_test.cpp)
