// Test controls: live counts, injected faults, the call log and gaps in the
// services table. One process-wide state; the kernel is single-threaded.
#include <array>
#include <mutex>

#include "call_hooks.h"

namespace standin {
namespace {

struct ControlState {
  LiveCounts live;
  std::vector<Fault> faults;
  std::vector<CallRecord> log;
  bool logging = true;
  int32_t total = 0;
  std::array<int32_t, static_cast<size_t>(Service::Count)> perService{};
  std::array<bool, static_cast<size_t>(Service::Count)> missingSlot{};
};

ControlState& state() {
  static ControlState instance;
  return instance;
}

// The file layer's flushes may come from several threads at once: kept apart, under a lock.
struct FlushState {
  std::mutex lock;
  std::vector<FlushFault> faults;
  int32_t flushes = 0;
  int32_t bufferSize = 0;
};

FlushState& flushState() {
  static FlushState instance;
  return instance;
}

void resetFlushes() {
  FlushState& f = flushState();
  const std::lock_guard<std::mutex> guard(f.lock);
  f.faults.clear();
  f.flushes = 0;
  f.bufferSize = 0;
}

size_t indexOf(Service service) { return static_cast<size_t>(service); }

bool matches(const Fault& fault, int32_t callNumber) {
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

LiveCounts liveCounts() { return state().live; }

void injectFault(const Fault& fault) { state().faults.push_back(fault); }
void clearFaults() {
  state().faults.clear();
  FlushState& f = flushState();
  const std::lock_guard<std::mutex> guard(f.lock);
  f.faults.clear();
}

void injectFlushFault(const FlushFault& fault) {
  FlushState& f = flushState();
  const std::lock_guard<std::mutex> guard(f.lock);
  f.faults.push_back(fault);
}

int32_t flushCount() {
  FlushState& f = flushState();
  const std::lock_guard<std::mutex> guard(f.lock);
  return f.flushes;
}

void setFileBufferSize(int32_t bytes) {
  FlushState& f = flushState();
  const std::lock_guard<std::mutex> guard(f.lock);
  f.bufferSize = bytes > 0 ? bytes : 0;
}

void setCallLogging(bool enabled) { state().logging = enabled; }
const std::vector<CallRecord>& callLog() { return state().log; }
void clearCallLog() { state().log.clear(); }
int32_t totalCalls() { return state().total; }
int32_t callCount(Service service) {
  if (service == Service::Count) return 0;
  return state().perService[indexOf(service)];
}

void setServiceSlotMissing(Service slot, bool missing) {
  if (slot == Service::Count) return;
  state().missingSlot[indexOf(slot)] = missing;
}

void resetControls() {
  ControlState& s = state();
  s.faults.clear();
  s.log.clear();
  s.logging = true;
  s.total = 0;
  s.perService.fill(0);
  s.missingSlot.fill(false);
  resetFlushes();
}

std::vector<CallRecord> callsOf(Service service) {
  std::vector<CallRecord> found;
  for (const CallRecord& record : state().log) {
    if (record.service == service) found.push_back(record);
  }
  return found;
}

std::vector<Service> loggedServices() {
  std::vector<Service> sequence;
  sequence.reserve(state().log.size());
  for (const CallRecord& record : state().log) sequence.push_back(record.service);
  return sequence;
}

namespace detail {

CallDecision beginCall(Service service, std::initializer_list<uint32_t> args) {
  ControlState& s = state();
  const int32_t serviceNumber = ++s.perService[indexOf(service)];
  const int32_t overallNumber = ++s.total;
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
  ControlState& s = state();
  if (decision.logIndex >= 0 && static_cast<size_t>(decision.logIndex) < s.log.size()) {
    s.log[static_cast<size_t>(decision.logIndex)].result = result;
  }
  return result;
}

void countHandle(int32_t delta) { state().live.openHandles += delta; }
void countBlock(int32_t delta) { state().live.memoryBlocks += delta; }
void countBitmap(int32_t delta) { state().live.bitmaps += delta; }
void countLock(int32_t delta) { state().live.locks += delta; }

bool serviceSlotMissing(Service slot) { return state().missingSlot[indexOf(slot)]; }

CallDecision beginFlush() {
  FlushState& f = flushState();
  const std::lock_guard<std::mutex> guard(f.lock);
  const int32_t flushNumber = ++f.flushes;
  CallDecision decision;
  for (const FlushFault& fault : f.faults) {
    if (flushNumber == fault.nth || (fault.repeat && flushNumber > fault.nth)) {
      decision.fault = true;
      decision.kind = fault.kind;
      decision.value = fault.value;
      break;
    }
  }
  return decision;
}

int32_t fileBufferSize() {
  FlushState& f = flushState();
  const std::lock_guard<std::mutex> guard(f.lock);
  return f.bufferSize;
}

}  // namespace detail
}  // namespace standin
