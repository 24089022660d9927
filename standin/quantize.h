// Internal to the stand-in kernel: colour reduction for the save side.
#pragma once

#include <cstdint>
#include <vector>

#include "../interface/records.h"

namespace standin::detail {

bool imagequantAvailable();

// Reduces `pixels` (blue-green-red-alpha words, width × height) to at most
// `colours` entries: fills `palette` and one index per pixel. False when
// libimagequant is absent or fails.
bool quantizeImage(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, int32_t colours,
                   std::vector<RgbQuad>& palette, std::vector<uint8_t>& indexes);

}  // namespace standin::detail
