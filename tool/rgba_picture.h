// A picture as the icon commands work on it: red, green, blue and alpha bytes,
// top row first, rows without padding; made from and turned back into the
// stand-in kernel's 32-bit bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interface/records.h"
#include "standin/host_bitmaps.h"

struct RgbaPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // 4 x width x height bytes

  uint8_t* at(int32_t x, int32_t y) {
    return pixels.data() + 4 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
  }
  const uint8_t* at(int32_t x, int32_t y) const {
    return pixels.data() + 4 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
  }
};

// The picture of a 32-bit bitmap (blue, green, red, alpha), following its row
// order; false for any other depth or a bitmap without pixels.
bool pictureFromBitmap(const BitmapDescriptor& bitmap, RgbaPicture& picture);
// A 32-bit bitmap of the picture, top row first; false when none can be made.
bool bitmapFromPicture(const RgbaPicture& picture, standin::OwnedBitmap& bitmap);
