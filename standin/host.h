// The host side of the stand-in kernel, for the tool, the tests, the fuzzers
// and the benchmarks: bitmaps the host owns, direct access to their pixels,
// the load row callback and the save callbacks. None of these calls is
// counted, logged or faulted by the test controls; the bitmaps and blocks they
// make do count as live until they are released.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../interface/formats.h"
#include "../kernel/services.h"

namespace standin {

// Capacity of the read buffer a host asks the filter for when it has no reason to pick another.
// 1 MiB: a large file then takes few kernel reads (the benchmarks' read buffer sizes show it).
inline constexpr int32_t DEFAULT_READ_BUFFER_SIZE = 1 << 20;

// ---- Files that lost data ---------------------------------------------------

// The kernel gathers small writes of each open file and stores them later, in
// one flush. When a flush fails or stores fewer bytes than were gathered (a
// full disk, an I/O error), bytes that krnFileWrite had accepted are lost: the
// call that caused the flush fails, every later call on that handle fails, and
// krnFileClose answers -1. A filter may ignore all of that, so the kernel also
// keeps a record for the host, under the name the file was opened by.
struct FileLoss {
  std::string name;
  std::string reason;  // what failed, e.g. "No space left on device"
};
// Takes the records of `name`: true when that file lost data since they were
// last taken, with the first failure in *reason (when given). Safe from several threads.
DIBKRN_API bool takeFileLoss(const std::string& name, std::string* reason);
// Every record not yet taken, oldest first.
DIBKRN_API std::vector<FileLoss> fileLosses();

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

namespace standin {

// ---- Load side: placing delivered rows ---------------------------------------

// What placeRow returns for a row it can't place (outside the target, no storage,
// a depth it can't read); the filter ends the load with it.
inline constexpr int32_t HOST_E_PLACE_ROW = -1000;

// Context of placeRow, passed by address as LoadRequest.callbackData
// (callbackDataOf). A null callbackData places as a default context would.
struct LoadPlacement {
  // Storage row of the target that receives rowIndex 0: 0 for a whole image, or
  // the first stored row of a band when the target holds the whole image
  // (bandFirstStoredRow); rows are placed at firstStoredRow + rowIndex.
  int32_t firstStoredRow = 0;
  // Depth and width of the delivered rows; 0 takes them from the ImageFileInfo
  // (the target's own for the raw formats 156 to 159, or when the record has none).
  int32_t sourceBits = 0;
  int32_t sourceWidth = 0;
  // Filled in by placeRow.
  int32_t rowsPlaced = 0;
  int32_t lastRowFlags = 0;
};
inline uint32_t callbackDataOf(LoadPlacement& placement) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&placement));
}

// The first stored row of a band, as the filter computes it: for a bitmap whose
// stored row 0 is the bottom row (rowOrder 4), height - count - topRow; else firstRow.
inline int32_t bandFirstStoredRow(int32_t rowOrder, int32_t height, int32_t firstRow, int32_t topRow,
                                  int32_t rowCount) {
  return rowOrder == ROW_ORDER_BOTTOM_FIRST ? height - rowCount - topRow : firstRow;
}

// The row callback (LoadRowCallback): places one delivered row into the target
// at the target's own depth, in the target's storage order (the filter sets
// bitmap.rowOrder to the file's, so storage row r is stored row r of the file).
// Same depth: copied. 1, 2, 4 and 8-bit rows expand through the target's
// palette; 16-bit rows are 5-5-5; 24 and 32-bit rows are blue, green, red(, x).
// On a 32-bit target alpha is 255, except that the rows of an icon or cursor
// (format 91, 92) keep their fourth bytes until svcApplyMask decides: an image
// whose fourth bytes are not all 0 keeps them as its alpha, any other gets
// alpha 0 where the AND mask is 1. Rows placed after the mask (the filter applies
// it before it delivers the last stored row) are masked the same way.
// Returns 1, or HOST_E_PLACE_ROW.
DIBKRN_API int32_t DIB_CALL placeRow(ImageFileInfo* fileInfo, BitmapDescriptor* bitmap, uint8_t* row,
                                     int32_t rowFlags, int32_t rowIndex, int32_t rowCount,
                                     uint32_t callbackData);

}  // namespace standin

namespace standin {

// ---- Save side: preparing the image the filter writes ------------------------

// Context of the save callbacks, passed by address as SaveRequest.callbackData
// (callbackDataOf). A null callbackData works as a default context.
struct SavePreparation {
  // Testing aid: make the start callback fail as if its nth own allocation
  // (1 work descriptor, 2 its pixels, 3 the row buffer, 4 the colour table) ran out.
  int32_t failAllocation = 0;
  // Filled in by the callbacks.
  int32_t startCalls = 0;
  int32_t rowCalls = 0;
  int32_t paletteColours = 0;  // entries the work bitmap's palette uses (depths 1, 4, 8)
  bool quantized = false;      // the palette came from libimagequant
};
inline uint32_t callbackDataOf(SavePreparation& preparation) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&preparation));
}

// True when this build reduces colours with libimagequant (else: exact palettes
// when the colours fit, the standard palette otherwise).
DIBKRN_API bool haveImagequant();

// SaveStartCallback: makes the work bitmap at `bitsPerPixel` from the source:
// the same depth is copied; a deeper one is expanded (through the palette for
// 1, 4 and 8 bits); 16 bits is 5-5-5; 8, 4 and 1 bits from more colours than
// they hold get a palette from libimagequant (no dithering), and an image with
// few enough colours keeps exactly its own. The work bitmap has the source's
// size, row order and resolution. Also makes the row buffer (the work bitmap's
// bytesPerLine, and at least one 1-bit mask row) and a ColorTableRecord whose
// entries from byte 8 are the work palette. 1, or -27 for a depth it can't
// make, -13 for null arguments, -1 when memory runs out; on failure nothing is
// left allocated and the three pointers are null.
DIBKRN_API int32_t DIB_CALL saveStart(BitmapDescriptor* source, BitmapDescriptor** workBitmap,
                                      int32_t bitsPerPixel, uint32_t* flags, uint8_t** rowBuffer,
                                      int32_t rowsPerFetch, uint32_t callbackData, uint32_t callbackData2,
                                      ColorTableRecord** colorTable);
// SaveRowCallback: copies storage row `rowIndex` of the work bitmap into the row
// buffer (bytesPerLine bytes). 1, or HOST_E_PLACE_ROW for a row it can't give.
DIBKRN_API int32_t DIB_CALL saveRow(BitmapDescriptor* source, BitmapDescriptor* workBitmap,
                                    uint8_t* rowBuffer, int32_t rowIndex, int32_t rowCount, uint32_t flags,
                                    uint32_t callbackData, uint32_t callbackData2,
                                    ColorTableRecord* colorTable);
// SaveEndCallback: frees the work bitmap, the row buffer and the colour table
// and nulls the three pointers; safe with null pointers and after a failed start.
DIBKRN_API int32_t DIB_CALL saveEnd(BitmapDescriptor* source, BitmapDescriptor** workBitmap, uint32_t* flags,
                                    uint8_t** rowBuffer, ColorTableRecord** colorTable);

}  // namespace standin
