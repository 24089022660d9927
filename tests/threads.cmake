# The filter called from many threads at once; scripts/run-race-check.sh also
# runs this program under a race detector.
find_package(Threads REQUIRED)
dibflt_add_test(threads_tests ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp)
target_link_libraries(threads_tests PRIVATE Threads::Threads)
