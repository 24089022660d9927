// The colour table of a paletted image and the colour masks of a deeper one,
// read from right after the info header.
#pragma once

#include <cstdint>

#include "../detect/image_header.h"
#include "../interface/records.h"

// For 8 bits per pixel or fewer fills colours (PALETTE_CAPACITY entries,
// cleared by the caller) from the file's table; above 8 bits reads and checks
// the colour masks of compression 3 and sets *layout16. Returns FLT_OK or a failure code.
int32_t readColorTable(int32_t file, const ImageHeader* header, RgbQuad* colours, int32_t* layout16);
