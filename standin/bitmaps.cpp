// Bitmaps in 164-byte descriptors: set-up, pixel storage, palettes, locks and
// fills, the workers behind the exported services (bitmap_services.cpp). The
// kernel's own record of a bitmap lives in kernelArea80 (bitmap_registry.cpp).
#include <algorithm>
#include <cstring>
#include <vector>

#include "../interface/formats.h"
#include "call_hooks.h"
#include "kernel_internal.h"
#include "pixel_codec.h"

namespace standin::detail {
namespace {

// A fill colour whose top byte is 1 names a palette entry in its low 24 bits: 0x01000003 is entry
// 3. With any other top byte the low three bytes are red, green and blue from the lowest up, so
// 0x000000FF is pure red.
constexpr uint32_t FILL_INDEX_TAG = 0x1000000;

// Any one of the three blocks makes a descriptor count as a live bitmap, so a palette set before
// the pixels are allocated already counts.
bool holdsStorage(const BitmapState& state) {
  return state.pixels != nullptr || state.palette != nullptr || state.mask != nullptr;
}

// Keeps the live-bitmap count right across a change of what a descriptor holds.
void noteHolding(bool before, bool after) {
  // Only a change between holding nothing and holding something moves the count. Adding pixels to
  // a bitmap that already has a palette goes from true to true and isn't counted twice.
  if (before != after) countBitmap(after ? 1 : -1);
}

// Clears only the caller's copy of the record. Until that copy is written back, the descriptor
// still points at freed blocks. The lock count is left for the caller to deal with.
void releaseStorage(BitmapState& state) {
  freeStorage(state.pixels);
  freeStorage(state.palette);
  freeStorage(state.mask);
  state.pixels = nullptr;
  state.palette = nullptr;
  state.mask = nullptr;
  state.paletteCount = 0;
  state.pixelBytes = 0;
  state.maskAlpha = MASK_ALPHA_NONE;
}

// Relies on a layout that validLayout has accepted, so both factors are positive.
uint64_t pixelBytesOf(const BitmapDescriptor* bitmap) {
  return static_cast<uint64_t>(bitmap->bytesPerLine) * static_cast<uint64_t>(bitmap->height);
}

// Checks a layout before anything is changed.
bool validLayout(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t& bytesPerLine) {
  if (width <= 0 || height <= 0 || !supportedDepth(bitsPerPixel)) return false;
  // Returns 0 when a row would exceed INT32_MAX bytes, which is why the cast to int32_t below
  // can't overflow.
  const uint32_t perLine = kernelRowBytes(bitsPerPixel, width);
  if (perLine == 0) return false;
  if (static_cast<uint64_t>(perLine) * static_cast<uint64_t>(height) > MAX_BITMAP_BYTES) return false;
  bytesPerLine = static_cast<int32_t>(perLine);
  return true;
}

void writeFields(BitmapDescriptor* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel,
                 int32_t bytesPerLine) {
  // This wipes the kernel's record along with the public fields, so storage still held must be
  // released first or its pointers are lost.
  std::memset(bitmap, 0, sizeof(BitmapDescriptor));
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bitsPerPixel = bitsPerPixel;
  bitmap->bytesPerLine = bytesPerLine;
  bitmap->colorCount = 0;
  bitmap->rowOrder = ROW_ORDER_BOTTOM_FIRST;
  bitmap->colorOrder = bitsPerPixel > 8 ? COLOR_ORDER_BGR : COLOR_ORDER_PALETTE;
  // Has to follow the clearing, which would erase the new record. It also registers the address,
  // without which every later service would refuse the bitmap.
  startBitmapState(bitmap);
}

// Releases whatever a descriptor that is being set up anew still holds.
void releaseIfKernelBitmap(BitmapDescriptor* bitmap) {
  BitmapState old;
  // Fresh memory isn't a known descriptor, so whatever bytes it contains are never taken for
  // pointers to free.
  if (!readBitmapState(bitmap, old)) return;
  const bool held = holdsStorage(old);
  releaseStorage(old);
  noteHolding(held, false);
  // Locks still open on the old bitmap are taken off the global count, because the new record
  // starts at zero and could not balance them.
  countLock(-old.lockCount);
  old.lockCount = 0;
  writeBitmapState(bitmap, old);
}

}  // namespace

int32_t initBitmap(BitmapDescriptor* bitmap, int32_t descriptorSize, int32_t width, int32_t height,
                   int32_t bitsPerPixel) {
  int32_t bytesPerLine = 0;
  if (bitmap == nullptr || descriptorSize < BITMAP_DESCRIPTOR_SIZE ||
      !validLayout(width, height, bitsPerPixel, bytesPerLine)) {
    return KRN_FAILED;
  }
  // Comes after the checks, so a refused set-up leaves the previous bitmap whole.
  releaseIfKernelBitmap(bitmap);
  writeFields(bitmap, width, height, bitsPerPixel, bytesPerLine);
  return KRN_OK;
}

int32_t allocateBitmap(BitmapDescriptor* bitmap) {
  BitmapState state;
  if (!readBitmapState(bitmap, state)) return KRN_FAILED;
  // Allocating twice is accepted and keeps the existing pixels and their contents.
  if (state.pixels != nullptr) return KRN_OK;
  int32_t bytesPerLine = 0;
  // The filter may have written fields; the layout is checked again before use.
  if (!validLayout(bitmap->width, bitmap->height, bitmap->bitsPerPixel, bytesPerLine) ||
      bytesPerLine != bitmap->bytesPerLine) {
    return KRN_FAILED;
  }
  const uint64_t bytes = pixelBytesOf(bitmap);
  uint8_t* pixels = allocateStorage(bytes);
  if (pixels == nullptr) return KRN_FAILED;
  // Taken before the new pointer is stored; afterwards the answer would be true every time and the
  // bitmap might go uncounted.
  const bool held = holdsStorage(state);
  state.pixels = pixels;
  state.pixelBytes = static_cast<uint32_t>(bytes);
  noteHolding(held, true);
  writeBitmapState(bitmap, state);
  return KRN_OK;
}

int32_t createBitmap(BitmapDescriptor* bitmap, int32_t descriptorSize, int32_t width, int32_t height,
                     int32_t bitsPerPixel, const RgbQuad* colours, int32_t rowOrder) {
  int32_t bytesPerLine = 0;
  if (bitmap == nullptr || descriptorSize < BITMAP_DESCRIPTOR_SIZE ||
      !validLayout(width, height, bitsPerPixel, bytesPerLine)) {
    return KRN_FAILED;
  }
  const uint64_t bytes = static_cast<uint64_t>(bytesPerLine) * static_cast<uint64_t>(height);
  // New storage is obtained before the old is released, so running out of memory leaves the
  // descriptor as it was.
  uint8_t* pixels = allocateStorage(bytes);
  if (pixels == nullptr) return KRN_FAILED;
  RgbQuad* palette = nullptr;
  int32_t paletteCount = 0;
  if (colours != nullptr && bitsPerPixel <= 8) {
    // Room for all 256 entries at any depth, so setBitmapPalette can later refill the block
    // without allocating again.
    palette = reinterpret_cast<RgbQuad*>(allocateStorage(PALETTE_CAPACITY * sizeof(RgbQuad)));
    if (palette == nullptr) {
      freeStorage(pixels);
      return KRN_FAILED;
    }
    // The caller must supply a colour for every pixel value: 2 at 1 bit, 16 at 4 bits, 256 at 8
    // bits.
    paletteCount = 1 << bitsPerPixel;
    std::memcpy(palette, colours, static_cast<size_t>(paletteCount) * sizeof(RgbQuad));
  }
  // The colours have been copied by now, so they may even come from the palette this call frees.
  releaseIfKernelBitmap(bitmap);
  writeFields(bitmap, width, height, bitsPerPixel, bytesPerLine);
  bitmap->rowOrder = rowOrder;
  bitmap->colorCount = paletteCount;
  BitmapState state;
  readBitmapState(bitmap, state);
  state.pixels = pixels;
  state.pixelBytes = static_cast<uint32_t>(bytes);
  state.palette = palette;
  state.paletteCount = paletteCount;
  writeBitmapState(bitmap, state);
  // Unconditional, because releasing the old contents has already counted them out.
  countBitmap(1);
  return KRN_OK;
}

// A bitmap freed while locked loses its storage but stays known, so its remaining unlocks still
// find their record.
int32_t freeBitmap(BitmapDescriptor* bitmap) {
  BitmapState state;
  // A descriptor already freed (or never set up) holds nothing: freeing it again is harmless.
  if (!readBitmapState(bitmap, state)) return wasFreed(bitmap) ? KRN_OK : KRN_FAILED;
  const bool held = holdsStorage(state);
  releaseStorage(state);
  noteHolding(held, false);
  writeBitmapState(bitmap, state);
  // Nothing left to release: the bytes may be reused for another descriptor.
  if (state.lockCount == 0) markFreed(bitmap);
  return KRN_OK;
}

int32_t lockBitmap(BitmapDescriptor* bitmap) {
  BitmapState state;
  if (!readBitmapState(bitmap, state) || state.pixels == nullptr) return KRN_FAILED;
  // Locks nest: rows stay reachable until each lock has been matched by an unlock.
  ++state.lockCount;
  countLock(1);
  writeBitmapState(bitmap, state);
  return KRN_OK;
}

int32_t unlockBitmap(BitmapDescriptor* bitmap) {
  BitmapState state;
  // Pixels aren't required here, so a lock can be given back after the bitmap was freed.
  if (!readBitmapState(bitmap, state) || state.lockCount <= 0) return KRN_FAILED;
  --state.lockCount;
  countLock(-1);
  writeBitmapState(bitmap, state);
  return KRN_OK;
}

int32_t setBitmapPalette(BitmapDescriptor* bitmap, const RgbQuad* colours, int32_t count) {
  BitmapState state;
  if (!readBitmapState(bitmap, state) || count < 0 || (colours == nullptr && count > 0)) return KRN_FAILED;
  // Entries past 256 are dropped silently and the call still succeeds.
  const int32_t kept = std::min(count, PALETTE_CAPACITY);
  if (state.palette == nullptr) {
    const bool held = holdsStorage(state);
    state.palette = reinterpret_cast<RgbQuad*>(allocateStorage(PALETTE_CAPACITY * sizeof(RgbQuad)));
    if (state.palette == nullptr) return KRN_FAILED;
    noteHolding(held, true);
  }
  // Clearing first leaves entries beyond the new count black instead of keeping colours from a
  // longer, earlier palette.
  std::memset(state.palette, 0, PALETTE_CAPACITY * sizeof(RgbQuad));
  if (kept > 0) std::memcpy(state.palette, colours, static_cast<size_t>(kept) * sizeof(RgbQuad));
  state.paletteCount = kept;
  writeBitmapState(bitmap, state);
  return KRN_OK;
}

int32_t fillBitmap(BitmapDescriptor* bitmap, uint32_t colour) {
  BitmapState state;
  // No lock is needed, unlike for the row services.
  if (!readBitmapState(bitmap, state) || state.pixels == nullptr) return KRN_FAILED;
  const int32_t bits = bitmap->bitsPerPixel;
  const bool isIndex = (colour & 0xFF000000u) == FILL_INDEX_TAG;
  const uint32_t index = colour & 0xFFFFFFu;
  uint8_t red = static_cast<uint8_t>(colour);
  uint8_t green = static_cast<uint8_t>(colour >> 8);
  uint8_t blue = static_cast<uint8_t>(colour >> 16);
  // One row is built here and copied to all; its padding bytes stay zero at depths above 8 bits.
  std::vector<uint8_t> row(static_cast<size_t>(bitmap->bytesPerLine));
  if (bits <= 8) {
    uint32_t value = index;
    if (isIndex) {
      // An index must fit the depth: at 4 bits, 15 is accepted and 16 refused, before any pixel
      // changes.
      if (index >= (1u << bits)) return KRN_FAILED;
    } else {
      value = nearestIndex(state, bits, uint32_t{red} << 16 | uint32_t{green} << 8 | blue);
    }
    uint8_t pattern = 0;
    // Repeats the value across the byte: at 4 bits, 3 becomes 0x03, then 0x33. At 8 bits the loop
    // runs once.
    for (int32_t shift = 0; shift < 8; shift += bits)
      pattern = static_cast<uint8_t>(pattern | (value << shift));
    std::fill(row.begin(), row.end(), pattern);
  } else {
    if (isIndex) {
      // With no palette the count is 0, so every index is refused before the pointer is used.
      if (static_cast<int32_t>(index) >= state.paletteCount) return KRN_FAILED;
      red = state.palette[index].red;
      green = state.palette[index].green;
      blue = state.palette[index].blue;
    }
    const size_t pixelSize = static_cast<size_t>(bits / 8);
    // Stored blue first. A 24-bit pixel copies only three of these bytes and leaves out the alpha;
    // 16 bits overwrites the first two with a packed word.
    uint8_t pixel[4] = {blue, green, red, OPAQUE_ALPHA_BYTE};
    if (bits == 16) store555(pixel, uint32_t{red} << 16 | uint32_t{green} << 8 | blue);
    for (int32_t x = 0; x < bitmap->width; ++x) {
      std::memcpy(row.data() + static_cast<size_t>(x) * pixelSize, pixel, pixelSize);
    }
  }
  // Every stored row gets the same bytes, so the row order makes no difference.
  for (int32_t y = 0; y < bitmap->height; ++y) {
    std::memcpy(state.pixels + static_cast<size_t>(y) * row.size(), row.data(), row.size());
  }
  return KRN_OK;
}

}  // namespace standin::detail
