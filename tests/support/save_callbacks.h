// Recording save callbacks for the save tests: the start callback hands out a
// work bitmap, row buffer and colour table that the test filled, the row
// callback copies the test's rows, and each call is recorded together with
// the kernel's call log position, so that tests can assert what happened
// before and after each callback.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interface/dibflt.h"
#include "interface/formats.h"
#include "standin/test_controls.h"
#include "testkit/row_bytes.h"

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
    rowBuffer.assign(static_cast<size_t>(bytes > 8 ? bytes : 8) + 64, 0xEE);
    for (int32_t row = 0; row < height; ++row) {
      std::vector<uint8_t> data(static_cast<size_t>(bytes));
      for (int32_t i = 0; i < bytes; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(row * 16 + i);
      rows.push_back(data);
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

  void record(const std::string& what, int32_t rowIndex = -1) {
    events.push_back({what, rowIndex, standin::callLog().size(), standin::liveCounts()});
  }

  static SaveRecorder* of(uint32_t data) {
    return reinterpret_cast<SaveRecorder*>(static_cast<uintptr_t>(data));
  }

  static int32_t DIB_CALL start(BitmapDescriptor*, BitmapDescriptor** workBitmap, int32_t bitsPerPixel,
                                uint32_t* flags, uint8_t** rowBuffer, int32_t, uint32_t data, uint32_t,
                                ColorTableRecord** colorTable) {
    SaveRecorder* self = of(data);
    self->record("start");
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

  static int32_t DIB_CALL row(BitmapDescriptor*, BitmapDescriptor*, uint8_t* rowBuffer, int32_t rowIndex,
                              int32_t, uint32_t, uint32_t data, uint32_t, ColorTableRecord*) {
    SaveRecorder* self = of(data);
    const int32_t number = self->count("row");
    self->record("row", rowIndex);
    if (number == self->failRowNumber) return self->rowFailure;
    const std::vector<uint8_t>& bytes = self->rows.at(static_cast<size_t>(rowIndex));
    std::memcpy(rowBuffer, bytes.data(), bytes.size());
    return 1;
  }

  static int32_t DIB_CALL end(BitmapDescriptor*, BitmapDescriptor**, uint32_t*, uint8_t**,
                              ColorTableRecord**) {
    // The end callback's data is not among its arguments: the last recorder started is the one.
    current()->record("end");
    return 1;
  }

  static SaveRecorder*& current() {
    static SaveRecorder* recorder = nullptr;
    return recorder;
  }

  // A request for `fileName`, zeroed apart from the fields the filter reads.
  SaveRequest request(const std::string& fileName, int32_t format, FileOptions* options) {
    current() = this;
    SaveRequest saveRequest;
    std::memset(&saveRequest, 0, sizeof saveRequest);
    saveRequest.fileName = fileName.c_str();
    saveRequest.bitmap = &source;
    saveRequest.bitsPerPixel = source.bitsPerPixel;
    saveRequest.format = format;
    saveRequest.callbackData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
    saveRequest.callbackData2 = 0x2222;
    saveRequest.saveStartCallback = &SaveRecorder::start;
    saveRequest.saveEndCallback = &SaveRecorder::end;
    saveRequest.saveRowCallback = &SaveRecorder::row;
    saveRequest.options = options;
    return saveRequest;
  }
};

inline FileOptions pageOptions(uint32_t saveFlags = 0, int32_t page = 0) {
  FileOptions options;
  std::memset(&options, 0, sizeof options);
  options.saveFlags = saveFlags;
  options.page = page;
  return options;
}

// The services the kernel logged, in order.
inline std::vector<standin::Service> loggedServices(size_t from = 0) {
  std::vector<standin::Service> services;
  const std::vector<standin::CallRecord>& log = standin::callLog();
  for (size_t i = from; i < log.size(); ++i) services.push_back(log[i].service);
  return services;
}

inline uint16_t u16At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}
inline uint32_t u32At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint32_t>(u16At(bytes, offset)) |
         (static_cast<uint32_t>(u16At(bytes, offset + 2)) << 16);
}

}  // namespace savetest
