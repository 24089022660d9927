// Bitmaps in 164-byte descriptors: set-up, pixel storage, palettes, locks,
// row access and fills. The kernel's own state lives in kernelArea80.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../interface/formats.h"
#include "call_hooks.h"
#include "kernel_internal.h"
#include "pixel_codec.h"

namespace standin::detail {
namespace {

constexpr uint32_t BOOK_MAGIC = 0x4E524B44;  // "DKRN"
constexpr int32_t PALETTE_CAPACITY = 256;
constexpr uint32_t FILL_INDEX_TAG = 0x1000000;

// The registries of storage blocks and descriptors, shared by every thread and
// split by address into shards of their own lock: a row placed or read (each
// checks its bitmap) waits only for the rare thread whose bitmap shares its
// shard, not for every other one. A bitmap's own bytes belong to its caller.
constexpr uint32_t REGISTRY_SHARD_BITS = 6;
constexpr size_t REGISTRY_SHARDS = size_t{1} << REGISTRY_SHARD_BITS;

struct alignas(64) RegistryShard {
  std::mutex lock;
  std::unordered_map<const void*, uint64_t> liveStorage;  // live kernel-owned storage, with sizes
  std::unordered_set<const void*> knownDescriptors;       // descriptors this kernel has set up
  std::unordered_set<const void*> freedDescriptors;       // freed since set-up: freeing again is harmless
};

RegistryShard g_registry[REGISTRY_SHARDS];

RegistryShard& shardOf(const void* address) {
  // Fibonacci hashing: blocks a few bytes apart land in different shards.
  const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  return g_registry[(word * 2654435761u) >> (32 - REGISTRY_SHARD_BITS)];
}

// A descriptor's own bytes are only read once it is known, so a fresh, uncleared block is never inspected.
bool knownDescriptor(const BitmapDescriptor* bitmap) {
  RegistryShard& shard = shardOf(bitmap);
  const std::lock_guard<std::mutex> hold(shard.lock);
  return shard.knownDescriptors.count(bitmap) != 0;
}

bool knownStorage(const void* storage) {
  if (storage == nullptr) return true;
  RegistryShard& shard = shardOf(storage);
  const std::lock_guard<std::mutex> hold(shard.lock);
  return shard.liveStorage.count(storage) != 0;
}

bool wasFreed(const BitmapDescriptor* bitmap) {
  RegistryShard& shard = shardOf(bitmap);
  const std::lock_guard<std::mutex> hold(shard.lock);
  return shard.freedDescriptors.count(bitmap) != 0;
}

void markFreed(const BitmapDescriptor* bitmap) {
  RegistryShard& shard = shardOf(bitmap);
  const std::lock_guard<std::mutex> hold(shard.lock);
  shard.knownDescriptors.erase(bitmap);
  shard.freedDescriptors.insert(bitmap);
}

bool holdsStorage(const BitmapBook& book) {
  return book.pixels != nullptr || book.palette != nullptr || book.mask != nullptr;
}

// Keeps the live-bitmap count right across a change of what a descriptor holds.
void noteHolding(bool before, bool after) {
  if (before != after) countBitmap(after ? 1 : -1);
}

void releaseStorage(BitmapBook& book) {
  freeStorage(book.pixels);
  freeStorage(book.palette);
  freeStorage(book.mask);
  book.pixels = nullptr;
  book.palette = nullptr;
  book.mask = nullptr;
  book.paletteCount = 0;
  book.pixelBytes = 0;
  book.maskAlpha = MASK_ALPHA_NONE;
}

uint64_t pixelBytesOf(const BitmapDescriptor* bitmap) {
  return static_cast<uint64_t>(bitmap->bytesPerLine) * static_cast<uint64_t>(bitmap->height);
}

// Checks a layout before anything is changed.
bool validLayout(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t& bytesPerLine) {
  if (width <= 0 || height <= 0 || !supportedDepth(bitsPerPixel)) return false;
  uint32_t perLine = 0;
  if (!storedRowSize(bitsPerPixel, width, &perLine)) return false;
  if (static_cast<uint64_t>(perLine) * static_cast<uint64_t>(height) > MAX_BITMAP_BYTES) return false;
  bytesPerLine = static_cast<int32_t>(perLine);
  return true;
}

void writeFields(BitmapDescriptor* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel,
                 int32_t bytesPerLine) {
  std::memset(bitmap, 0, sizeof(BitmapDescriptor));
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bitsPerPixel = bitsPerPixel;
  bitmap->bytesPerLine = bytesPerLine;
  bitmap->colorCount = 0;
  bitmap->rowOrder = ROW_ORDER_BOTTOM_FIRST;
  bitmap->colorOrder = bitsPerPixel > 8 ? COLOR_ORDER_BGR : COLOR_ORDER_PALETTE;
  BitmapBook book{};
  book.magic = BOOK_MAGIC;
  book.self = bitmap;
  writeBook(bitmap, book);
}

// Releases whatever a descriptor that is being set up anew still holds.
void releaseIfKernelBitmap(BitmapDescriptor* bitmap) {
  BitmapBook old;
  if (!readBook(bitmap, old)) return;
  const bool held = holdsStorage(old);
  releaseStorage(old);
  noteHolding(held, false);
  countLock(-old.lockCount);
  old.lockCount = 0;
  writeBook(bitmap, old);
}

}  // namespace

// The kernel holds bitmaps of every depth whose rows have a stored layout.
bool supportedDepth(int32_t bitsPerPixel) { return hasStoredRowLayout(bitsPerPixel); }

bool readBook(const BitmapDescriptor* bitmap, BitmapBook& book) {
  if (bitmap == nullptr || !knownDescriptor(bitmap)) return false;
  std::memcpy(&book, bitmap->kernelArea80, sizeof(book));
  return book.magic == BOOK_MAGIC && book.self == bitmap && knownStorage(book.pixels) &&
         knownStorage(book.palette) && knownStorage(book.mask);
}

void writeBook(BitmapDescriptor* bitmap, const BitmapBook& book) {
  RegistryShard& shard = shardOf(bitmap);
  const std::lock_guard<std::mutex> hold(shard.lock);
  shard.knownDescriptors.insert(bitmap);
  shard.freedDescriptors.erase(bitmap);
  std::memcpy(bitmap->kernelArea80, &book, sizeof(book));
}

void forgetDescriptorsIn(const void* block) {
  RegistryShard& shard = shardOf(block);
  const std::lock_guard<std::mutex> hold(shard.lock);
  shard.knownDescriptors.erase(block);
  shard.freedDescriptors.erase(block);
}

uint8_t* allocateStorage(uint64_t bytes) {
  if (bytes > MAX_BITMAP_BYTES) return nullptr;
  uint8_t* storage = nullptr;
  if (bytes >= LARGE_BLOCK_BYTES) {
    bool fresh = false;
    storage = static_cast<uint8_t*>(mapLargeBlock(static_cast<size_t>(bytes), fresh));
    if (storage != nullptr && !fresh) std::memset(storage, 0, static_cast<size_t>(bytes));
  }
  if (storage == nullptr)
    storage = static_cast<uint8_t*>(std::calloc(1, bytes == 0 ? 1 : static_cast<size_t>(bytes)));
  if (storage != nullptr) {
    RegistryShard& shard = shardOf(storage);
    const std::lock_guard<std::mutex> hold(shard.lock);
    shard.liveStorage.emplace(storage, bytes);
  }
  return storage;
}

void freeStorage(void* storage) {
  if (storage == nullptr) return;
  uint64_t bytes = 0;
  {
    RegistryShard& shard = shardOf(storage);
    const std::lock_guard<std::mutex> hold(shard.lock);
    const auto live = shard.liveStorage.find(storage);
    if (live == shard.liveStorage.end()) return;
    bytes = live->second;
    shard.liveStorage.erase(live);
  }
  if (bytes >= LARGE_BLOCK_BYTES && unmapLargeBlock(storage)) return;
  std::free(storage);
}

int32_t initBitmap(BitmapDescriptor* bitmap, int32_t descriptorSize, int32_t width, int32_t height,
                   int32_t bitsPerPixel) {
  int32_t bytesPerLine = 0;
  if (bitmap == nullptr || descriptorSize < BITMAP_DESCRIPTOR_SIZE ||
      !validLayout(width, height, bitsPerPixel, bytesPerLine)) {
    return -1;
  }
  releaseIfKernelBitmap(bitmap);
  writeFields(bitmap, width, height, bitsPerPixel, bytesPerLine);
  return 1;
}

int32_t allocateBitmap(BitmapDescriptor* bitmap) {
  BitmapBook book;
  if (!readBook(bitmap, book)) return -1;
  if (book.pixels != nullptr) return 1;
  int32_t bytesPerLine = 0;
  // The filter may have written fields; the layout is checked again before use.
  if (!validLayout(bitmap->width, bitmap->height, bitmap->bitsPerPixel, bytesPerLine) ||
      bytesPerLine != bitmap->bytesPerLine) {
    return -1;
  }
  const uint64_t bytes = pixelBytesOf(bitmap);
  uint8_t* pixels = allocateStorage(bytes);
  if (pixels == nullptr) return -1;
  const bool held = holdsStorage(book);
  book.pixels = pixels;
  book.pixelBytes = static_cast<uint32_t>(bytes);
  noteHolding(held, true);
  writeBook(bitmap, book);
  return 1;
}

int32_t createBitmap(BitmapDescriptor* bitmap, int32_t descriptorSize, int32_t width, int32_t height,
                     int32_t bitsPerPixel, const RgbQuad* colours, int32_t rowOrder) {
  int32_t bytesPerLine = 0;
  if (bitmap == nullptr || descriptorSize < BITMAP_DESCRIPTOR_SIZE ||
      !validLayout(width, height, bitsPerPixel, bytesPerLine)) {
    return -1;
  }
  const uint64_t bytes = static_cast<uint64_t>(bytesPerLine) * static_cast<uint64_t>(height);
  uint8_t* pixels = allocateStorage(bytes);
  if (pixels == nullptr) return -1;
  RgbQuad* palette = nullptr;
  int32_t paletteCount = 0;
  if (colours != nullptr && bitsPerPixel <= 8) {
    palette = reinterpret_cast<RgbQuad*>(allocateStorage(PALETTE_CAPACITY * sizeof(RgbQuad)));
    if (palette == nullptr) {
      freeStorage(pixels);
      return -1;
    }
    paletteCount = 1 << bitsPerPixel;
    std::memcpy(palette, colours, static_cast<size_t>(paletteCount) * sizeof(RgbQuad));
  }
  releaseIfKernelBitmap(bitmap);
  writeFields(bitmap, width, height, bitsPerPixel, bytesPerLine);
  bitmap->rowOrder = rowOrder;
  bitmap->colorCount = paletteCount;
  BitmapBook book;
  readBook(bitmap, book);
  book.pixels = pixels;
  book.pixelBytes = static_cast<uint32_t>(bytes);
  book.palette = palette;
  book.paletteCount = paletteCount;
  writeBook(bitmap, book);
  countBitmap(1);
  return 1;
}

int32_t freeBitmap(BitmapDescriptor* bitmap) {
  BitmapBook book;
  // A descriptor already freed (or never set up) holds nothing: freeing it again is harmless.
  if (!readBook(bitmap, book)) return wasFreed(bitmap) ? 1 : -1;
  const bool held = holdsStorage(book);
  releaseStorage(book);
  noteHolding(held, false);
  writeBook(bitmap, book);
  // Nothing left to release: the bytes may be reused for another descriptor.
  if (book.lockCount == 0) markFreed(bitmap);
  return 1;
}

int32_t lockBitmap(BitmapDescriptor* bitmap) {
  BitmapBook book;
  if (!readBook(bitmap, book) || book.pixels == nullptr) return -1;
  ++book.lockCount;
  countLock(1);
  writeBook(bitmap, book);
  return 1;
}

int32_t unlockBitmap(BitmapDescriptor* bitmap) {
  BitmapBook book;
  if (!readBook(bitmap, book) || book.lockCount <= 0) return -1;
  --book.lockCount;
  countLock(-1);
  writeBook(bitmap, book);
  return 1;
}

int32_t setBitmapPalette(BitmapDescriptor* bitmap, const RgbQuad* colours, int32_t count) {
  BitmapBook book;
  if (!readBook(bitmap, book) || count < 0 || (colours == nullptr && count > 0)) return -1;
  const int32_t kept = std::min(count, PALETTE_CAPACITY);
  if (book.palette == nullptr) {
    const bool held = holdsStorage(book);
    book.palette = reinterpret_cast<RgbQuad*>(allocateStorage(PALETTE_CAPACITY * sizeof(RgbQuad)));
    if (book.palette == nullptr) return -1;
    noteHolding(held, true);
  }
  std::memset(book.palette, 0, PALETTE_CAPACITY * sizeof(RgbQuad));
  if (kept > 0) std::memcpy(book.palette, colours, static_cast<size_t>(kept) * sizeof(RgbQuad));
  book.paletteCount = kept;
  writeBook(bitmap, book);
  return 1;
}

int32_t fillBitmap(BitmapDescriptor* bitmap, uint32_t colour) {
  BitmapBook book;
  if (!readBook(bitmap, book) || book.pixels == nullptr) return -1;
  const int32_t bits = bitmap->bitsPerPixel;
  const bool isIndex = (colour & 0xFF000000u) == FILL_INDEX_TAG;
  const uint32_t index = colour & 0xFFFFFFu;
  uint8_t red = static_cast<uint8_t>(colour);
  uint8_t green = static_cast<uint8_t>(colour >> 8);
  uint8_t blue = static_cast<uint8_t>(colour >> 16);
  std::vector<uint8_t> row(static_cast<size_t>(bitmap->bytesPerLine));
  if (bits <= 8) {
    uint32_t value = index;
    if (isIndex) {
      if (index >= (1u << bits)) return -1;
    } else {
      value = nearestIndex(book, bits, uint32_t{red} << 16 | uint32_t{green} << 8 | blue);
    }
    uint8_t pattern = 0;
    for (int32_t shift = 0; shift < 8; shift += bits)
      pattern = static_cast<uint8_t>(pattern | (value << shift));
    std::fill(row.begin(), row.end(), pattern);
  } else {
    if (isIndex) {
      if (static_cast<int32_t>(index) >= book.paletteCount) return -1;
      red = book.palette[index].red;
      green = book.palette[index].green;
      blue = book.palette[index].blue;
    }
    const size_t pixelSize = static_cast<size_t>(bits / 8);
    uint8_t pixel[4] = {blue, green, red, OPAQUE_ALPHA_BYTE};
    if (bits == 16) store555(pixel, uint32_t{red} << 16 | uint32_t{green} << 8 | blue);
    for (int32_t x = 0; x < bitmap->width; ++x) {
      std::memcpy(row.data() + static_cast<size_t>(x) * pixelSize, pixel, pixelSize);
    }
  }
  for (int32_t y = 0; y < bitmap->height; ++y) {
    std::memcpy(book.pixels + static_cast<size_t>(y) * row.size(), row.data(), row.size());
  }
  return 1;
}

}  // namespace standin::detail

