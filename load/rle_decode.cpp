#include "rle_decode.h"

#include <cstring>

#include "../detect/disk_structures.h"

namespace {

// Pixels that fit from column x on, for a run of count pixels in a row of limit pixels.
int32_t fittingPixels(int32_t x, int32_t count, int32_t limit) {
  if (x >= limit) return 0;
  return count < limit - x ? count : limit - x;
}

// Columns only grow within a row, and everything at or past the end is cut,
// so a column is kept at the row's end at most: no delta can overflow it.
int32_t advanceColumn(int32_t x, int32_t by, int32_t limit) { return by < limit - x ? x + by : limit; }

// Starts a row: cleared, then blank when the stream ended or a delta skips it.
// Returns false when the row is to stay blank.
bool beginRow(uint8_t* row, int32_t stride, RleState* state) {
  std::memset(row, 0, static_cast<size_t>(stride));
  if (state->endOfBitmap == 1) return false;
  if (state->rowsToSkip > 0) {
    --state->rowsToSkip;
    return false;
  }
  return true;
}

// Handles the escape codes 0 to 2. Returns true when the row is complete;
// a delta within the row moves *x and returns false.
bool handleControl(uint8_t code, int32_t file, int32_t* x, int32_t limit, ReadBuffer* buffer,
                   RleState* state) {
  if (code == RLE_END_OF_LINE) return true;
  if (code == RLE_END_OF_BITMAP) {
    state->endOfBitmap = 1;
    return true;
  }
  const uint8_t dx = readByte(file, buffer);
  const uint8_t dy = readByte(file, buffer);
  if (dy == 0) {
    *x = advanceColumn(*x, dx, limit);
    return false;
  }
  state->rowsToSkip = dy - 1;
  state->pendingColumn = advanceColumn(*x, dx, limit);
  return true;
}

}  // namespace

int32_t decodeRle8Row(int32_t file, uint8_t* row, int32_t stride, ReadBuffer* buffer, RleState* state) {
  if (!beginRow(row, stride, state)) return stride;
  int32_t x = state->pendingColumn;
  state->pendingColumn = 0;
  for (;;) {
    const uint8_t first = readByte(file, buffer);
    if (first != RLE_ESCAPE) {
      const uint8_t value = readByte(file, buffer);
      const int32_t count = fittingPixels(x, first, stride);
      std::memset(row + x, value, static_cast<size_t>(count));
      x += count;
      continue;
    }
    const uint8_t second = readByte(file, buffer);
    if (second <= RLE_DELTA) {
      if (handleControl(second, file, &x, stride, buffer, state)) return stride;
      continue;
    }
    // Absolute run: only the bytes of the pixels that fit are read; the rest stay in the stream.
    const int32_t count = fittingPixels(x, second, stride);
    readBytes(file, row + x, count, buffer);
    x += count;
    skipPadByte(file, buffer);
  }
}

int32_t decodeRle4Row(int32_t file, uint8_t* row, int32_t stride, ReadBuffer* buffer, RleState* state) {
  if (!beginRow(row, stride, state)) return stride;
  // Columns count nibbles; a row of stride bytes holds twice as many pixels.
  const int32_t limit = stride <= INT32_MAX / 2 ? stride * 2 : INT32_MAX;
  int32_t x = state->pendingColumn;
  state->pendingColumn = 0;
  // Pixel x is the high nibble of byte x / 2 when x is even, the low one when odd.
  auto storePixel = [row](int32_t column, uint8_t pixel) {
    uint8_t* target = row + column / 2;
    if ((column & 1) == 0) {
      *target = static_cast<uint8_t>(pixel << 4);
    } else {
      *target = static_cast<uint8_t>(*target | pixel);
    }
  };
  for (;;) {
    const uint8_t first = readByte(file, buffer);
    if (first != RLE_ESCAPE) {
      const uint8_t value = readByte(file, buffer);
      const int32_t count = fittingPixels(x, first, limit);
      for (int32_t i = 0; i < count; ++i) {
        storePixel(x + i,
                   (i & 1) == 0 ? static_cast<uint8_t>(value >> 4) : static_cast<uint8_t>(value & 0xF));
      }
      x += count;
      continue;
    }
    const uint8_t second = readByte(file, buffer);
    if (second <= RLE_DELTA) {
      if (handleControl(second, file, &x, limit, buffer, state)) return stride;
      continue;
    }
    // Absolute run, two pixels to a byte; a run cut at the row's end reads no further byte.
    const int32_t count = fittingPixels(x, second, limit);
    uint8_t pair = 0;
    for (int32_t i = 0; i < count; ++i) {
      if ((i & 1) == 0) pair = readByte(file, buffer);
      storePixel(x + i, (i & 1) == 0 ? static_cast<uint8_t>(pair >> 4) : static_cast<uint8_t>(pair & 0xF));
    }
    x += count;
    skipPadByte(file, buffer);
  }
}
