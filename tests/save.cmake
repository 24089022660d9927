# Saving: headers, run-length encoder, icon mask, container writer, save driver.
dibflt_add_test(save_tests
  save_container.cpp
  save_driver.cpp
  save_failure_paths.cpp
  save_icon_mask.cpp
  save_rle_encode.cpp
  save_write_headers.cpp)

# Page edits: deletion and in-file block moves.
dibflt_add_test(pages_tests
  pages_delete.cpp
  pages_move_block.cpp)

# Files the filter writes, read by Pillow, ImageMagick and icoutils.
dibflt_add_test(save_interop_tests
  save_interop.cpp
  save_tool_test.cpp)
target_compile_definitions(save_interop_tests PRIVATE DIBTOOL_PATH="$<TARGET_FILE:dibtool>")
add_dependencies(save_interop_tests dibtool dibflt)
