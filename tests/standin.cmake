# Tests of the stand-in kernel itself: services, test controls, host side.
dibflt_add_test(standin_tests
  ${CMAKE_CURRENT_LIST_DIR}/standin_services_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standin_files_test.cpp)
dibflt_add_test(standin_load_tests
  ${CMAKE_CURRENT_LIST_DIR}/standin_load_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standin_streamed_rows_test.cpp)
dibflt_add_test(standin_save_tests
  ${CMAKE_CURRENT_LIST_DIR}/standin_save_test.cpp)
dibflt_add_test(standin_png_tests
  ${CMAKE_CURRENT_LIST_DIR}/standin_png_test.cpp)
