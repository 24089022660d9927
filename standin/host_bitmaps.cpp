// Host-side access to the kernel's bitmaps.
#include "host_bitmaps.h"

#include <algorithm>
#include <cstring>

#include "../interface/formats.h"
#include "kernel_internal.h"
#include "pixel_codec.h"

namespace standin {

using detail::BitmapState;
using detail::readBitmapState;

int32_t makeBitmap(BitmapDescriptor& bitmap, int32_t width, int32_t height, int32_t bitsPerPixel) {
  const int32_t initialised =
      detail::initBitmap(&bitmap, BITMAP_DESCRIPTOR_SIZE, width, height, bitsPerPixel);
  if (initialised != KRN_OK) return initialised;
  const int32_t allocated = detail::allocateBitmap(&bitmap);
  // A failed allocation frees the descriptor at once, so the caller is left with only the code to
  // handle.
  if (allocated != KRN_OK) detail::freeBitmap(&bitmap);
  return allocated;
}

void releaseBitmap(BitmapDescriptor& bitmap) { detail::freeBitmap(&bitmap); }

uint8_t* bitmapRow(const BitmapDescriptor& bitmap, int32_t row) {
  BitmapState state;
  if (!readBitmapState(&bitmap, state) || state.pixels == nullptr || row < 0 || row >= bitmap.height)
    return nullptr;
  // Both factors are widened before multiplying, so a large bitmap's offset cannot wrap at 32
  // bits.
  const uint64_t offset = static_cast<uint64_t>(row) * static_cast<uint64_t>(bitmap.bytesPerLine);
  // Height and line size come from the descriptor, which the host can change, while pixelBytes is
  // the kernel's own record. The whole row must fit in it: with 12 bytes per line and 36 stored,
  // row 2 ends at 36 and passes, row 3 would end at 48 and gives null.
  if (offset + static_cast<uint64_t>(bitmap.bytesPerLine) > state.pixelBytes) return nullptr;
  return state.pixels + offset;
}

uint32_t storedRowBytes(int32_t bitsPerPixel, int32_t width) {
  return detail::supportedDepth(bitsPerPixel) ? detail::kernelRowBytes(bitsPerPixel, width) : 0;
}

uint32_t paletteEntriesOf(int32_t bitsPerPixel) { return detail::paletteEntriesOfDepth(bitsPerPixel); }

int32_t storageRowOf(const BitmapDescriptor& bitmap, int32_t y) {
  // With 10 rows stored bottom first, picture row 0 is storage row 9. The range of y is not
  // checked here; bitmapRow answers null for a row outside the bitmap.
  return bitmap.rowOrder == ROW_ORDER_BOTTOM_FIRST ? bitmap.height - 1 - y : y;
}

const RgbQuad* bitmapPalette(const BitmapDescriptor& bitmap, int32_t* count) {
  BitmapState state;
  const bool known = readBitmapState(&bitmap, state);
  // The count is written for an unknown bitmap too, so it never keeps a stale value.
  if (count != nullptr) *count = known ? state.paletteCount : 0;
  return known ? state.palette : nullptr;
}

int32_t setBitmapPalette(BitmapDescriptor& bitmap, const RgbQuad* colours, int32_t count) {
  return detail::setBitmapPalette(&bitmap, colours, count);
}

int32_t standardPalette(RgbQuad* colours, int32_t bitsPerPixel) {
  // The qualifier is essential: this function has the same name and parameters, so an unqualified
  // call would recurse endlessly.
  return detail::standardPalette(colours, bitsPerPixel);
}

bool hasMask(const BitmapDescriptor& bitmap) {
  BitmapState state;
  return readBitmapState(&bitmap, state) && state.mask != nullptr;
}

bool maskedPixel(const BitmapDescriptor& bitmap, int32_t x, int32_t row) {
  BitmapState state;
  if (!readBitmapState(&bitmap, state) || state.mask == nullptr) return false;
  if (x < 0 || x >= bitmap.width || row < 0 || row >= bitmap.height) return false;
  // Mask rows have their own length, independent of the bitmap's depth and bytesPerLine.
  const uint8_t* maskRow =
      state.mask + static_cast<size_t>(row) * static_cast<size_t>(detail::maskRowBytes(bitmap.width));
  return detail::indexAt(maskRow, x, 1) != 0;
}

}  // namespace standin
