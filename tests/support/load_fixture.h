// Shared pieces of the loader's tests: a load request with its records, a row
// recorder that keeps what the filter delivered, and a kernel bitmap target.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interface/formats.h"
#include "interface/records.h"
#include "interface/result_codes.h"
#include "kernel/services.h"
#include "standin/test_controls.h"
#include "testkit/placed_load.h"

namespace loadtest {

// One row as the callback received it.
struct DeliveredRow {
  int32_t rowIndex;
  int32_t rowFlags;
  int32_t rowCount;
  std::vector<uint8_t> bytes;  // the stride bytes of the row
  int32_t callsBefore;         // size of the call log when this row arrived
};

struct RowRecorder {
  int32_t stride = 0;      // how many bytes of each row to keep
  int32_t stopAtRow = -1;  // row index whose callback returns stopResult
  int32_t stopResult = 0;
  std::vector<DeliveredRow> rows;
  std::vector<const ImageFileInfo*> infos;
  std::vector<const BitmapDescriptor*> bitmaps;
};

inline int32_t DIB_CALL recordRow(ImageFileInfo* fileInfo, BitmapDescriptor* bitmap, uint8_t* row,
                                  int32_t rowFlags, int32_t rowIndex, int32_t rowCount,
                                  uint32_t callbackData) {
  auto* recorder = reinterpret_cast<RowRecorder*>(static_cast<uintptr_t>(callbackData));
  recorder->rows.push_back(DeliveredRow{rowIndex, rowFlags, rowCount,
                                        std::vector<uint8_t>(row, row + recorder->stride),
                                        static_cast<int32_t>(standin::callLog().size())});
  recorder->infos.push_back(fileInfo);
  recorder->bitmaps.push_back(bitmap);
  return rowIndex == recorder->stopAtRow ? recorder->stopResult : FLT_OK;
}

// A load request and the records it points to, all owned here and zeroed.
struct LoadSetup {
  LoadRequest request{};
  BitmapDescriptor bitmap{};
  ImageFileInfo info{};
  FileOptions options{};
  RawDescription raw{};
  RowRecorder recorder;
  std::string fileName;

  LoadSetup(const std::string& file, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride,
            int32_t bufferSize = 4096) {
    fileName = file;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = bitsPerPixel;
    recorder.stride = stride;
    request = testkit::loadRequestFor(fileName, &bitmap, recordRow,
                                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&recorder)), info,
                                      options, bufferSize);
    request.rawDescription = &raw;
  }
  LoadSetup(const LoadSetup&) = delete;
  LoadSetup& operator=(const LoadSetup&) = delete;

  std::vector<std::vector<uint8_t>> rowBytes() const {
    std::vector<std::vector<uint8_t>> all;
    for (const DeliveredRow& row : recorder.rows) all.push_back(row.bytes);
    return all;
  }
  std::vector<int32_t> rowFlags() const {
    std::vector<int32_t> all;
    for (const DeliveredRow& row : recorder.rows) all.push_back(row.rowFlags);
    return all;
  }
};

// Index in the call log of the first call of a service at or after `from`, or -1.
inline int32_t firstLoggedCall(standin::Service service, size_t from = 0) {
  const auto& log = standin::callLog();
  for (size_t i = from; i < log.size(); ++i) {
    if (log[i].service == service) return static_cast<int32_t>(i);
  }
  return -1;
}

inline int32_t loggedCalls(standin::Service service) {
  int32_t count = 0;
  for (const auto& record : standin::callLog()) count += record.service == service ? 1 : 0;
  return count;
}

inline std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  unsigned value = 0;
  int digits = 0;
  for (char c : text) {
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    if (nibble < 0) continue;
    value = value * 16 + static_cast<unsigned>(nibble);
    if (++digits == 2) {
      bytes.push_back(static_cast<uint8_t>(value));
      value = 0;
      digits = 0;
    }
  }
  return bytes;
}

}  // namespace loadtest
