// The AND mask of an icon or cursor image, read after its colour rows and
// handed to the kernel's mask service as a temporary 1-bit bitmap.
#pragma once

#include <cstdint>

#include "../detect/image_header.h"
#include "../interface/records.h"
#include "../kernel/services.h"
#include "read_buffer.h"

// Whether an AND mask follows an image's colour rows.
enum class IconMask : int32_t {
  None,       // a plain bitmap or raw data
  Stored,     // an icon or cursor image: the mask rows follow its last colour row
  NotStored,  // a 32-bit icon or cursor image whose entry has no room for mask rows
};

// The mask of an image: a 32-bit image whose directory entry counts no more
// bytes than its header and colour rows leave the mask out (resource
// compilers store them so); every other icon or cursor image stores it.
IconMask iconMaskOf(const ImageHeader& header);

// Reads one mask row per row of the target through the load's read buffer (or,
// for IconMask::NotStored, takes every bit as clear and reads nothing) and
// applies the mask to target with the kernel's `applyMask` (svcApplyMask of the
// services table this load fetched); returns the service's result, or
// FLT_E_NULL when the kernel has no such service.
int32_t applyIconMask(ApplyMaskService applyMask, IconMask mask, int32_t file, BitmapDescriptor* target,
                      ReadBuffer* buffer);
