// Test controls: live counts, injected faults, the call log and gaps in the
// services table. One process-wide state behind one lock, so that calls from
// many threads are counted, matched and logged one at a time: the nth call is
// the nth call whichever thread makes it, and a sweep on one thread is exact.
// An unobserved call (no fault armed, no log) and the live counts need no lock:
// they are atomic counters in a stripe per thread, exact whichever threads
// change them, so that the workers of a batch do not queue up behind one
// another's calls. An unobserved small write is counted by its open file
// instead (file_handles.cpp) until the file closes.
#include <array>
#include <atomic>
#include <mutex>

#include "call_hooks.h"

namespace standin {
namespace {

struct ControlState {
  std::vector<Fault> faults;
  std::vector<CallRecord> log;
  bool logging = true;
};

ControlState g_state;
std::mutex g_stateLock;

// More stripes than a machine has cores; threads take them in turn.
constexpr size_t COUNT_STRIPES = 64;
detail::CountStripe g_stripes[COUNT_STRIPES];
std::atomic<uint32_t> g_nextStripe{0};
thread_local uint32_t t_stripe = 0;  // 1 + the calling thread's stripe; 0 until it first counts

int32_t liveCount(detail::LiveKind kind) {
  int32_t sum = 0;
  for (const detail::CountStripe& stripe : g_stripes) sum += stripe.live[static_cast<size_t>(kind)].load();
  return sum;
}

// The unobserved calls of `service` counted in the stripes.
int32_t stripedCalls(size_t service) {
  int32_t sum = 0;
  for (const detail::CountStripe& stripe : g_stripes) sum += stripe.calls[service].load();
  return sum;
}

std::array<std::atomic<bool>, static_cast<size_t>(Service::Count)> g_missingSlot{};

// The state, held for as long as the returned lock lives.
struct LockedState {
  std::lock_guard<std::mutex> hold{g_stateLock};
  ControlState& state = g_state;
};

// The file layer's flushes may come from several threads at once: kept apart.
// The count and the buffer size are atomic; the faults are behind the lock,
// looked at only while some are armed.
struct FlushState {
  std::mutex lock;
  std::vector<FlushFault> faults;
  std::atomic<bool> armed{false};  // faults is not empty; changed under the lock
  std::atomic<int32_t> flushes{0};
  std::atomic<int32_t> bufferSize{0};
};

FlushState& flushState() {
  static FlushState instance;
  return instance;
}

void clearFlushFaults(FlushState& f) {
  const std::lock_guard<std::mutex> guard(f.lock);
  f.faults.clear();
  f.armed = false;
}

void resetFlushes() {
  FlushState& f = flushState();
  clearFlushFaults(f);
  f.flushes = 0;
  f.bufferSize = 0;
}

size_t indexOf(Service service) { return static_cast<size_t>(service); }

// With g_stateLock held, so that the flag follows the state it summarises.
// Once calls are observed again, the writes counted by open files join the counters, so that fault numbers go
// on from them.
void updateUnobserved(const ControlState& s) {
  const bool unobserved = s.faults.empty() && !s.logging;
  if (!unobserved && detail::callsUnobservedFlag.value) {
    detail::moveUnobservedWritesToCounters();
    for (detail::CountStripe& stripe : g_stripes) {
      for (size_t service = 0; service < stripe.calls.size(); ++service) {
        const int32_t calls = stripe.calls[service].exchange(0);
        detail::callCounters.perService[service] += calls;
        detail::callCounters.total += calls;
      }
    }
  }
  detail::callsUnobservedFlag.value = unobserved;
}

// A fault (of a service or of the flushes) hits its nth call, and with `repeat` every later one.
template <typename AnyFault>
bool matches(const AnyFault& fault, int32_t callNumber) {
  return callNumber == fault.nth || (fault.repeat && callNumber > fault.nth);
}

}  // namespace

const char* serviceName(Service service) {
  switch (service) {
    case Service::FileOpen: return "krnFileOpen";
    case Service::FileClose: return "krnFileClose";
    case Service::FileRead: return "krnFileRead";
    case Service::FileSeek: return "krnFileSeek";
    case Service::FileWrite: return "krnFileWrite";
    case Service::MemAlloc: return "krnMemAlloc";
    case Service::MemFree: return "krnMemFree";
    case Service::BitmapInit: return "krnBitmapInit";
    case Service::BitmapAllocate: return "krnBitmapAllocate";
    case Service::BitmapCreate: return "krnBitmapCreate";
    case Service::BitmapFree: return "krnBitmapFree";
    case Service::BitmapLock: return "krnBitmapLock";
    case Service::BitmapUnlock: return "krnBitmapUnlock";
    case Service::BitmapWriteRow: return "krnBitmapWriteRow";
    case Service::BitmapReadRow: return "krnBitmapReadRow";
    case Service::BitmapSetPalette: return "krnBitmapSetPalette";
    case Service::StandardPalette: return "krnStandardPalette";
    case Service::BitmapFill: return "krnBitmapFill";
    case Service::GetServiceTable: return "krnGetServiceTable";
    case Service::ApplyMask: return "svcApplyMask";
    case Service::MaskFromBitmap: return "svcMaskFromBitmap";
    case Service::Count: break;
  }
  return "unknown";
}

LiveCounts liveCounts() {
  using detail::LiveKind;
  return LiveCounts{liveCount(LiveKind::Handles), liveCount(LiveKind::Blocks), liveCount(LiveKind::Bitmaps),
                    liveCount(LiveKind::Locks)};
}

void injectFault(const Fault& fault) {
  const LockedState locked;
  locked.state.faults.push_back(fault);
  updateUnobserved(locked.state);
}
void clearFaults() {
  {
    const LockedState locked;
    locked.state.faults.clear();
    updateUnobserved(locked.state);
  }
  clearFlushFaults(flushState());
}

void injectFlushFault(const FlushFault& fault) {
  FlushState& f = flushState();
  const std::lock_guard<std::mutex> guard(f.lock);
  f.faults.push_back(fault);
  f.armed = true;
}

int32_t flushCount() { return flushState().flushes; }

void setFileBufferSize(int32_t bytes) { flushState().bufferSize = bytes > 0 ? bytes : 0; }

void setCallLogging(bool enabled) {
  const LockedState locked;
  locked.state.logging = enabled;
  updateUnobserved(locked.state);
}
std::vector<CallRecord> callLog() { return LockedState().state.log; }
void clearCallLog() { LockedState().state.log.clear(); }
int32_t totalCalls() {
  int32_t striped = 0;
  for (size_t service = 0; service < indexOf(Service::Count); ++service) striped += stripedCalls(service);
  return detail::callCounters.total + striped + detail::pendingUnobservedWrites();
}
int32_t callCount(Service service) {
  if (service == Service::Count) return 0;
  const int32_t pending = service == Service::FileWrite ? detail::pendingUnobservedWrites() : 0;
  return detail::callCounters.perService[indexOf(service)] + stripedCalls(indexOf(service)) + pending;
}

void setServiceSlotMissing(Service slot, bool missing) {
  if (slot == Service::Count) return;
  g_missingSlot[indexOf(slot)] = missing;
}

void resetControls() {
  {
    const LockedState locked;
    ControlState& s = locked.state;
    s.faults.clear();
    s.log.clear();
    s.logging = true;
    detail::dropUnobservedWrites();
    detail::callCounters.total = 0;
    for (std::atomic<int32_t>& count : detail::callCounters.perService) count = 0;
    for (detail::CountStripe& stripe : g_stripes) {
      for (std::atomic<int32_t>& count : stripe.calls) count = 0;
    }
    updateUnobserved(s);
  }
  for (std::atomic<bool>& missing : g_missingSlot) missing = false;
  resetFlushes();
}

std::vector<CallRecord> callsOf(Service service) {
  const LockedState locked;
  std::vector<CallRecord> found;
  for (const CallRecord& record : locked.state.log) {
    if (record.service == service) found.push_back(record);
  }
  return found;
}

std::vector<Service> loggedServices() {
  const LockedState locked;
  std::vector<Service> sequence;
  sequence.reserve(locked.state.log.size());
  for (const CallRecord& record : locked.state.log) sequence.push_back(record.service);
  return sequence;
}

namespace detail {

CallCounters callCounters;
UnobservedFlag callsUnobservedFlag;

CountStripe& ownCountStripe() {
  if (t_stripe == 0) t_stripe = 1 + g_nextStripe.fetch_add(1, std::memory_order_relaxed) % COUNT_STRIPES;
  return g_stripes[t_stripe - 1];
}

CallDecision beginCall(Service service, std::initializer_list<uint32_t> args) {
  if (countedOnly(service)) return CallDecision{};
  const LockedState locked;
  ControlState& s = locked.state;
  const int32_t serviceNumber = ++callCounters.perService[indexOf(service)];
  const int32_t overallNumber = ++callCounters.total;
  CallDecision decision;
  for (const Fault& fault : s.faults) {
    const bool hit = fault.anyService ? matches(fault, overallNumber)
                                      : fault.service == service && matches(fault, serviceNumber);
    if (hit) {
      decision.fault = true;
      decision.kind = fault.kind;
      decision.value = fault.value;
      break;
    }
  }
  if (s.logging) {
    decision.logIndex = static_cast<int32_t>(s.log.size());
    s.log.push_back(CallRecord{service, std::vector<uint32_t>(args), 0, decision.fault});
  }
  return decision;
}

int32_t endCall(const CallDecision& decision, int32_t result) {
  if (decision.logIndex < 0) return result;
  const LockedState locked;
  ControlState& s = locked.state;
  if (decision.logIndex >= 0 && static_cast<size_t>(decision.logIndex) < s.log.size()) {
    s.log[static_cast<size_t>(decision.logIndex)].result = result;
  }
  return result;
}

bool serviceSlotMissing(Service slot) { return g_missingSlot[indexOf(slot)]; }

CallDecision beginFlush() {
  FlushState& f = flushState();
  const int32_t flushNumber = ++f.flushes;
  CallDecision decision;
  if (!f.armed) return decision;
  const std::lock_guard<std::mutex> guard(f.lock);
  for (const FlushFault& fault : f.faults) {
    if (matches(fault, flushNumber)) {
      decision.fault = true;
      decision.kind = fault.kind;
      decision.value = fault.value;
      break;
    }
  }
  return decision;
}

int32_t fileBufferSize() { return flushState().bufferSize; }

}  // namespace detail
}  // namespace standin
