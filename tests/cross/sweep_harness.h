// The fault sweep: an operation runs once on the stand-in kernel to log its
// calls, then once more for every way each of those calls can fail. After
// every run the caller checks the result against the rules for that failure;
// the harness itself checks that nothing was left alive in the kernel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interface/dibflt.h"
#include "kernel/services.h"
#include "standin/test_controls.h"
#include "support/scratch_file.h"

namespace sweep {

using Bytes = std::vector<uint8_t>;
using standin::FaultKind;
using standin::Service;

// One way to make one call fail: the nth call of the clean run (all services
// counted together), failing outright or moving one byte fewer than asked.
struct FaultPoint {
  int32_t call = 0;  // 1-based, the call log's numbering
  Service service = Service::FileRead;
  FaultKind kind = FaultKind::Fail;
  std::vector<uint32_t> args;  // the call's arguments in the clean run
  int32_t cleanResult = 0;     // what the call returned in the clean run

  int32_t arg(size_t i) const { return i < args.size() ? static_cast<int32_t>(args[i]) : 0; }
  // FileRead and FileWrite: the byte count asked; FileSeek: offset and origin.
  int32_t count() const { return arg(2); }
  int32_t offset() const { return arg(1); }
  int32_t origin() const { return arg(2); }
  bool shortKind() const { return kind == FaultKind::Short; }
};

inline std::string describe(const FaultPoint& p) {
  std::string text = "call " + std::to_string(p.call) + " " + standin::serviceName(p.service) + "(";
  for (size_t i = 0; i < p.args.size(); ++i) text += (i ? ", " : "") + std::to_string(p.arg(i));
  text += ") -> " + std::to_string(p.cleanResult);
  text += p.shortKind() ? ", one byte short" : ", failing";
  return text;
}

// Every way each logged call can fail. Every service fails outright (a null
// block, -1 from open, seek and the bitmap services, 0 bytes from a read or
// write, 0 from a mask service or the services-table fetch); reads and writes
// of more than one byte also come up one byte short.
inline std::vector<FaultPoint> faultPointsOf(const std::vector<standin::CallRecord>& log) {
  std::vector<FaultPoint> points;
  for (size_t i = 0; i < log.size(); ++i) {
    FaultPoint point;
    point.call = static_cast<int32_t>(i + 1);
    point.service = log[i].service;
    point.args = log[i].args;
    point.cleanResult = log[i].result;
    points.push_back(point);
    const bool moves = point.service == Service::FileRead || point.service == Service::FileWrite;
    if (moves && point.count() > 1) {
      point.kind = FaultKind::Short;
      points.push_back(point);
    }
  }
  return points;
}

inline void arm(const FaultPoint& point) {
  standin::Fault fault;
  fault.anyService = true;
  fault.nth = point.call;
  fault.kind = point.kind;
  fault.value = point.shortKind() ? 1 : 0;
  standin::injectFault(fault);
}

// A failing or short flush of the kernel's file buffers: the nth flush of a run
// whose files were opened with buffers of `bufferSize` bytes (0: the default),
// which places the flushes. nth 0 arms nothing (a clean run at that size).
struct FlushPoint {
  int32_t bufferSize = 0;
  int32_t nth = 0;
  FaultKind kind = FaultKind::Fail;
  bool shortKind() const { return kind == FaultKind::Short; }
};

inline std::string describe(const FlushPoint& p) {
  return "flush " + std::to_string(p.nth) + " of buffers of " +
         (p.bufferSize > 0 ? std::to_string(p.bufferSize) + " bytes" : std::string("the default size")) +
         (p.shortKind() ? ", one byte short" : ", failing");
}

// Every flush of a clean run that made `flushes` of them, failing and one byte short.
inline std::vector<FlushPoint> flushPointsOf(int32_t bufferSize, int32_t flushes) {
  std::vector<FlushPoint> points;
  for (int32_t nth = 1; nth <= flushes; ++nth) {
    points.push_back({bufferSize, nth, FaultKind::Fail});
    points.push_back({bufferSize, nth, FaultKind::Short});
  }
  return points;
}

// Buffer sizes the flush sweeps use: the default (flushes at the close and
// where the code seeks away), and small ones that flush between most calls.
inline constexpr int32_t FLUSH_SWEEP_BUFFER_SIZES[] = {0, 16, 5};

// Which services-table slots the kernel leaves empty for a scenario.
struct Slots {
  bool applyMaskMissing = false;
  bool maskFromBitmapMissing = false;
};

inline void setSlots(const Slots& slots) {
  standin::setServiceSlotMissing(Service::ApplyMask, slots.applyMaskMissing);
  standin::setServiceSlotMissing(Service::MaskFromBitmap, slots.maskFromBitmapMissing);
}

// Runs `operation` once with `point` or `flush` armed (none for the clean run), between
// `prepare` and `release`, and checks that the kernel holds afterwards exactly
// what it held before the operation. Returns the operation's result; the
// clean run's call log goes to *log.
inline int32_t runOnce(const std::function<void()>& prepare, const std::function<int32_t()>& operation,
                       const std::function<void()>& release, const Slots& slots, const FaultPoint* point,
                       std::vector<standin::CallRecord>* log, const FlushPoint* flush = nullptr,
                       int32_t* flushes = nullptr) {
  prepare();
  const standin::LiveCounts before = standin::liveCounts();
  standin::resetControls();
  setSlots(slots);
  standin::setCallLogging(point == nullptr && (flush == nullptr || flush->nth == 0));
  if (point != nullptr) arm(*point);
  if (flush != nullptr) {
    standin::setFileBufferSize(flush->bufferSize);
    if (flush->nth > 0)
      standin::injectFlushFault({flush->nth, flush->kind, flush->shortKind() ? 1 : 0, false});
  }
  const int32_t result = operation();
  if (flushes != nullptr) *flushes = standin::flushCount();
  standin::clearFaults();
  if (log != nullptr) *log = standin::callLog();
  const standin::LiveCounts after = standin::liveCounts();
  EXPECT_EQ(after.openHandles, before.openHandles) << "a file handle was left open";
  EXPECT_EQ(after.memoryBlocks, before.memoryBlocks) << "a memory block was left allocated";
  EXPECT_EQ(after.bitmaps, before.bitmaps) << "a bitmap was left allocated";
  EXPECT_EQ(after.locks, before.locks) << "a bitmap was left locked";
  release();
  standin::resetControls();
  return result;
}

// Index (0-based) of the calls in the log that match, in order.
inline std::vector<size_t> callsWhere(const std::vector<standin::CallRecord>& log,
                                      const std::function<bool(const standin::CallRecord&)>& match) {
  std::vector<size_t> found;
  for (size_t i = 0; i < log.size(); ++i) {
    if (match(log[i])) found.push_back(i);
  }
  return found;
}

inline Bytes readFileOrEmpty(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  *exists = static_cast<bool>(in);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the sweep of one scenario exercised, printed for the record.
struct Tally {
  std::string name;
  int32_t calls = 0;
  int32_t points = 0;
  ~Tally() { std::printf("[ sweep    ] %-44s %4d calls, %4d fault points\n", name.c_str(), calls, points); }
};

}  // namespace sweep
