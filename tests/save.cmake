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
# programs, so they are labelled interop rather than unit. Under Wine those
# Linux readers are out of reach: the Windows program holds the tool's cases.
set(DIBFLT_SAVE_INTEROP_SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_tool_test.cpp)
if(NOT WIN32)
  list(APPEND DIBFLT_SAVE_INTEROP_SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_interop.cpp)
endif()
dibflt_add_tool_test(save_interop_tests interop ${DIBFLT_SAVE_INTEROP_SOURCES})
if(TARGET save_interop_tests)
  target_link_libraries(save_interop_tests PRIVATE dibflt_objects)
endif()
