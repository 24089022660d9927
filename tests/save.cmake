# Saving: headers, run-length encoder, icon mask, container writer, save driver.
dibflt_add_test(save_tests
  save_rle_encode.cpp
  save_write_headers.cpp)
