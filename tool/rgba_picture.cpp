/*
 * Copies pixels between 32-bit bitmaps and RgbaPicture. Both directions swap the first and third
 * byte of a pixel, so a round trip gives the same colours and alpha.
 */
#include "rgba_picture.h"

#include <new>

namespace {

constexpr int32_t PICTURE_BITS = 32;

}  // namespace

// `picture` may already have its size, and some rows, when this returns false.
bool pictureFromBitmap(const BitmapDescriptor& bitmap, RgbaPicture& picture) {
  if (bitmap.bitsPerPixel != PICTURE_BITS || bitmap.width <= 0 || bitmap.height <= 0) return false;
  picture.width = bitmap.width;
  picture.height = bitmap.height;
  try {
    picture.pixels.resize(4 * static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = standin::bitmapRow(bitmap, standin::storageRowOf(bitmap, y));
    if (row == nullptr) return false;
    for (int32_t x = 0; x < bitmap.width; ++x) {
      uint8_t* out = picture.at(x, y);
      // Stored bytes 10, 20, 30, 255 become red 30, green 20, blue 10, alpha 255.
      out[0] = row[4 * x + 2];
      out[1] = row[4 * x + 1];
      out[2] = row[4 * x + 0];
      out[3] = row[4 * x + 3];
    }
  }
  return true;
}

bool bitmapFromPicture(const RgbaPicture& picture, standin::OwnedBitmap& bitmap) {
  if (bitmap.make(picture.width, picture.height, PICTURE_BITS) != KRN_OK) return false;
  // The loop writes the picture's top row to row 0; with another order stated, pictureFromBitmap
  // would read the rows back wrongly.
  bitmap.descriptor.rowOrder = ROW_ORDER_TOP_FIRST;
  for (int32_t y = 0; y < picture.height; ++y) {
    uint8_t* row = bitmap.row(y);
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint8_t* in = picture.at(x, y);
      row[4 * x + 0] = in[2];
      row[4 * x + 1] = in[1];
      row[4 * x + 2] = in[0];
      row[4 * x + 3] = in[3];
    }
  }
  return true;
}
