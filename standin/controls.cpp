// Test controls: live counts, injected faults, the call log and gaps in the
// services table. One process-wide state behind one lock, so that calls from
// many threads are counted, matched and logged one at a time: the nth call is
// the nth call whichever thread makes it, and a sweep on one thread is exact.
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

ControlState g_state;
std::mutex g_stateLock;

// The state, held for as long as the returned lock lives.
struct LockedState {
  std::lock_guard<std::mutex> hold{g_stateLock};
  ControlState& state = g_state;
};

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

LiveCounts liveCounts() { return LockedState().state.live; }

void injectFault(const Fault& fault) { LockedState().state.faults.push_back(fault); }
void clearFaults() { LockedState().state.faults.clear(); }

void setCallLogging(bool enabled) { LockedState().state.logging = enabled; }
std::vector<CallRecord> callLog() { return LockedState().state.log; }
void clearCallLog() { LockedState().state.log.clear(); }
int32_t totalCalls() { return LockedState().state.total; }
int32_t callCount(Service service) {
  if (service == Service::Count) return 0;
  return LockedState().state.perService[indexOf(service)];
}

void setServiceSlotMissing(Service slot, bool missing) {
  if (slot == Service::Count) return;
  LockedState().state.missingSlot[indexOf(slot)] = missing;
}

void resetControls() {
  const LockedState locked;
  ControlState& s = locked.state;
  s.faults.clear();
  s.log.clear();
  s.logging = true;
  s.total = 0;
  s.perService.fill(0);
  s.missingSlot.fill(false);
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

CallDecision beginCall(Service service, std::initializer_list<uint32_t> args) {
  const LockedState locked;
  ControlState& s = locked.state;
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
  if (decision.logIndex < 0) return result;
  const LockedState locked;
  ControlState& s = locked.state;
  if (decision.logIndex >= 0 && static_cast<size_t>(decision.logIndex) < s.log.size()) {
    s.log[static_cast<size_t>(decision.logIndex)].result = result;
  }
  return result;
}

void countHandle(int32_t delta) { LockedState().state.live.openHandles += delta; }
void countBlock(int32_t delta) { LockedState().state.live.memoryBlocks += delta; }
void countBitmap(int32_t delta) { LockedState().state.live.bitmaps += delta; }
void countLock(int32_t delta) { LockedState().state.live.locks += delta; }

bool serviceSlotMissing(Service slot) { return LockedState().state.missingSlot[indexOf(slot)]; }

}  // namespace detail
}  // namespace standin
