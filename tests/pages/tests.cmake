# Page edits: adding an image to a file, deletion and in-file block moves.
dibflt_add_test(pages_tests
  ${CMAKE_CURRENT_LIST_DIR}/container_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delete_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/move_block_test.cpp)