using namespace standin;
using namespace standin::detail;

namespace {

// Rows are reached only between lock and unlock, and only inside the storage.
uint8_t* lockedRow(BitmapDescriptor* bitmap, int32_t row) {
  BitmapBook book;
  if (!readBook(bitmap, book) || book.pixels == nullptr || book.lockCount <= 0) return nullptr;
  if (row < 0 || row >= bitmap->height || bitmap->bytesPerLine <= 0) return nullptr;
  const uint64_t offset = static_cast<uint64_t>(row) * static_cast<uint64_t>(bitmap->bytesPerLine);
  if (offset + static_cast<uint64_t>(bitmap->bytesPerLine) > book.pixelBytes) return nullptr;
  return book.pixels + offset;
}

int32_t faultResult(const CallDecision& decision) { return decision.value != 0 ? decision.value : -1; }

}  // namespace

extern "C" {

DIBKRN_API int32_t DIB_CALL krnBitmapInit(BitmapDescriptor* bitmap, int32_t descriptorSize, int32_t width,
                                          int32_t height, int32_t bitsPerPixel) {
  const CallDecision decision =
      beginCall(Service::BitmapInit,
                {word(bitmap), word(descriptorSize), word(width), word(height), word(bitsPerPixel)});
  if (decision.fault) return endCall(decision, faultResult(decision));
  return endCall(decision, initBitmap(bitmap, descriptorSize, width, height, bitsPerPixel));
}

DIBKRN_API int32_t DIB_CALL krnBitmapAllocate(BitmapDescriptor* bitmap, int32_t mode) {
  const CallDecision decision = beginCall(Service::BitmapAllocate, {word(bitmap), word(mode)});
  if (decision.fault) return endCall(decision, faultResult(decision));
  if (mode != BITMAP_ALLOCATE_ROWS) return endCall(decision, -1);
  return endCall(decision, allocateBitmap(bitmap));
}

DIBKRN_API int32_t DIB_CALL krnBitmapCreate(BitmapDescriptor* bitmap, int32_t descriptorSize, int32_t kind,
                                            int32_t width, int32_t height, int32_t bitsPerPixel,
                                            int32_t reserved1, const RgbQuad* colours, int32_t rowOrder,
                                            int32_t reserved2, int32_t reserved3) {
  const CallDecision decision =
      beginCall(Service::BitmapCreate, {word(bitmap), word(descriptorSize), word(kind), word(width),
                                        word(height), word(bitsPerPixel), word(reserved1), word(colours),
                                        word(rowOrder), word(reserved2), word(reserved3)});
  if (decision.fault) return endCall(decision, faultResult(decision));
  return endCall(decision,
                 createBitmap(bitmap, descriptorSize, width, height, bitsPerPixel, colours, rowOrder));
}

// A release always releases; a fault only changes the result.
DIBKRN_API int32_t DIB_CALL krnBitmapFree(BitmapDescriptor* bitmap) {
  const CallDecision decision = beginCall(Service::BitmapFree, {word(bitmap)});
  const int32_t result = freeBitmap(bitmap);
  return endCall(decision, decision.fault ? faultResult(decision) : result);
}

DIBKRN_API int32_t DIB_CALL krnBitmapLock(BitmapDescriptor* bitmap) {
  const CallDecision decision = beginCall(Service::BitmapLock, {word(bitmap)});
  if (decision.fault) return endCall(decision, faultResult(decision));
  return endCall(decision, lockBitmap(bitmap));
}

// A release always releases; a fault only changes the result.
DIBKRN_API int32_t DIB_CALL krnBitmapUnlock(BitmapDescriptor* bitmap) {
  const CallDecision decision = beginCall(Service::BitmapUnlock, {word(bitmap)});
  const int32_t result = unlockBitmap(bitmap);
  return endCall(decision, decision.fault ? faultResult(decision) : result);
}

DIBKRN_API int32_t DIB_CALL krnBitmapWriteRow(BitmapDescriptor* bitmap, const void* buffer, int32_t row,
                                              int32_t bytes) {
  const CallDecision decision =
      beginCall(Service::BitmapWriteRow, {word(bitmap), word(buffer), word(row), word(bytes)});
  if (decision.fault && decision.kind == FaultKind::Fail) return endCall(decision, faultResult(decision));
  uint8_t* target = lockedRow(bitmap, row);
  if (target == nullptr || buffer == nullptr || bytes < 0) return endCall(decision, -1);
  int32_t count = std::min(bytes, bitmap->bytesPerLine);
  if (decision.fault) count = shortenedCount(decision, count);
  std::memcpy(target, buffer, static_cast<size_t>(count));
  return endCall(decision, 1);
}

DIBKRN_API int32_t DIB_CALL krnBitmapReadRow(BitmapDescriptor* bitmap, void* buffer, int32_t row,
                                             int32_t bytes) {
  const CallDecision decision =
      beginCall(Service::BitmapReadRow, {word(bitmap), word(buffer), word(row), word(bytes)});
  if (decision.fault && decision.kind == FaultKind::Fail) return endCall(decision, faultResult(decision));
  const uint8_t* source = lockedRow(bitmap, row);
  if (source == nullptr || buffer == nullptr || bytes < 0) return endCall(decision, -1);
  int32_t count = std::min(bytes, bitmap->bytesPerLine);
  if (decision.fault) count = shortenedCount(decision, count);
  std::memcpy(buffer, source, static_cast<size_t>(count));
  return endCall(decision, 1);
}

DIBKRN_API int32_t DIB_CALL krnBitmapSetPalette(BitmapDescriptor* bitmap, const RgbQuad* colours,
                                                int32_t count) {
  const CallDecision decision =
      beginCall(Service::BitmapSetPalette, {word(bitmap), word(colours), word(count)});
  if (decision.fault) return endCall(decision, faultResult(decision));
  return endCall(decision, setBitmapPalette(bitmap, colours, count));
}

DIBKRN_API int32_t DIB_CALL krnStandardPalette(RgbQuad* colours, int32_t bitsPerPixel) {
  const CallDecision decision = beginCall(Service::StandardPalette, {word(colours), word(bitsPerPixel)});
  if (decision.fault) return endCall(decision, decision.value);
  return endCall(decision, standardPalette(colours, bitsPerPixel));
}

DIBKRN_API int32_t DIB_CALL krnBitmapFill(BitmapDescriptor* bitmap, uint32_t colour) {
  const CallDecision decision = beginCall(Service::BitmapFill, {word(bitmap), colour});
  if (decision.fault) return endCall(decision, faultResult(decision));
  return endCall(decision, fillBitmap(bitmap, colour));
}

}  // extern "C"
