# The Windows build's test: a program that loads dibflt.dll as a kernel would
# and checks its export table, its imports and its operations, run under Wine
# (the cross-compiling emulator, cmake/wine-run.sh).
if(NOT WIN32)
  return()
endif()

add_executable(dibflt_check_dll ${CMAKE_CURRENT_LIST_DIR}/windows/check_dll.cpp)
target_include_directories(dibflt_check_dll PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(dibflt_check_dll PRIVATE ${DIBFLT_WARNINGS})
# Loaded at run time, not linked: it must sit beside the DLLs, built first.
add_dependencies(dibflt_check_dll dibflt dibkrn)

add_test(NAME windows_dll_under_wine COMMAND dibflt_check_dll WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(windows_dll_under_wine PROPERTIES
  LABELS windows
  TIMEOUT 600
  ENVIRONMENT "WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix;WINEDEBUG=-all"
  PASS_REGULAR_EXPRESSION "PASSED: 0 check"
  FAIL_REGULAR_EXPRESSION "FAIL ")

# The Windows binaries as Windows meets them: the large-address flag of every
# program (and a conversion that needs it), version information and manifests.
dibflt_add_tool_test(windows_binaries_tests windows ${CMAKE_CURRENT_LIST_DIR}/windows/binaries_test.cpp)
if(TARGET windows_binaries_tests)
  target_link_libraries(windows_binaries_tests PRIVATE version)
  target_compile_definitions(windows_binaries_tests PRIVATE DIBFLT_VERSION="${PROJECT_VERSION}"
    DIBFLT_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} DIBFLT_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    DIBFLT_VERSION_PATCH=${PROJECT_VERSION_PATCH})
endif()
