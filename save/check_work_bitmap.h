#pragma once

#include <cstdint>

#include "../interface/formats.h"
#include "../interface/records.h"
#include "header_kind.h"
#include "write_headers.h"

// Checks what the start callback handed out before a byte of it is used: the
// work bitmap, row buffer and (for 1, 4 and 8 bits) colour table present; the
// work bitmap as large as the source, at the depth asked, with rows of the
// stored row size; every header size representable. Fills `sizes`.
// FLT_OK; FLT_E_NULL for a missing pointer; FLT_E_FORMAT for a work bitmap
// the file can't be written from.
int32_t checkWorkBitmap(const BitmapDescriptor* source, const BitmapDescriptor* workBitmap, int32_t depth,
                        HeaderKind kind, const uint8_t* rowBuffer, const ColorTableRecord* colorTable,
                        HeaderSizes* sizes);
