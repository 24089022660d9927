# Tests of the stand-in kernel itself: services, test controls, host side.
dibflt_add_test(standin_tests
  ${CMAKE_CURRENT_LIST_DIR}/services_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usable_cores_test.cpp)
dibflt_add_test(standin_load_tests
  ${CMAKE_CURRENT_LIST_DIR}/load_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streamed_rows_test.cpp)
dibflt_add_test(standin_save_tests
  ${CMAKE_CURRENT_LIST_DIR}/save_test.cpp)
dibflt_add_test(standin_png_tests
  ${CMAKE_CURRENT_LIST_DIR}/png_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_read_test.cpp)
