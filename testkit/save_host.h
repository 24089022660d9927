// A minimal save host: the three save callbacks over host memory (no kernel
// call of their own, so that a fault injected into the kernel only ever hits
// the filter), counting how often each ran, and a kernel source bitmap.
// Used by the edit fuzz target and by the fault sweep.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interface/dibflt.h"
#include "kernel/services.h"
#include "row_bytes.h"

namespace savehost {

// Stored row size (testkit::rowBytes) as a work bitmap's bytesPerLine.
inline int32_t rowSize(int32_t bits, int32_t width) {
  return static_cast<int32_t>(testkit::rowBytes(bits, width));
}

struct SaveHost {
  // What the callbacks answer.
  int32_t startResult = 1;
  int32_t failAtRow = -1;  // row index whose callback returns rowFailure
  int32_t rowFailure = 0;
  int32_t xResolution = 96;
  int32_t yResolution = 72;
  // What happened.
  int32_t starts = 0;
  int32_t ends = 0;
  int32_t rows = 0;
  int32_t callsAfterEnd = 0;
  const char* broken = nullptr;
  // What the start callback hands out.
  BitmapDescriptor work{};
  std::vector<uint8_t> rowBuffer;
  ColorTableRecord colorTable{};

  void note(const char* what) {
    if (broken == nullptr) broken = what;
  }
  // Exactly one end callback after a start callback, none without one.
  bool endsMatchStarts() const { return starts <= 1 && ends == starts && callsAfterEnd == 0; }
};

inline SaveHost* hostOf(uint32_t callbackData) {
  return reinterpret_cast<SaveHost*>(static_cast<uintptr_t>(callbackData));
}

inline int32_t DIB_CALL startSave(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap,
                                  int32_t bitsPerPixel, uint32_t* /*flags*/, uint8_t** rowBuffer,
                                  int32_t rowsPerFetch, uint32_t callbackData, uint32_t /*callbackData2*/,
                                  ColorTableRecord** colorTable) {
  SaveHost* host = hostOf(callbackData);
  ++host->starts;
  if (host->ends > 0) ++host->callsAfterEnd;
  if (rowsPerFetch != 1) host->note("the start callback was asked for more than one row per fetch");
  host->work = BitmapDescriptor{};
  host->work.width = bitmap->width;
  host->work.height = bitmap->height;
  host->work.bitsPerPixel = bitsPerPixel;
  host->work.bytesPerLine = rowSize(bitsPerPixel, bitmap->width);
  host->work.rowOrder = bitmap->rowOrder;
  host->work.xResolution = host->xResolution;
  host->work.yResolution = host->yResolution;
  // Room for a colour row and for a mask row, whichever is longer.
  const int32_t maskRow = rowSize(1, bitmap->width);
  host->rowBuffer.assign(
      static_cast<size_t>(host->work.bytesPerLine > maskRow ? host->work.bytesPerLine : maskRow), 0);
  for (int i = 0; i < 256; ++i) {
    host->colorTable.entries[i] = RgbQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i * 5), 0};
  }
  *workBitmap = &host->work;
  *rowBuffer = host->rowBuffer.data();
  *colorTable = &host->colorTable;
  return host->startResult;
}

// The end callback gets no callbackData: it reports to the host of the save
// that is running, which SaveSetup registers.
inline SaveHost*& runningHost() {
  static SaveHost* host = nullptr;
  return host;
}

inline int32_t DIB_CALL endSave(BitmapDescriptor* /*bitmap*/, BitmapDescriptor** workBitmap,
                                uint32_t* /*flags*/, uint8_t** rowBuffer, ColorTableRecord** colorTable) {
  SaveHost* host = runningHost();
  if (host == nullptr) return 1;
  ++host->ends;
  if (host->starts > 0 && (workBitmap == nullptr || *workBitmap != &host->work ||
                           *rowBuffer != host->rowBuffer.data() || *colorTable != &host->colorTable)) {
    host->note("the end callback did not get what the start callback handed out");
  }
  if (workBitmap != nullptr) *workBitmap = nullptr;
  if (rowBuffer != nullptr) *rowBuffer = nullptr;
  if (colorTable != nullptr) *colorTable = nullptr;
  return 1;
}

