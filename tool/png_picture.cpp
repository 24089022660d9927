/*
 * Looks through a 32-bit picture for an alpha byte other than 255, stopping at the first one
 * found.
 */
#include "png_picture.h"

#include "standin/host_bitmaps.h"

int32_t pngPictureDepth(const BitmapDescriptor& picture) {
  if (picture.bitsPerPixel != 32) return 24;
  for (int32_t row = 0; row < picture.height; ++row) {
    const uint8_t* pixels = standin::bitmapRow(picture, row);
    for (int32_t x = 0; x < picture.width; ++x) {
      if (pixels[4 * x + 3] != 255) return 32;
    }
  }
  return 24;
}
