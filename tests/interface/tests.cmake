# The entry points and the public headers: the exported names of the built
# library, each header compiled alone by C and C++ compilers, and on Windows
# the DLL loaded as a kernel would load it.
dibflt_add_test(interface_tests ${CMAKE_CURRENT_LIST_DIR}/exports_test.cpp)
# Some cases run through the built shared library as well, loaded at run time.
target_compile_definitions(interface_tests PRIVATE DIBFLT_LIBRARY_PATH="${DIBFLT_TEST_DRIVE}$<TARGET_FILE:dibflt>")
target_link_libraries(interface_tests PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(interface_tests dibflt)

# libdibflt.so exports the five entry points and nothing else (on Windows
# the DLL's export table is checked by dibflt_check_dll below).
if(NOT WIN32)
  add_test(NAME detect_library_exports_exactly_five_names
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:dibflt>
            -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
  set_tests_properties(detect_library_exports_exactly_five_names PROPERTIES LABELS unit)
endif()

# Each public header compiled alone (and all together) by the build's own C and
# C++ compilers, as C99, C11, C++11, C++17 and C++20, warnings as errors.
separate_arguments(DIBFLT_HEADER_CHECK_FLAGS UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
add_test(NAME public_headers
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_headers.sh ${PROJECT_SOURCE_DIR}
          ${PROJECT_BINARY_DIR}/header-check ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER} ${DIBFLT_HEADER_CHECK_FLAGS})
set_tests_properties(public_headers PROPERTIES LABELS headers TIMEOUT 300)

# The Windows build's test: a program that loads dibflt.dll as a kernel would
# and checks its export table, its imports and its operations, run under Wine
# (the cross-compiling emulator, cmake/wine-run.sh).
if(WIN32)
  add_executable(dibflt_check_dll ${CMAKE_CURRENT_LIST_DIR}/check_dll.cpp)
  target_include_directories(dibflt_check_dll PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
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
  dibflt_add_tool_test(windows_binaries_tests windows ${CMAKE_CURRENT_LIST_DIR}/binaries_test.cpp)
  if(TARGET windows_binaries_tests)
    target_link_libraries(windows_binaries_tests PRIVATE version)
    target_compile_definitions(windows_binaries_tests PRIVATE DIBFLT_VERSION="${PROJECT_VERSION}"
      DIBFLT_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} DIBFLT_VERSION_MINOR=${PROJECT_VERSION_MINOR}
      DIBFLT_VERSION_PATCH=${PROJECT_VERSION_PATCH})
  endif()
endif()
