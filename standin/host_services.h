// Services of the stand-in kernel for hosts written in C: what a host needs of
// its kernel beyond the services the filter imports. The filter calls none of
// them, so they have no ordinal; hosts link them by name.
#pragma once

#include "../kernel/services.h"

#if defined(__cplusplus)
extern "C" {
#endif

// Copies up to `capacity` entries of the palette kept with `bitmap` (the one a
// load set with krnBitmapSetPalette) into `colours`. Answers the number of
// entries the bitmap keeps (0 for none), or -1 for a null bitmap, a bitmap
// the kernel never set up, or a negative capacity.
DIBKRN_API int32_t DIB_CALL krnBitmapGetPalette(const BitmapDescriptor* bitmap, RgbQuad* colours,
                                                int32_t capacity);

#if defined(__cplusplus)
}
#endif
