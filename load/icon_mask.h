// The AND mask of an icon or cursor image, read after its colour rows and
// handed to the kernel's mask service as a temporary 1-bit bitmap.
#pragma once

#include <cstdint>

#include "../interface/records.h"
#include "../kernel/services.h"
#include "read_buffer.h"

// Reads one mask row per row of the target through the load's read buffer and
// applies the mask to target with the kernel's `applyMask` (svcApplyMask of the
// services table this load fetched); returns the service's result, or
// FLT_E_NULL when the kernel has no such service.
int32_t applyIconMask(ApplyMaskService applyMask, int32_t file, BitmapDescriptor* target, ReadBuffer* buffer);
