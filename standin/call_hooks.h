// Internal to the stand-in kernel: how each exported service reports itself
// to the test controls (counting, fault matching, the call log).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "test_controls.h"

namespace standin::detail {

// What the test controls decided for one call.
struct CallDecision {
  bool fault = false;
  FaultKind kind = FaultKind::Fail;
  int32_t value = 0;
  int32_t logIndex = -1;  // -1 when the call is not logged
};

// The calls numbered while observed (under the controls' lock), which faults are matched against.
struct CallCounters {
  std::atomic<int32_t> total{0};
  std::array<std::atomic<int32_t>, static_cast<size_t>(Service::Count)> perService{};
};
extern CallCounters callCounters;

// Whether calls are unobserved (no fault armed and no logging); changed under the controls' lock.
// Read on every call, so it has a cache line of its own.
struct alignas(64) UnobservedFlag {
  std::atomic<bool> value{false};
};
extern UnobservedFlag callsUnobservedFlag;

// The live counts, by kind.
enum class LiveKind : uint8_t { Handles, Blocks, Bitmaps, Locks, Count };

// Unobserved calls and live counts, split into stripes of their own cache
// lines: each thread counts in its own stripe, so that the workers of a batch
// do not pass one counter's line from core to core on every call. A count is
// the sum over the stripes; every change is atomic, so sums are exact.
struct alignas(64) CountStripe {
  std::array<std::atomic<int32_t>, static_cast<size_t>(Service::Count)> calls{};
  std::array<std::atomic<int32_t>, static_cast<size_t>(LiveKind::Count)> live{};
};
CountStripe& ownCountStripe();

// True when calls are unobserved (no fault is armed and no log is kept): a call then needs nothing but
// counting.
inline bool callsUnobserved() { return callsUnobservedFlag.value.load(std::memory_order_relaxed); }

// Counts one unobserved call, without the controls' lock.
inline void countUnobservedCall(Service service) {
  ownCountStripe().calls[static_cast<size_t>(service)].fetch_add(1, std::memory_order_relaxed);
}

// The unobserved small writes are counted by their open file (file_handles.cpp) and join
// callCounters when the file closes. Both take the handle table's lock, so a
// caller must not hold it; the controls' lock may be held.
int32_t pendingUnobservedWrites();      // counted by files still open
void moveUnobservedWritesToCounters();  // added to callCounters, so that numbering goes on from them
void dropUnobservedWrites();            // forgotten, at a reset

// Counts the call and answers true when nothing else is to be done for it, with
// no lock, as beginCall does first. False: beginCall goes on under the lock.
inline bool countedOnly(Service service) {
  if (!callsUnobserved()) return false;
  countUnobservedCall(service);
  return true;
}

// Counts the call, matches it against the injected faults and opens its log record.
CallDecision beginCall(Service service, std::initializer_list<uint32_t> args);
// Closes the log record with the result and hands the result back.
int32_t endCall(const CallDecision& decision, int32_t result);

inline uint32_t word(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
inline uint32_t word(int32_t value) { return static_cast<uint32_t>(value); }
inline uint32_t word(uint32_t value) { return value; }

// Bytes a Short fault lets through of `count` asked.
inline int32_t shortenedCount(const CallDecision& decision, int32_t count) {
  const int32_t fewer = decision.value > 0 ? decision.value : 1;
  return count > fewer ? count - fewer : 0;
}

// The live counts, changed by the service files.
inline void countLive(LiveKind kind, int32_t delta) {
  ownCountStripe().live[static_cast<size_t>(kind)].fetch_add(delta, std::memory_order_relaxed);
}
inline void countHandle(int32_t delta) { countLive(LiveKind::Handles, delta); }
inline void countBlock(int32_t delta) { countLive(LiveKind::Blocks, delta); }
inline void countBitmap(int32_t delta) { countLive(LiveKind::Bitmaps, delta); }
inline void countLock(int32_t delta) { countLive(LiveKind::Locks, delta); }

bool serviceSlotMissing(Service slot);

// Counts one flush of the file layer and matches it against the flush faults (never logged).
CallDecision beginFlush();
// The buffer size set for files opened from now on; 0 for the default.
int32_t fileBufferSize();

}  // namespace standin::detail
