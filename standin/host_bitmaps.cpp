// Host-side access to the kernel's bitmaps.
#include "host_bitmaps.h"

#include "../interface/formats.h"
#include "kernel_internal.h"
#include "pixel_codec.h"

namespace standin {

using detail::BitmapBook;
using detail::readBook;

int32_t makeBitmap(BitmapDescriptor& bitmap, int32_t width, int32_t height, int32_t bitsPerPixel) {
  const int32_t initialised =
      detail::initBitmap(&bitmap, BITMAP_DESCRIPTOR_SIZE, width, height, bitsPerPixel);
  if (initialised != 1) return initialised;
  const int32_t allocated = detail::allocateBitmap(&bitmap);
  if (allocated != 1) detail::freeBitmap(&bitmap);
  return allocated;
}

void releaseBitmap(BitmapDescriptor& bitmap) { detail::freeBitmap(&bitmap); }

uint8_t* bitmapRow(const BitmapDescriptor& bitmap, int32_t row) {
  BitmapBook book;
  if (!readBook(&bitmap, book) || book.pixels == nullptr || row < 0 || row >= bitmap.height) return nullptr;
  const uint64_t offset = static_cast<uint64_t>(row) * static_cast<uint64_t>(bitmap.bytesPerLine);
  if (offset + static_cast<uint64_t>(bitmap.bytesPerLine) > book.pixelBytes) return nullptr;
  return book.pixels + offset;
}

uint32_t storedRowBytes(int32_t bitsPerPixel, int32_t width) {
  uint32_t bytes = 0;
  if (hasStoredRowLayout(bitsPerPixel)) storedRowSize(bitsPerPixel, width, &bytes);
  return bytes;
}

uint32_t paletteEntriesOf(int32_t bitsPerPixel) { return paletteEntriesForDepth(bitsPerPixel); }

int32_t storageRowOf(const BitmapDescriptor& bitmap, int32_t y) {
  return bitmap.rowOrder == ROW_ORDER_BOTTOM_FIRST ? bitmap.height - 1 - y : y;
}

const RgbQuad* bitmapPalette(const BitmapDescriptor& bitmap, int32_t* count) {
  BitmapBook book;
  const bool known = readBook(&bitmap, book);
  if (count != nullptr) *count = known ? book.paletteCount : 0;
  return known ? book.palette : nullptr;
}

int32_t setBitmapPalette(BitmapDescriptor& bitmap, const RgbQuad* colours, int32_t count) {
  return detail::setBitmapPalette(&bitmap, colours, count);
}

int32_t standardPalette(RgbQuad* colours, int32_t bitsPerPixel) {
  return detail::standardPalette(colours, bitsPerPixel);
}

bool hasMask(const BitmapDescriptor& bitmap) {
  BitmapBook book;
  return readBook(&bitmap, book) && book.mask != nullptr;
}

bool maskedPixel(const BitmapDescriptor& bitmap, int32_t x, int32_t row) {
  BitmapBook book;
  if (!readBook(&bitmap, book) || book.mask == nullptr) return false;
  if (x < 0 || x >= bitmap.width || row < 0 || row >= bitmap.height) return false;
  const uint8_t* maskRow =
      book.mask + static_cast<size_t>(row) * static_cast<size_t>(detail::maskRowBytes(bitmap.width));
  return detail::indexAt(maskRow, x, 1) != 0;
}

}  // namespace standin
