// The exported memory services: each reports itself to the test controls,
// then asks the workers of memory.cpp.
#include "call_hooks.h"
#include "kernel_internal.h"

using namespace standin;
using namespace standin::detail;

extern "C" {

DIBKRN_API void* DIB_CALL krnMemAlloc(uint32_t bytes) {
  const CallDecision decision = beginCall(Service::MemAlloc, {bytes});
  void* block = decision.fault ? nullptr : allocateBlock(bytes);
  endCall(decision, static_cast<int32_t>(word(block)));
  return block;
}

// A release always releases; a fault only marks the log record. The log
// records KRN_OK for a block freed and 0 for a pointer that was none.
DIBKRN_API void DIB_CALL krnMemFree(void* block) {
  const CallDecision decision = beginCall(Service::MemFree, {word(block)});
  const bool known = freeBlock(block);
  if (known) forgetDescriptorsIn(block);
  endCall(decision, known ? KRN_OK : 0);
}

}  // extern "C"
