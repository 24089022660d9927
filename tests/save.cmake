# Saving: headers, run-length encoder, icon mask, container writer, save driver.
dibflt_add_test(save_tests
  save_container.cpp
  save_driver.cpp
  save_failure_paths.cpp
  save_icon_mask.cpp
  save_rle_encode.cpp
  save_rle_differential.cpp
  save_write_headers.cpp)

# Page edits: deletion and in-file block moves.
dibflt_add_test(pages_tests
  pages_delete.cpp
  pages_move_block.cpp)

# Files the filter writes, read by Pillow, ImageMagick and icoutils, and
# dibtool convert and pages run as a user runs them. They start other
# programs, so they are labelled interop rather than unit.
add_executable(save_interop_tests
  ${CMAKE_CURRENT_LIST_DIR}/save_interop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/save_tool_test.cpp)
target_link_libraries(save_interop_tests PRIVATE dibflt_objects dibtest_support)
target_compile_options(save_interop_tests PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(save_interop_tests PRIVATE DIBTOOL_PATH="$<TARGET_FILE:dibtool>")
add_dependencies(save_interop_tests dibtool dibflt)
gtest_discover_tests(save_interop_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS interop)
