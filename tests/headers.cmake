# Each public header compiled alone (and all together) by the build's own C and
# C++ compilers, as C99, C11, C++11, C++17 and C++20, warnings as errors.
include_guard(GLOBAL)
separate_arguments(DIBFLT_HEADER_CHECK_FLAGS UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
add_test(NAME public_headers
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/headers/check_headers.sh ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR}/header-check ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER} ${DIBFLT_HEADER_CHECK_FLAGS})
set_tests_properties(public_headers PROPERTIES LABELS headers TIMEOUT 300)
