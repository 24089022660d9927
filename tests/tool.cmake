# dibtool run as a user runs it: exit statuses, output forms, help, usage errors.
dibflt_add_tool_test(tool_tests tool ${CMAKE_CURRENT_LIST_DIR}/tool_cli_test.cpp)
