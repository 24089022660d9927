// The services table: optional kernel functions the filter finds by slot.
#include <cstring>

#include "call_hooks.h"
#include "kernel_internal.h"
#include "mask_services.h"

using namespace standin;
using namespace standin::detail;

extern "C" {

DIBKRN_API int32_t DIB_CALL krnGetServiceTable(void* table) {
  const CallDecision decision = beginCall(Service::GetServiceTable, {word(table)});
  if (decision.fault) return endCall(decision, decision.value);
  if (table == nullptr) return endCall(decision, 0);
  // Value-initialised, so the slot of a service reported missing stays null.
  ServiceTable filled{};
  if (!serviceSlotMissing(Service::ApplyMask)) filled.svcApplyMask = &svcApplyMask;
  if (!serviceSlotMissing(Service::MaskFromBitmap)) filled.svcMaskFromBitmap = &svcMaskFromBitmap;
  // Overwrites the caller's table whole, null slots included, so the memory behind the pointer
  // must have room for a full ServiceTable. A null pointer has already returned 0 above.
  std::memcpy(table, &filled, sizeof(filled));
  return endCall(decision, KRN_OK);
}

}  // extern "C"
