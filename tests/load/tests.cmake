# The loader: buffered reading, run-length decoding, the row loop, the icon
# mask, raw data, the driver, and the conformance corpus.
dibflt_add_test(load_tests
  ${CMAKE_CURRENT_LIST_DIR}/rle_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icon_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/corpus_test.cpp)

# Fixtures of the kinds real programs write, loaded by the filter and read by
# Pillow and ImageMagick. They start those Linux programs: interop, not on Windows.
if(NOT WIN32)
  add_executable(load_interop_tests ${CMAKE_CURRENT_LIST_DIR}/interop_test.cpp)
  target_link_libraries(load_interop_tests PRIVATE dibflt_objects dibtest_support)
  target_compile_options(load_interop_tests PRIVATE -Wall -Wextra -Werror)
  gtest_discover_tests(load_interop_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS interop)
endif()