inline int32_t DIB_CALL saveRow(BitmapDescriptor* /*bitmap*/, BitmapDescriptor* workBitmap,
                                uint8_t* rowBuffer, int32_t rowIndex, int32_t rowCount, uint32_t /*flags*/,
                                uint32_t callbackData, uint32_t /*callbackData2*/,
                                ColorTableRecord* /*colorTable*/) {
  SaveHost* host = hostOf(callbackData);
  ++host->rows;
  if (host->ends > 0) ++host->callsAfterEnd;
  if (workBitmap != &host->work || rowBuffer != host->rowBuffer.data()) {
    host->note("the row callback got another work bitmap or row buffer");
    return 0;
  }
  if (rowCount != 1) host->note("the row callback was asked for more than one row");
  if (rowIndex < 0 || rowIndex >= host->work.height) {
    host->note("the row callback was asked for a row outside the image");
    return 0;
  }
  // The first half of a row repeats one byte, so that run-length rows hold runs as well as literals.
  const int32_t bytes = host->work.bytesPerLine;
  for (int32_t i = 0; i < bytes; ++i)
    rowBuffer[i] = static_cast<uint8_t>(i < bytes / 2 ? rowIndex : rowIndex * 7 + i);
  return rowIndex == host->failAtRow ? host->rowFailure : 1;
}

// A 32-bit kernel bitmap whose alpha makes some pixels transparent, as the
// source of a save; a bare descriptor when the kernel refuses the size. The
// descriptor lives in the object (see fuzzload::Target: a stable address).
class SourceBitmap {
 public:
  SourceBitmap(int32_t width, int32_t height, int32_t rowOrder = ROW_ORDER_BOTTOM_FIRST) {
    if (width > 0 && height > 0 &&
        krnBitmapInit(&descriptor_, BITMAP_DESCRIPTOR_SIZE, width, height, 32) == 1 &&
        krnBitmapAllocate(&descriptor_, 1) == 1) {
      owned_ = true;
      std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
      krnBitmapLock(&descriptor_);
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          uint8_t* pixel = &row[static_cast<size_t>(x) * 4];
          pixel[0] = static_cast<uint8_t>(x * 9);
          pixel[1] = static_cast<uint8_t>(y * 5);
          pixel[2] = static_cast<uint8_t>(x + y);
          pixel[3] = ((x + y) % 3 == 0) ? 0 : 255;
        }
        krnBitmapWriteRow(&descriptor_, row.data(), y, static_cast<int32_t>(row.size()));
      }
      krnBitmapUnlock(&descriptor_);
    } else {
      krnBitmapFree(&descriptor_);
      std::memset(&descriptor_, 0, sizeof(BitmapDescriptor));
      descriptor_.width = width;
      descriptor_.height = height;
      descriptor_.bitsPerPixel = 32;
    }
    descriptor_.rowOrder = rowOrder;
  }
  ~SourceBitmap() {
    if (owned_) krnBitmapFree(&descriptor_);
  }
  SourceBitmap(const SourceBitmap&) = delete;
  SourceBitmap& operator=(const SourceBitmap&) = delete;
  BitmapDescriptor* descriptor() { return &descriptor_; }

 private:
  BitmapDescriptor descriptor_{};
  bool owned_ = false;
};

// A save request over a host and a source; every pointer the filter reads is set.
struct SaveSetup {
  SaveRequest request;
  FileOptions options{};
  SaveHost host;

  SaveSetup(const char* fileName, BitmapDescriptor* source, int32_t format, int32_t bits) {
    std::memset(static_cast<void*>(&request), 0, sizeof request);
    request.fileName = fileName;
    request.bitmap = source;
    request.bitsPerPixel = bits;
    request.format = format;
    request.callbackData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&host));
    request.saveStartCallback = startSave;
    request.saveEndCallback = endSave;
    request.saveRowCallback = saveRow;
    request.options = &options;
    runningHost() = &host;
  }
  ~SaveSetup() { runningHost() = nullptr; }
  SaveSetup(const SaveSetup&) = delete;
  SaveSetup& operator=(const SaveSetup&) = delete;
};

}  // namespace savehost
