// The save host of the tests and the fuzzers: the three save callbacks over
// host memory (no kernel call of their own, so that a fault injected into the
// kernel only ever hits the filter). The start callback hands out a work
// bitmap, row buffer and colour table prepared beforehand (which a test may
// spoil), the row callback copies the prepared rows, and each call is recorded
// with the kernel's call log position and live counts, so that a test can
// assert what happened before and after each callback. Calls against the
// callbacks' protocol are noted in `broken`.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interface/dibflt.h"
#include "interface/formats.h"
#include "kernel/services.h"
#include "row_bytes.h"
#include "standin/save_request.h"
#include "standin/test_controls.h"

namespace savetest {

// Stored row size (testkit::rowBytes) as a work bitmap's bytesPerLine.
inline int32_t rowSize(int32_t bits, int32_t width) {
  return static_cast<int32_t>(testkit::rowBytes(bits, width));
}

struct CallbackEvent {
  std::string what;    // "start", "row", "end"
  int32_t rowIndex;    // rows only
  size_t logPosition;  // kernel calls logged before this callback
  standin::LiveCounts live;
};

// One save's callbacks and what they hand out. Rows are indexed as the
// source's row order has them; by default a row's bytes are a pattern of its index.
struct SaveRecorder {
  BitmapDescriptor source{};
  BitmapDescriptor work{};
  ColorTableRecord colorTable{};
  std::vector<uint8_t> rowBuffer;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<CallbackEvent> events;
  const char* broken = nullptr;  // the first call against the callbacks' protocol

  int32_t startResult = 1;
  int32_t failRowNumber = -1;  // the nth row callback (from 0) answers rowFailure
  int32_t rowFailure = 0;
  uint32_t flagsSeenByStart = 0;
  uint32_t flagsSetByStart = 0;  // ORed into the flag word by the start callback
  int32_t depthSeenByStart = 0;
  bool handOutNothing = false;  // the start callback fills none of its three pointers
  bool workTooNarrow = false;   // a work bitmap whose rows are shorter than the stored row size

  SaveRecorder(int32_t width, int32_t height, int32_t depth, int32_t rowOrder = ROW_ORDER_BOTTOM_FIRST) {
    source.width = width;
    source.height = height;
    source.bitsPerPixel = depth;
    source.rowOrder = rowOrder;
    source.xResolution = 96;
    source.yResolution = 72;
    work = source;
    work.bytesPerLine = rowSize(depth, width);
    for (int32_t i = 0; i < 256; ++i) {
      colorTable.entries[i] = RgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                      static_cast<uint8_t>(i * 3), static_cast<uint8_t>(0x40 + i)};
    }
    const int32_t bytes = work.bytesPerLine;
    // Room for a colour row and for a mask row, whichever is longer, and guard bytes.
    const int32_t maskRow = rowSize(1, width);
    const int32_t longest = bytes > maskRow ? bytes : maskRow;
    rowBuffer.assign(static_cast<size_t>(longest > 8 ? longest : 8) + 64, 0xEE);
    for (int32_t row = 0; row < height; ++row) {
      std::vector<uint8_t> data(static_cast<size_t>(bytes));
      for (int32_t i = 0; i < bytes; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(row * 16 + i);
      rows.push_back(data);
    }
  }
  ~SaveRecorder() {
    if (current() == this) current() = nullptr;
  }

  // Rows whose first half repeats one byte, so that run-length rows hold runs as well as literals.
  void fillRowsWithRuns() {
    for (size_t row = 0; row < rows.size(); ++row) {
      const size_t bytes = rows[row].size();
      for (size_t i = 0; i < bytes; ++i)
        rows[row][i] = static_cast<uint8_t>(i < bytes / 2 ? row : row * 7 + i);
    }
  }

  int startCalls() const { return count("start"); }
  int endCalls() const { return count("end"); }
  int count(const std::string& what) const {
    int n = 0;
    for (const CallbackEvent& event : events) n += event.what == what ? 1 : 0;
    return n;
  }
  std::vector<int32_t> rowsFetched() const {
    std::vector<int32_t> indexes;
    for (const CallbackEvent& event : events) {
      if (event.what == "row") indexes.push_back(event.rowIndex);
    }
    return indexes;
  }
  // At most one start callback, exactly one end callback after it (none
  // without one), and no call after the end.
  bool endsMatchStarts() const {
    const int starts = startCalls();
    return starts <= 1 && endCalls() == starts && (starts == 0 || events.back().what == "end");
  }

