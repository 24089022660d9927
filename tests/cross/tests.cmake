# Tests across the parts: the fault sweep, where every kernel call of every
# operation fails in turn; the replay of the inputs that once broke a fuzz
# target; the filter called from many threads at once; and the Linux and
# Windows tools giving the same answers.
dibflt_add_test(sweep_tests
  ${CMAKE_CURRENT_LIST_DIR}/sweep_info_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sweep_load_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sweep_save_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sweep_edit_test.cpp)
target_include_directories(sweep_tests PRIVATE ${CMAKE_SOURCE_DIR})

# The inputs that once broke a fuzz target, replayed through the targets'
# own code (built here without libFuzzer) with all of their checks.
include(${CMAKE_SOURCE_DIR}/fuzz/targets.cmake)
add_library(dibfuzz_replay STATIC ${DIBFLT_FUZZ_TARGET_SOURCES})
target_link_libraries(dibfuzz_replay PUBLIC dibflt_objects dibkrn)
target_include_directories(dibfuzz_replay PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/fuzz)
target_compile_options(dibfuzz_replay PRIVATE ${DIBFLT_WARNINGS})
dibflt_add_test(regression_replay ${CMAKE_SOURCE_DIR}/fuzz/regression_replay_test.cpp)
target_link_libraries(regression_replay PRIVATE dibfuzz_replay)

# The filter called from many threads at once; scripts/run-race-check.sh also
# runs this program under a race detector.
find_package(Threads REQUIRED)
dibflt_add_test(threads_tests ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp)
target_link_libraries(threads_tests PRIVATE Threads::Threads)

# The Linux and the Windows dibtool give the same answers over the corpus and
# the fixture files of the test builders (tests/cross/same_answers.py). The
# Linux build writes the fixtures; the Windows build runs the comparison, with
# the Linux build found in DIBFLT_LINUX_BUILD_DIR.
if(NOT WIN32)
  # The fuzz seed writer doubles as the writer of the builders' fixture files.
  add_executable(dibflt_write_fixtures ${CMAKE_SOURCE_DIR}/fuzz/make_seeds.cpp)
  target_include_directories(dibflt_write_fixtures PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(dibflt_write_fixtures PRIVATE -Wall -Wextra -Werror)
  # A one-shot writer of small files needs no optimising; GCC 12's -O3 flow
  # warnings (array-bounds, stringop-overread) misfire on its vector inserts.
  target_compile_options(dibflt_write_fixtures PRIVATE -O0)
  set_target_properties(dibflt_write_fixtures PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  return()
endif()
if(NOT TARGET dibtool)
  return()
endif()

set(DIBFLT_LINUX_BUILD_DIR ${CMAKE_SOURCE_DIR}/build CACHE PATH
    "Build tree of the linux-i386 preset, whose dibtool the Windows one is compared with")
find_program(DIBFLT_DEBIAN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
add_test(NAME same_answers_linux_and_windows
  COMMAND ${DIBFLT_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/same_answers.py
          --linux-tool ${DIBFLT_LINUX_BUILD_DIR}/dibtool
          --windows-tool $<TARGET_FILE:dibtool>
          --wine-run ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh
          --fixture-writer ${DIBFLT_LINUX_BUILD_DIR}/dibflt_write_fixtures
          --inputs ${DIBFLT_CORPUS_DIR}/bmpsuite
          --work ${PROJECT_BINARY_DIR}/same-answers)
set_tests_properties(same_answers_linux_and_windows PROPERTIES
  LABELS cross
  TIMEOUT 1200
  RUN_SERIAL ON
  ENVIRONMENT "WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix;WINEDEBUG=-all")
