// Row decoders for the run-length encoded pixel data of the Windows bitmap
// format (RLE8 and RLE4). Each call decodes the next row of the stream.
#pragma once

#include <cstdint>

#include "read_buffer.h"

// Kept across the rows of one load; all fields 0 at its start.
struct RleState {
  int32_t endOfBitmap;    // 1 once an end-of-bitmap code was read: every later row is blank
  int32_t pendingColumn;  // column at which the next decoded row resumes after a delta that moved down
  int32_t rowsToSkip;     // rows still to be delivered blank after a delta that moved down
};

// Decode one row of stride bytes into row and return the stride. They never
// fail: a stream that ends early yields blank rows.
int32_t decodeRle8Row(int32_t file, uint8_t* row, int32_t stride, ReadBuffer* buffer, RleState* state);
int32_t decodeRle4Row(int32_t file, uint8_t* row, int32_t stride, ReadBuffer* buffer, RleState* state);
