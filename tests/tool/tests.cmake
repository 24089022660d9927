# dibtool run as a user runs it: exit statuses, output forms, help, usage errors,
# file names in several scripts and with spaces for every command.
dibflt_add_tool_test(tool_tests tool ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_names_test.cpp ${CMAKE_CURRENT_LIST_DIR}/replace_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_test.cpp ${CMAKE_CURRENT_LIST_DIR}/check_test.cpp ${CMAKE_CURRENT_LIST_DIR}/modern_icon_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icon_create_test.cpp)

if(TARGET tool_tests)
  target_compile_definitions(tool_tests PRIVATE DIBFLT_PROJECT_VERSION="${PROJECT_VERSION}")
endif()

# On Linux the replacing tests watch the tool's syncs and moves through a
# preloaded library (not beside AddressSanitizer, which must come first).
if(TARGET tool_tests AND NOT WIN32 AND NOT DIBFLT_SANITIZE)
  add_library(dibflt_sync_log SHARED ${CMAKE_CURRENT_LIST_DIR}/sync_log.c)
  target_link_libraries(dibflt_sync_log PRIVATE ${CMAKE_DL_LIBS})
  target_compile_definitions(tool_tests PRIVATE DIBFLT_SYNC_LOG_LIBRARY="$<TARGET_FILE:dibflt_sync_log>")
  add_dependencies(tool_tests dibflt_sync_log)
endif()

# dibtool dump and convert, run as a user runs them.
dibflt_add_tool_test(load_tool_tests tool ${CMAKE_CURRENT_LIST_DIR}/dump_convert_test.cpp)

# dibtool convert and pages run as a user runs them. Labelled interop: some
# cases read the outputs back with Pillow, ImageMagick and icoutils.
dibflt_add_tool_test(tool_convert_pages_tests interop ${CMAKE_CURRENT_LIST_DIR}/convert_pages_test.cpp)
if(TARGET tool_convert_pages_tests)
  target_link_libraries(tool_convert_pages_tests PRIVATE dibflt_objects)
endif()

# The tool's staged files on their own, with the stand-in kernel writing them.
dibflt_add_test(tool_staged_file_tests ${CMAKE_CURRENT_LIST_DIR}/staged_file_test.cpp
  ${CMAKE_SOURCE_DIR}/tool/staged_file.cpp ${CMAKE_SOURCE_DIR}/tool/staged_cleanup.cpp)

# The tool's inputs opened once, read at positions and offered to the kernel.
dibflt_add_test(tool_input_file_tests ${CMAKE_CURRENT_LIST_DIR}/input_file_test.cpp
  ${CMAKE_SOURCE_DIR}/tool/input_file.cpp)

# The tool's own edits of icon directories for the PNG images it stores.
dibflt_add_test(tool_icon_file_edit_tests ${CMAKE_CURRENT_LIST_DIR}/icon_file_edit_test.cpp
  ${CMAKE_SOURCE_DIR}/tool/icon_file_edit.cpp)

# Every JSON line the tool tests kept (tests/support/run_tool.h), parsed by
# Python's json reader once they have all run.
if(TARGET dibtool)
  find_program(DIBFLT_DEBIAN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_test(NAME tool_json_lines_parse
    COMMAND ${DIBFLT_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_json_lines.py ${CMAKE_BINARY_DIR}/tool-json)
  set_tests_properties(tool_json_lines_parse PROPERTIES LABELS tool FIXTURES_REQUIRED tool_json)
endif()

# Icons and cursors made by pages create, read back by other readers with the
# pixels convert --all-pages gives (icon_judges.py): on Linux Pillow,
# ImageMagick, gdk-pixbuf and icoutils; on Windows the system's own icon
# functions under Wine (windows_icon_reader.cpp), with the Windows tool.
if(TARGET dibtool)
  find_program(DIBFLT_DEBIAN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT WIN32)
    add_test(NAME icon_judges_peers
      COMMAND ${DIBFLT_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/icon_judges.py peers
              --tool $<TARGET_FILE:dibtool> --work ${CMAKE_BINARY_DIR}/icon-judges)
    set_tests_properties(icon_judges_peers PROPERTIES LABELS interop TIMEOUT 300
      FAIL_REGULAR_EXPRESSION "FAIL ")
  elseif(CMAKE_HOST_UNIX)
    set(DIBFLT_LINUX_BUILD_DIR ${CMAKE_SOURCE_DIR}/build CACHE PATH
        "Build tree of the linux-i386 preset, whose dibtool the Windows one is compared with")
    add_executable(windows_icon_reader ${CMAKE_CURRENT_LIST_DIR}/windows_icon_reader.cpp)
    target_compile_options(windows_icon_reader PRIVATE ${DIBFLT_WARNINGS})
    target_link_libraries(windows_icon_reader PRIVATE user32 gdi32)
    target_link_options(windows_icon_reader PRIVATE -static)
    add_test(NAME icon_judges_windows
      COMMAND ${DIBFLT_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/icon_judges.py windows
              --tool $<TARGET_FILE:dibtool> --wine-run ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh
              --reader $<TARGET_FILE:windows_icon_reader> --work ${PROJECT_BINARY_DIR}/icon-judges
              --linux-tool ${DIBFLT_LINUX_BUILD_DIR}/dibtool)
    set_tests_properties(icon_judges_windows PROPERTIES LABELS windows TIMEOUT 300
      FAIL_REGULAR_EXPRESSION "FAIL "
      ENVIRONMENT "WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix;WINEDEBUG=-all")
  endif()
endif()
