// Internal to the stand-in kernel: the un-logged workers behind the exported
// services, shared by the service files and the host-side helpers. Host-side
// work (making targets, the load and save callbacks) uses these, so it is
// neither counted, nor logged, nor faulted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../detect/sizes.h"
#include "../interface/records.h"

namespace standin::detail {

// Heap blocks counted as live memory blocks.
void* allocateBlock(uint32_t bytes);
bool freeBlock(void* block);  // false for a pointer that is not a live block

// Blocks of at least LARGE_BLOCK_BYTES in mappings of their own (large_blocks.cpp), where the
// kernel has them (Linux, not under AddressSanitizer): null elsewhere, or when no mapping is to
// be had. A fresh block holds zeros; one used before holds what its last user left.
inline constexpr size_t LARGE_BLOCK_BYTES = size_t{512} << 10;
void* mapLargeBlock(size_t bytes, bool& fresh);
bool unmapLargeBlock(void* block);  // false for a block that is not a live mapped one

// Files.
int32_t openFile(const char* name, int32_t flags, int32_t permission);
bool closeFile(int32_t handle);
int32_t readFile(int32_t handle, void* buffer, int32_t count);
int32_t writeFile(int32_t handle, const void* buffer, int32_t count);
int32_t seekFile(int32_t handle, int32_t offset, int32_t origin);

// How an attached transparency mask is turned into alpha on a 32-bit bitmap.
enum MaskAlpha : int32_t {
  MASK_ALPHA_NONE = 0,       // no mask attached
  MASK_ALPHA_FROM_MASK = 1,  // alpha 0 where masked, 255 elsewhere
  // As FROM_MASK while every placed row is a 32-bit icon row whose fourth bytes are all 0;
  // a 32-bit row with a non-zero one lets the image's own alpha decide and drops the mask.
  MASK_ALPHA_UNLESS_IMAGE_ALPHA = 2,
};

// The kernel's bookkeeping, kept in the descriptor's last kernel area.
struct BitmapBook {
  uint32_t magic;
  const BitmapDescriptor* self;  // a copied descriptor is not the bitmap
  uint8_t* pixels;
  RgbQuad* palette;  // 256 entries when present
  int32_t paletteCount;
  int32_t lockCount;
  uint32_t pixelBytes;
  uint8_t* mask;  // attached transparency mask: 1-bit rows, bit 1 = transparent
  int32_t maskAlpha;
  int32_t placedSourceBits;  // depth of the rows the load callback placed last
  int32_t alphaSeen;         // a placed 32-bit icon row had a non-zero fourth byte
  int32_t placedRows;
};
static_assert(sizeof(BitmapBook) <= sizeof(BitmapDescriptor::kernelArea80));

// True when the descriptor was set up by this kernel (and is not a copy).
bool readBook(const BitmapDescriptor* bitmap, BitmapBook& book);
void writeBook(BitmapDescriptor* bitmap, const BitmapBook& book);
// A memory block given back may have held a descriptor; its address is no longer one.
void forgetDescriptorsIn(const void* block);

// Kernel-owned storage (pixels, palettes, masks), not counted as memory blocks.
uint8_t* allocateStorage(uint64_t bytes);
void freeStorage(void* storage);

int32_t initBitmap(BitmapDescriptor* bitmap, int32_t descriptorSize, int32_t width, int32_t height,
                   int32_t bitsPerPixel);
int32_t allocateBitmap(BitmapDescriptor* bitmap);
int32_t createBitmap(BitmapDescriptor* bitmap, int32_t descriptorSize, int32_t width, int32_t height,
                     int32_t bitsPerPixel, const RgbQuad* colours, int32_t rowOrder);
int32_t freeBitmap(BitmapDescriptor* bitmap);
int32_t lockBitmap(BitmapDescriptor* bitmap);
int32_t unlockBitmap(BitmapDescriptor* bitmap);
int32_t setBitmapPalette(BitmapDescriptor* bitmap, const RgbQuad* colours, int32_t count);
int32_t fillBitmap(BitmapDescriptor* bitmap, uint32_t colour);
int32_t standardPalette(RgbQuad* colours, int32_t bitsPerPixel);
// Attaches a copy of a 1-bit AND mask (bit 1 = transparent) to a bitmap with storage;
// on a 32-bit bitmap it also sets the alpha of every row. A 32-bit icon image with
// any non-zero alpha byte keeps its own alpha and gets no mask.
int32_t attachMask(BitmapDescriptor* bitmap, const uint8_t* maskRows, int32_t maskBytesPerLine,
                   int32_t maskWidth, int32_t maskRowCount);
void applyMaskAlphaToRow(const BitmapDescriptor* bitmap, const BitmapBook& book, int32_t row);
// A row just placed meets the attached mask: it settles whether the mask or the image's
// own alpha gives the transparency, and applies the mask to the row where the mask does.
void maskPlacedRow(BitmapDescriptor* bitmap, BitmapBook& book, int32_t row, int32_t sourceBits,
                   bool rowHasAlpha);
int32_t maskFromBitmap(BitmapDescriptor* source, BitmapDescriptor* mask, int32_t descriptorSize);

// Bytes of a 1-bit mask row of a bitmap's width; the widths of bitmaps are
// positive, and a 1-bit row of any of them fits.
inline int32_t maskRowBytes(int32_t width) {
  uint32_t bytes = 0;
  storedRowSize(1, width, &bytes);
  return static_cast<int32_t>(bytes);
}

bool supportedDepth(int32_t bitsPerPixel);

// The largest pixel storage a bitmap may have.
inline constexpr uint64_t MAX_BITMAP_BYTES = uint64_t{1} << 30;

}  // namespace standin::detail
