# dibtool run as a user runs it: exit statuses, output forms, help, usage errors,
# file names in several scripts and with spaces for every command.
dibflt_add_tool_test(tool_tests tool ${CMAKE_CURRENT_LIST_DIR}/tool_cli_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_file_names_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tool_replace_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_batch_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tool_modern_icon_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_icon_create_test.cpp)

# The tool's staged files on their own, with the stand-in kernel writing them.
dibflt_add_test(tool_staged_file_tests ${CMAKE_CURRENT_LIST_DIR}/tool_staged_file_test.cpp
  ${CMAKE_SOURCE_DIR}/tool/staged_file.cpp)

# The tool's own edits of icon directories for the PNG images it stores.
dibflt_add_test(tool_icon_file_edit_tests ${CMAKE_CURRENT_LIST_DIR}/tool_icon_file_edit_test.cpp
  ${CMAKE_SOURCE_DIR}/tool/icon_file_edit.cpp)
