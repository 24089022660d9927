// The row decoding loop: reads the pixel data of one image row by row through
// the buffered reader and hands each row, in stored order and stored depth,
// to the request's row callback.
#pragma once

#include <cstdint>

#include "../detect/disk_structures.h"
#include "../interface/records.h"
#include "../kernel/services.h"
#include "icon_mask.h"

// Layouts of 16-bit pixels.
enum : int32_t {
  LAYOUT_555 = 0,
  LAYOUT_565 = 1,
};

// Whether the loop decodes pixel data of this compression code at this depth by
// what the code says: 0 at any depth; run-length codes at 4 and 8 bits, where
// the depth chooses the decoder; colour masks (3) above 8 bits. Any other
// pairing (3 at 8 bits or fewer, run-length at other depths, codes above 3
// except at 4 and 8 bits) would give rows the file does not hold.
bool decodesCompression(uint32_t compression, int32_t bitsPerPixel);

// The bytes of one stored row the loop reads: the stored row size, and 0 for a
// depth that has no row layout; false when the row size does not fit.
bool storedStride(int32_t width, int32_t bitsPerPixel, uint32_t* stride);

// The stored image the loop decodes and the rows it hands out.
struct RowSource {
  int32_t width;               // pixels; sets the stride of the stored rows
  int32_t height;              // stored rows, positive
  int32_t bitsPerPixel;        // the file's own depth
  uint32_t compression;        // the info header's code, COMPRESSION_NONE to COMPRESSION_BITFIELDS
  int32_t layout16;            // LAYOUT_555 or LAYOUT_565
  IconMask mask;               // an icon or cursor image: its AND mask comes after the last stored row
  ApplyMaskService applyMask;  // the kernel's mask service for that mask; null when it has none
  int32_t bufferWidth;         // pixels of the row buffer, 4 bytes each; a caller whose bitmap is
                               // wider than the image gets rows as wide as its own
};

// Decodes the rows of `source` from file, positioned at the first pixel byte,
// and hands each to the request's row callback.
int32_t decodeRows(LoadRequest* request, int32_t file, const RowSource& source);
