# dibtool run as a user runs it: exit statuses, output forms, help, usage errors,
# file names in several scripts and with spaces for every command.
add_executable(tool_tests ${CMAKE_CURRENT_LIST_DIR}/tool_cli_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tool_file_names_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_replace_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tool_batch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_modern_icon_test.cpp)
target_link_libraries(tool_tests PRIVATE dibtest_support)
target_compile_options(tool_tests PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(tool_tests PRIVATE DIBTOOL_PATH="$<TARGET_FILE:dibtool>")
add_dependencies(tool_tests dibtool dibflt)
gtest_discover_tests(tool_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS tool)
