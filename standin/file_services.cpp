// The exported file services: each reports itself to the test controls, then
// asks the buffered workers of files.cpp.
#include "call_hooks.h"
#include "kernel_internal.h"
#include "open_files.h"

using namespace standin;
using namespace standin::detail;

extern "C" {

DIBKRN_API int32_t DIB_CALL krnFileOpen(const char* name, int32_t flags, int32_t permission) {
  const CallDecision decision = beginCall(Service::FileOpen, {word(name), word(flags), word(permission)});
  if (decision.fault) {
    return endCall(decision, decision.value != 0 ? decision.value : FILE_INVALID_HANDLE);
  }
  return endCall(decision, openFile(name, flags, permission));
}

// A release always releases; a fault only changes the result.
DIBKRN_API int32_t DIB_CALL krnFileClose(int32_t handle) {
  const CallDecision decision = beginCall(Service::FileClose, {word(handle)});
  const bool closed = closeFile(handle);
  if (decision.fault) return endCall(decision, decision.value != 0 ? decision.value : KRN_FAILED);
  return endCall(decision, closed ? KRN_OK : KRN_FAILED);
}

DIBKRN_API int32_t DIB_CALL krnFileRead(int32_t handle, void* buffer, int32_t count) {
  const CallDecision decision = beginCall(Service::FileRead, {word(handle), word(buffer), word(count)});
  if (decision.fault && decision.kind == FaultKind::Short) {
    return endCall(decision, readFile(handle, buffer, shortenedCount(decision, count)));
  }
  if (decision.fault) return endCall(decision, decision.value);
  return endCall(decision, readFile(handle, buffer, count));
}

DIBKRN_API int32_t DIB_CALL krnFileSeek(int32_t handle, int32_t offset, int32_t origin) {
  const CallDecision decision = beginCall(Service::FileSeek, {word(handle), word(offset), word(origin)});
  if (decision.fault) return endCall(decision, decision.value != 0 ? decision.value : KRN_FAILED);
  return endCall(decision, seekFile(handle, offset, origin));
}

DIBKRN_API int32_t DIB_CALL krnFileWrite(int32_t handle, const void* buffer, int32_t count) {
  // No fault and no log to keep: a small write that fits the buffer needs no more than this.
  if (callsUnobserved()) {
    OpenFile* const file = fileOf(handle);
    if (file != nullptr && buffer != nullptr && count > 0 &&
        gather(*file, static_cast<const uint8_t*>(buffer), static_cast<uint32_t>(count))) {
      file->unobservedWrites.store(file->unobservedWrites.load(std::memory_order_relaxed) + 1,
                                   std::memory_order_relaxed);
      return count;
    }
    countUnobservedCall(Service::FileWrite);
    return writeFile(handle, buffer, count);
  }
  const CallDecision decision = beginCall(Service::FileWrite, {word(handle), word(buffer), word(count)});
  if (decision.fault && decision.kind == FaultKind::Short && count > 0) {
    const int32_t allowed = shortenedCount(decision, count);
    return endCall(decision, allowed == 0 ? 0 : writeFile(handle, buffer, allowed));
  }
  if (decision.fault) {
    // A failed end-of-file write must not look like the 0 of success.
    const int32_t natural = count == 0 ? KRN_FAILED : 0;
    return endCall(decision, decision.value != 0 ? decision.value : natural);
  }
  return endCall(decision, writeFile(handle, buffer, count));
}

}  // extern "C"
