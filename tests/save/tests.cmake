# Saving: headers, run-length encoder, icon mask, save driver.
dibflt_add_test(save_tests
  ${CMAKE_CURRENT_LIST_DIR}/banded_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failure_paths_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icon_mask_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rle_encode_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rle_differential_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write_headers_test.cpp)

# Files the filter writes, read by Pillow, ImageMagick and icoutils. They start
# other programs, so they are labelled interop rather than unit; under Wine
# those Linux readers are out of reach.
if(NOT WIN32)
  dibflt_add_tool_test(save_interop_tests interop ${CMAKE_CURRENT_LIST_DIR}/interop_test.cpp)
  if(TARGET save_interop_tests)
    target_link_libraries(save_interop_tests PRIVATE dibflt_objects)
  endif()
endif()
