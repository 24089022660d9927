// The host side of the stand-in kernel, for the tool, the tests, the fuzzers
// and the benchmarks: bitmaps the host owns, direct access to their pixels,
// the load row callback and the save callbacks. None of these calls is
// counted, logged or faulted by the test controls; the bitmaps and blocks they
// make do count as live until they are released.
#pragma once

#include <cstdint>

#include "../kernel/services.h"

namespace standin {

// Capacity of the read buffer a host asks the filter for when it has no reason to pick another.
inline constexpr int32_t DEFAULT_READ_BUFFER_SIZE = 64 * 1024;

// ---- Bitmaps owned by the host ---------------------------------------------

// krnBitmapInit + krnBitmapAllocate on `bitmap`: 1, or the failing code (-1).
// Pixels start at 0, the row order at 4 (bottom row first), no palette.
DIBKRN_API int32_t makeBitmap(BitmapDescriptor& bitmap, int32_t width, int32_t height, int32_t bitsPerPixel);
// Frees the storage, palette and mask of a bitmap; safe on one never made, and twice.
DIBKRN_API void releaseBitmap(BitmapDescriptor& bitmap);
// Row `row` of the storage (row 0 first, whatever the row order), or null
// when the bitmap has no storage or the row is outside it. No lock is needed.
DIBKRN_API uint8_t* bitmapRow(const BitmapDescriptor& bitmap, int32_t row);
// The storage row that holds picture row `y` (0 = top), following bitmap.rowOrder
// (4 = storage row 0 is the bottom row; any other value = it is the top row).
DIBKRN_API int32_t storageRowOf(const BitmapDescriptor& bitmap, int32_t y);
// The palette kept with the bitmap (up to 256 entries), or null; `count` gets the entry count.
DIBKRN_API const RgbQuad* bitmapPalette(const BitmapDescriptor& bitmap, int32_t* count);
// As krnBitmapSetPalette: keeps min(count, 256) entries. 1 or -1.
DIBKRN_API int32_t setBitmapPalette(BitmapDescriptor& bitmap, const RgbQuad* colours, int32_t count);
// The kernel's standard palette for 1, 4 or 8 bits: 1 and 2^bits entries filled, else 0.
DIBKRN_API int32_t standardPalette(RgbQuad* colours, int32_t bitsPerPixel);
// True when the bitmap holds a transparency mask (set by svcApplyMask) that marks
// pixel x of storage row `row`; a 32-bit bitmap carries its transparency in alpha as well.
DIBKRN_API bool maskedPixel(const BitmapDescriptor& bitmap, int32_t x, int32_t row);
DIBKRN_API bool hasMask(const BitmapDescriptor& bitmap);

// A bitmap released when it goes out of scope.
struct OwnedBitmap {
  BitmapDescriptor descriptor{};
  OwnedBitmap() = default;
  OwnedBitmap(const OwnedBitmap&) = delete;
  OwnedBitmap& operator=(const OwnedBitmap&) = delete;
  ~OwnedBitmap() { releaseBitmap(descriptor); }
  int32_t make(int32_t width, int32_t height, int32_t bitsPerPixel) {
    return makeBitmap(descriptor, width, height, bitsPerPixel);
  }
  BitmapDescriptor* get() { return &descriptor; }
  uint8_t* row(int32_t r) const { return bitmapRow(descriptor, r); }
};

}  // namespace standin
