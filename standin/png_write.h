// Writing PNG files for the hosts (the tool and the tests), through libpng.
// In a build without libpng the writer answers PNG_E_UNAVAILABLE.
#pragma once

#include <string>

#include "png_result.h"

namespace standin {

// Writes a bitmap of any depth (through its palette for 1 to 8 bits) as an
// 8-bit PNG in picture order (following bitmap.rowOrder): RGBA when any pixel
// is transparent (alpha below 255 on 32 bits, or marked by an icon mask), RGB otherwise.
// PngChannels::Rgba writes RGBA whatever the pixels (as icon files want their PNG images).
enum class PngChannels { AsNeeded, Rgba };
DIBKRN_API int32_t writePng(const std::string& path, const BitmapDescriptor& bitmap,
                            std::string* error = nullptr, PngChannels channels = PngChannels::AsNeeded);

}  // namespace standin
