// Raw pixel data that the caller describes completely: no header, rows laid
// out like those of a bitmap file, or a run-length stream.
#pragma once

#include <cstdint>

#include "../interface/records.h"

// Loads raw data of the given dimensions and depth (formats 156 to 159).
int32_t loadRaw(LoadRequest* request, int32_t width, int32_t height, int32_t bitsPerPixel);
