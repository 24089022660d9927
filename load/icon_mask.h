// The AND mask of an icon or cursor image, read after its colour rows and
// handed to the kernel's mask service as a temporary 1-bit bitmap.
#pragma once

#include <cstdint>

#include "../interface/records.h"
#include "read_buffer.h"

// Reads one mask row per row of the target through the load's read buffer and
// applies the mask to target with svcApplyMask; returns the service's result.
int32_t applyIconMask(LoadRequest* request, int32_t file, BitmapDescriptor* target, ReadBuffer* buffer);
