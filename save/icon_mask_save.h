#pragma once

#include <cstdint>

#include "../interface/records.h"
#include "../kernel/services.h"

// The 1-bit mask of an icon or cursor image, made from the source bitmap by
// the kernel's mask service `maskFromBitmap` (svcMaskFromBitmap of the save's
// services table) when there is one, else a plain mask that keeps every pixel
// drawn. White (1) marks a drawn pixel. Returned locked, or null when it can't
// be made (nothing is then left allocated).
BitmapDescriptor* createIconMask(const BitmapDescriptor* source, MaskFromBitmapService maskFromBitmap);

// Writes the mask rows `first`, `first + step`, ... up to `end` (exclusive),
// each read into `rowBuffer` and inverted, since the file marks a drawn pixel
// with 0. FLT_OK, or FLT_E_WRITE at the first short write.
int32_t writeMaskRows(int32_t file, BitmapDescriptor* mask, uint8_t* rowBuffer, int32_t first, int32_t end,
                      int32_t step);

// Unlocks and frees the mask and its descriptor; null is ignored.
void releaseIconMask(BitmapDescriptor* mask);
