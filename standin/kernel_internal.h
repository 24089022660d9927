// Internal to the stand-in kernel: the un-logged workers behind the exported
// services, shared by the service files and the host-side helpers. Host-side
// work (making targets, the load and save callbacks) uses these, so it is
// neither counted, nor logged, nor faulted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../interface/records.h"
#include "../kernel/services.h"
#include "bitmap_layout.h"

namespace standin::detail {

// What a service answers on failure: the bitmap services, krnFileSeek, krnFileClose
// and an end-of-file write (KRN_OK, kernel/services.h, is their success).
inline constexpr int32_t KRN_FAILED = -1;

// Which of 2^bits shards of a table split by address holds `address`:
// Fibonacci hashing, so that blocks a few bytes apart land in different shards.
inline size_t addressShard(const void* address, uint32_t bits) {
  const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  return (word * 2654435761u) >> (32 - bits);
}

// Heap blocks counted as live memory blocks.
void* allocateBlock(uint32_t bytes);
bool freeBlock(void* block);  // false for a pointer that is not a live block

// Blocks of at least LARGE_BLOCK_BYTES in mappings of their own (large_blocks.cpp), where the
// kernel has them (Linux, not under AddressSanitizer): null elsewhere, or when no mapping is to
// be had. A fresh block holds zeros; one used before holds what its last user left.
inline constexpr size_t LARGE_BLOCK_BYTES = size_t{512} << 10;
void* mapLargeBlock(size_t bytes, bool& fresh);
bool unmapLargeBlock(void* block);  // false for a block that is not a live mapped one
void releaseAllSpares();            // unmaps every spare mapping kept for reuse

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

// The kernel's record of a bitmap, kept in the descriptor's last kernel area.
struct BitmapState {
  uint32_t magic;
  const BitmapDescriptor* self;  // a copied descriptor is not the bitmap
  uint8_t* pixels;
  RgbQuad* palette;  // PALETTE_CAPACITY entries when present
  int32_t paletteCount;
  int32_t lockCount;
  uint32_t pixelBytes;
  uint8_t* mask;  // attached transparency mask: 1-bit rows, bit 1 = transparent
  int32_t maskAlpha;
  int32_t placedSourceBits;  // depth of the rows the load callback placed last
  int32_t alphaSeen;         // a placed 32-bit icon row had a non-zero fourth byte
  int32_t anyRowPlaced;      // 1 once the load callback placed a row
};
static_assert(sizeof(BitmapState) <= sizeof(BitmapDescriptor::kernelArea80));

// True when the descriptor was set up by this kernel (and is not a copy).
bool readBitmapState(const BitmapDescriptor* bitmap, BitmapState& state);
void writeBitmapState(BitmapDescriptor* bitmap, const BitmapState& state);
// Makes the descriptor known, holding nothing yet.
void startBitmapState(BitmapDescriptor* bitmap);
// A memory block given back may have held a descriptor; its address is no longer one.
void forgetDescriptorsIn(const void* block);
// A descriptor freed since its set-up: freeing it again is harmless.
bool wasFreed(const BitmapDescriptor* bitmap);
// The descriptor holds nothing any more: its bytes may become another descriptor.
void markFreed(const BitmapDescriptor* bitmap);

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
void applyMaskAlphaToRow(const BitmapDescriptor* bitmap, const BitmapState& state, int32_t row);
// A row just placed meets the attached mask: it settles whether the mask or the image's
// own alpha gives the transparency, and applies the mask to the row where the mask does.
void maskPlacedRow(BitmapDescriptor* bitmap, BitmapState& state, int32_t row, int32_t sourceBits,
                   bool rowHasAlpha);
int32_t maskFromBitmap(BitmapDescriptor* source, BitmapDescriptor* mask, int32_t descriptorSize);

// The largest pixel storage a bitmap may have.
inline constexpr uint64_t MAX_BITMAP_BYTES = uint64_t{1} << 30;

}  // namespace standin::detail
