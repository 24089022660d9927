#pragma once

#include <cstdint>

// Moves everything from `source` to the end of the file so that it starts at
// `destination`, in either direction, through one buffer of 1024 bytes.
// Moving towards the start shortens the file by the distance, moving towards
// the end lengthens it. FLT_OK, or FLT_E_WRITE at the first positioning, read
// or write that falls short (the file is then left as far as it was moved).
int32_t moveFileBlock(int32_t file, uint32_t source, uint32_t destination);
