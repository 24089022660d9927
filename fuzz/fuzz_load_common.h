// Pieces the load and raw targets share: a kernel bitmap as the load's
// target, and a row callback that checks what the filter hands it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_host.h"
#include "interface/dibflt.h"
#include "kernel/services.h"
#include "testkit/row_bytes.h"

namespace fuzzload {

// Stored row bytes of a row of `width` pixels, or 0 when there is no such
// row or it is too large to be worth reading through.
inline int32_t storedRowBytes(int32_t bits, int32_t width) {
  if (width <= 0) return 0;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
  const int64_t bytes = testkit::rowBytes(bits, width);
  return bytes > (1 << 20) ? 0 : static_cast<int32_t>(bytes);
}

// The target bitmap, set up by the kernel when it accepts the size and
// depth, otherwise a bare descriptor (the filter refuses such depths first).
// The descriptor lives in the object, so that a target made at the same place
// in every run has the same address: the kernel remembers the descriptors it
// has seen by address, and fresh ones each run would grow that memory without
// end (and set off the fuzzer's leak check on every input).
class Target {
 public:
  Target(int32_t width, int32_t height, int32_t bits) {
    if (krnBitmapInit(&descriptor_, BITMAP_DESCRIPTOR_SIZE, width, height, bits) == FLT_OK &&
        krnBitmapAllocate(&descriptor_, 1) == FLT_OK) {
      owned_ = true;
    } else {
      krnBitmapFree(&descriptor_);
      descriptor_.width = width;
      descriptor_.height = height;
      descriptor_.bitsPerPixel = bits;
    }
  }
  ~Target() { release(); }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  BitmapDescriptor* descriptor() { return &descriptor_; }
  void release() {
    if (owned_) krnBitmapFree(&descriptor_);
    owned_ = false;
  }

 private:
  BitmapDescriptor descriptor_{};
  bool owned_ = false;
};

// The row loop clears and decodes a whole stored row for every row, so a
// header of a few bytes that declares rows of megabytes costs as much as the
// picture it declares. Past this many row bytes the row callback ends the load
// (as a kernel ends it at the last row of its bitmap): the rows of a wide
// image run through the same code as the first few of them.
inline constexpr int64_t ROW_BYTES_PER_LOAD = int64_t{4} << 20;

// The rows worth delivering into a target of `targetRows` rows from a file
// whose rows are `width` pixels of `bits` bits: at least one.
inline int32_t rowsWorthDelivering(int32_t targetRows, int32_t bits, int32_t width) {
  const int64_t stride = testkit::rowBytes(bits, width);
  if (stride == 0 || stride * targetRows <= ROW_BYTES_PER_LOAD) return targetRows;
  return static_cast<int32_t>(std::max<int64_t>(1, ROW_BYTES_PER_LOAD / stride));
}

// Rows longer than this are read through at their two ends only, where a row
// buffer that is too short would show.
inline constexpr int32_t FULLY_TOUCHED_ROW = 8192;
inline constexpr int32_t TOUCHED_END = 4096;

struct RowChecker {
  RowChecker(ImageFileInfo* expectedInfo, BitmapDescriptor* expectedBitmap)
      : info(expectedInfo), bitmap(expectedBitmap) {}
  ImageFileInfo* info;
  BitmapDescriptor* bitmap;
  int32_t touchBytes = 0;  // bytes of each row read through, so that a short row buffer shows
  int32_t failAtRow = -1;
  // A kernel refuses rows outside its bitmap, as the stand-in's placeRow does,
  // so a header that claims two billion rows ends at the target's height.
  int32_t maxRows = 1;
  int32_t nextIndex = 0;
  bool lastSeen = false;
  bool failed = false;  // the callback itself ended the load
  uint32_t checksum = 0;
  const char* broken = nullptr;
};

// Reads bytes [from, to) of a row into a checksum, four at a time where it
// can: every byte is read, so a row buffer that is too short shows.
inline uint32_t touchRow(const uint8_t* row, int32_t from, int32_t to, uint32_t sum) {
  int32_t i = from;
  for (; i + 4 <= to; i += 4) {
    uint32_t word = 0;
    std::memcpy(&word, row + i, sizeof word);
    sum = sum * 31 + word;
  }
  for (; i < to; ++i) sum = sum * 31 + row[i];
  return sum;
}

inline int32_t DIB_CALL checkRow(ImageFileInfo* fileInfo, BitmapDescriptor* bitmap, uint8_t* row,
                                 int32_t rowFlags, int32_t rowIndex, int32_t rowCount,
                                 uint32_t callbackData) {
  auto* checker = reinterpret_cast<RowChecker*>(static_cast<uintptr_t>(callbackData));
  auto fail = [checker](const char* what) {
    if (checker->broken == nullptr) checker->broken = what;
    return 0;
  };
  if (fileInfo != checker->info || bitmap != checker->bitmap) return fail("row callback got foreign records");
  if (row == nullptr) return fail("row callback got no row");
  if (rowCount != 1) return fail("row callback got a row count other than 1");
  if (rowIndex != checker->nextIndex) return fail("rows were not delivered in order");
  if ((rowFlags & (ROW_FLAG_ALWAYS_1 | ROW_FLAG_ALWAYS_2)) != (ROW_FLAG_ALWAYS_1 | ROW_FLAG_ALWAYS_2)) {
    return fail("row flags without bits 0x1 and 0x2");
  }
  if (checker->lastSeen) return fail("a row was delivered after the one flagged last");
  if ((rowFlags & ROW_FLAG_LAST_DELIVERED) != 0) checker->lastSeen = true;
  const int32_t n = checker->touchBytes;
  if (n > FULLY_TOUCHED_ROW) {
    checker->checksum = touchRow(row, 0, TOUCHED_END, checker->checksum);
    checker->checksum = touchRow(row, n - TOUCHED_END, n, checker->checksum);
  } else {
    checker->checksum = touchRow(row, 0, n, checker->checksum);
  }
  ++checker->nextIndex;
  if (rowIndex == checker->failAtRow || rowIndex >= checker->maxRows) {
    checker->failed = true;
    return 0;
  }
  return FLT_OK;
}

// The read buffer size a load is compared against.
inline constexpr int32_t REFERENCE_BUFFER_SIZE = 4096;

// Loads once with the input's read buffer size, then checks that nothing was
// left behind; where that size can make a difference (no fault, a size the
// file's bytes do not both hold), loads again with the reference size: what is
// delivered must not depend on how the file was buffered. `loadOnce(size,
// withFault, &summary)` returns what broke, or null; `restSize` is the bytes of
// the file after the parameter block, `dependsMessage` what a difference says.
template <typename Summary, typename LoadOnce>
const char* loadAlikeWithAnyBuffer(LoadOnce loadOnce, fuzzhost::Run& run, int32_t bufferSize, bool faulted,
                                   size_t restSize, const char* dependsMessage) {
  Summary drawn;
  if (const char* broken = loadOnce(bufferSize, faulted, &drawn)) return broken;
  if (const char* broken = run.leftovers()) return broken;
  if (!faulted && bufferSize >= 1 && bufferSize <= (1 << 16) && bufferSize != REFERENCE_BUFFER_SIZE &&
      !fuzzhost::bothHoldTheFile(bufferSize, REFERENCE_BUFFER_SIZE, restSize)) {
    Summary reference;
    if (const char* broken = loadOnce(REFERENCE_BUFFER_SIZE, false, &reference)) return broken;
    if (!(drawn == reference)) return dependsMessage;
  }
  return run.leftovers();
}

}  // namespace fuzzload
