// Bitmaps owned by the host: making and releasing them, direct access to their
// pixels, palettes and masks, and the row layout the filter delivers. None of
// these calls is counted, logged or faulted by the test controls; the bitmaps
// they make do count as live until they are released.
#pragma once

#include <cstdint>

#include "../interface/formats.h"
#include "../kernel/services.h"

namespace standin {

// What the row callbacks return for a row they can't place or give (outside the
// bitmap, no storage, a depth they can't read); the filter ends the load or save with it.
inline constexpr int32_t HOST_E_PLACE_ROW = -1000;
// What the load row callback returns for a row it has placed: the load goes on.
inline constexpr int32_t HOST_ROW_PLACED = 1;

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
// Bytes of one stored row of the family, as the filter delivers rows: bits x width
// in whole 32-bit words; 0 for a depth the filter lays out no rows of (it does
// 1, 2, 4, 8, 16, 24 and 32) and for a row above INT32_MAX bytes.
DIBKRN_API uint32_t storedRowBytes(int32_t bitsPerPixel, int32_t width);
// Palette entries of a depth: 2^bits for 1 to 8 bits, else 0.
DIBKRN_API uint32_t paletteEntriesOf(int32_t bitsPerPixel);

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
