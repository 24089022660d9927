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

# The release packages made from the Linux and the Windows build, each used
# from a fresh folder (tests/install/check_packages.sh): run by the Windows
# build, with the Linux build found in DIBFLT_LINUX_BUILD_DIR.
if(WIN32 AND TARGET dibtool)
  set(DIBFLT_LINUX_BUILD_DIR ${CMAKE_SOURCE_DIR}/build CACHE PATH
      "Build tree of the linux-i386 preset, whose dibtool the Windows one is compared with")
  add_test(NAME packages_unpack_and_use
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_packages.sh ${PROJECT_SOURCE_DIR} ${DIBFLT_LINUX_BUILD_DIR}
            ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/packages-check)
  set_tests_properties(packages_unpack_and_use PROPERTIES LABELS packages TIMEOUT 600)
endif()
