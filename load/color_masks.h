// The colour-mask sets the loader accepts for 16 and 32-bit pixels.
#pragma once

#include <cstdint>

inline constexpr int32_t MASKS_NOT_ACCEPTED = -1;

// The 16-bit layout (LAYOUT_555 or LAYOUT_565) that a red, green and blue mask
// set describes at a depth, or MASKS_NOT_ACCEPTED for any other set.
int32_t layoutForColorMasks(int32_t bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue);
