// The two optional services of the services table, exported so that hosts can
// call them directly as well.
#pragma once

#include "../kernel/services.h"

extern "C" {
// Makes the pixels of `target` that `mask` marks (bit 1, the AND-mask
// convention of icon files) transparent. Mode 6; the second argument is 0.
DIBKRN_API int32_t DIB_CALL svcApplyMask(BitmapDescriptor* target, int32_t reserved, BitmapDescriptor* mask,
                                         int32_t mode);
// Sets up `mask` (an uninitialised descriptor of `descriptorSize` bytes) as a
// 1-bit bitmap of the source's size and row order: 1 (white) where the
// source's alpha is 128 or more, 0 (black) where it is below.
DIBKRN_API int32_t DIB_CALL svcMaskFromBitmap(BitmapDescriptor* source, BitmapDescriptor* mask,
                                              int32_t descriptorSize);
}
