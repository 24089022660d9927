// The row decoding loop: reads the pixel data of one image row by row through
// the buffered reader and hands each row, in stored order and stored depth,
// to the request's row callback.
#pragma once

#include <cstdint>

#include "../detect/disk_structures.h"
#include "../interface/records.h"

// Layouts of 16-bit pixels.
enum : int32_t {
  LAYOUT_555 = 0,
  LAYOUT_565 = 1,
};

// The signature the loop is given for an icon or cursor image, whose AND
// mask follows the pixel rows; files with headers pass their first two bytes.
inline constexpr uint16_t SIGNATURE_ICON = 0;

// Stored row bytes of width pixels at a depth, padded to 4 bytes; 0 for a
// depth that has no row layout, -1 when the size does not fit.
int32_t storedStride(int32_t width, int32_t bitsPerPixel);

// compression is the info header's code (COMPRESSION_NONE to COMPRESSION_BITFIELDS).
// width sets the stride of the stored rows; bufferWidth (at least width) sets
// the size of the row buffer, 4 bytes per pixel, so that a caller whose bitmap
// is wider than the image gets rows as wide as its own.
int32_t decodeRows(LoadRequest* request, int32_t file, int32_t width, int32_t height, int32_t bitsPerPixel,
                   int32_t compression, int32_t layout16, uint16_t signature, int32_t bufferWidth);
