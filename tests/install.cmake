# Installs the build into a scratch prefix and builds a small host against it,
# through find_package(dibflt) and through pkg-config. Needs the plain build:
# sanitizer-instrumented libraries would need the consumer instrumented too.
if(WIN32 OR DIBFLT_SANITIZE)
  return()
endif()
add_test(NAME install_and_consume
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install/check_install.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
          ${CMAKE_CXX_COMPILER})
set_tests_properties(install_and_consume PROPERTIES LABELS install TIMEOUT 300)