  void record(const std::string& what, int32_t rowIndex = -1) {
    events.push_back({what, rowIndex, standin::callLog().size(), standin::liveCounts()});
  }
  void note(const char* what) {
    if (broken == nullptr) broken = what;
  }

  static SaveRecorder* of(uint32_t data) {
    return reinterpret_cast<SaveRecorder*>(static_cast<uintptr_t>(data));
  }

  static int32_t DIB_CALL start(BitmapDescriptor*, BitmapDescriptor** workBitmap, int32_t bitsPerPixel,
                                uint32_t* flags, uint8_t** rowBuffer, int32_t rowsPerFetch, uint32_t data,
                                uint32_t, ColorTableRecord** colorTable) {
    SaveRecorder* self = of(data);
    self->record("start");
    if (rowsPerFetch != 1) self->note("the start callback was asked for more than one row per fetch");
    self->depthSeenByStart = bitsPerPixel;
    self->flagsSeenByStart = *flags;
    *flags |= self->flagsSetByStart;
    if (!self->handOutNothing) {
      if (self->workTooNarrow) self->work.bytesPerLine -= 4;
      *workBitmap = &self->work;
      *rowBuffer = self->rowBuffer.data();
      *colorTable = &self->colorTable;
    }
    return self->startResult;
  }

  static int32_t DIB_CALL row(BitmapDescriptor*, BitmapDescriptor* workBitmap, uint8_t* rowBuffer,
                              int32_t rowIndex, int32_t rowCount, uint32_t, uint32_t data, uint32_t,
                              ColorTableRecord*) {
    SaveRecorder* self = of(data);
    const int32_t number = self->count("row");
    self->record("row", rowIndex);
    if (workBitmap != &self->work || rowBuffer != self->rowBuffer.data()) {
      self->note("the row callback got another work bitmap or row buffer");
      return 0;
    }
    if (rowCount != 1) self->note("the row callback was asked for more than one row");
    if (rowIndex < 0 || static_cast<size_t>(rowIndex) >= self->rows.size()) {
      self->note("the row callback was asked for a row outside the image");
      return 0;
    }
    if (number == self->failRowNumber) return self->rowFailure;
    const std::vector<uint8_t>& bytes = self->rows[static_cast<size_t>(rowIndex)];
    std::memcpy(rowBuffer, bytes.data(), bytes.size());
    return 1;
  }

  // The end callback's data is not among its arguments: the last recorder
  // whose request was made is the one.
  static int32_t DIB_CALL end(BitmapDescriptor*, BitmapDescriptor** workBitmap, uint32_t*,
                              uint8_t** rowBuffer, ColorTableRecord** colorTable) {
    SaveRecorder* self = current();
    if (self == nullptr) return 1;
    self->record("end");
    if (self->startCalls() > 0 && !self->handOutNothing &&
        (workBitmap == nullptr || *workBitmap != &self->work || rowBuffer == nullptr ||
         *rowBuffer != self->rowBuffer.data() || colorTable == nullptr || *colorTable != &self->colorTable)) {
      self->note("the end callback did not get what the start callback handed out");
    }
    return 1;
  }

  static SaveRecorder*& current() {
    static SaveRecorder* recorder = nullptr;
    return recorder;
  }

  // A request for `fileName`, zeroed apart from the fields the filter reads.
  SaveRequest request(const std::string& fileName, int32_t format, FileOptions* options) {
    return request(fileName.c_str(), format, options);
  }
  SaveRequest request(const char* fileName, int32_t format, FileOptions* options) {
    current() = this;
    SaveRequest saveRequest =
        standin::saveRequestWith(fileName, &source, source.bitsPerPixel, format,
                                 {&SaveRecorder::start, &SaveRecorder::row, &SaveRecorder::end},
                                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)), options);
    saveRequest.callbackData2 = 0x2222;
    return saveRequest;
  }
};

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

// A save of a kernel bitmap (SourceBitmap) at `bits` through a recorder whose
// work bitmap has the source's size and row order and rows with runs in them;
// every pointer the filter reads is set.
struct SaveSetup {
  FileOptions options{};
  SaveRecorder recorder;
  SaveRequest request;

  SaveSetup(const char* fileName, BitmapDescriptor* source, int32_t format, int32_t bits)
      : recorder(source->width, source->height, bits, source->rowOrder),
        request(recorder.request(fileName, format, &options)) {
    recorder.fillRowsWithRuns();
    request.bitmap = source;
    request.callbackData2 = 0;
  }
  SaveSetup(const SaveSetup&) = delete;
  SaveSetup& operator=(const SaveSetup&) = delete;
};

}  // namespace savetest
