# Reliability: the fault sweep, where every kernel call of every operation
# fails in turn, and the replay of the inputs that once broke a fuzz target.
dibflt_add_test(sweep_tests
  ${CMAKE_CURRENT_LIST_DIR}/sweep_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sweep_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sweep_save.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sweep_edit.cpp)
target_include_directories(sweep_tests PRIVATE ${CMAKE_SOURCE_DIR})

# The inputs that once broke a fuzz target, replayed through the targets'
# own code (built here without libFuzzer) with all of their checks.
include(${CMAKE_SOURCE_DIR}/fuzz/targets.cmake)
add_library(dibfuzz_replay STATIC ${DIBFLT_FUZZ_TARGET_SOURCES})
target_link_libraries(dibfuzz_replay PUBLIC dibflt_objects dibkrn)
target_include_directories(dibfuzz_replay PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/fuzz)
target_compile_options(dibfuzz_replay PRIVATE ${DIBFLT_WARNINGS})
dibflt_add_test(regression_replay ${CMAKE_CURRENT_LIST_DIR}/regression_replay.cpp)
target_link_libraries(regression_replay PRIVATE dibfuzz_replay)
