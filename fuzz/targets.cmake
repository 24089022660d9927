# The fuzz targets' sources, shared by the fuzzer executables (fuzz/) and the
# test that replays the inputs kept in tests/regressions/.
set(DIBFLT_FUZZ_TARGET_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/info_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rle_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/edit_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_target.cpp)
# name:function pairs, one fuzzer executable fuzz_<name> each.
set(DIBFLT_FUZZ_TARGETS info:fuzzInfo load:fuzzLoad rle:fuzzRle raw:fuzzRaw edit:fuzzEdit png:fuzzPng)
