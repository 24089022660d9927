// The services the stand-in offers hosts written in C (host_services.h), apart
// from the host-side C++ helpers of host_bitmaps.cpp.
#include "host_services.h"

#include <algorithm>
#include <cstring>

#include "kernel_internal.h"

using standin::detail::BitmapState;
using standin::detail::KRN_FAILED;
using standin::detail::readBitmapState;

extern "C" DIBKRN_API int32_t DIB_CALL krnBitmapGetPalette(const BitmapDescriptor* bitmap, RgbQuad* colours,
                                                           int32_t capacity) {
  BitmapState state;
  if (bitmap == nullptr || capacity < 0 || !readBitmapState(bitmap, state)) return KRN_FAILED;
  if (state.palette == nullptr) return 0;
  const int32_t copied = std::min(capacity, state.paletteCount);
  if (copied > 0 && colours != nullptr) {
    std::memcpy(colours, state.palette, static_cast<size_t>(copied) * sizeof(RgbQuad));
  }
  return state.paletteCount;
}
