# Installs the build into a scratch prefix and builds C and C++ hosts against
# it, through find_package(dibflt) and through pkg-config, linked with the
# libraries by name, and runs them (under Wine on Windows). Needs the plain
# build: sanitizer-instrumented libraries would need the hosts instrumented too.
include_guard(GLOBAL)
if(DIBFLT_SANITIZE)
  return()
endif()
if(WIN32)
  set(DIBFLT_INSTALL_TARGET windows)
else()
  set(DIBFLT_INSTALL_TARGET linux)
endif()
add_test(NAME install_and_consume
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_install.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
          ${DIBFLT_INSTALL_TARGET} ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})
set_tests_properties(install_and_consume PROPERTIES LABELS install TIMEOUT 300)
