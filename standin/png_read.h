// Reading PNG files for the hosts (the tool and the tests) into a 32-bit
// blue-green-red-alpha bitmap, or a 24-bit blue-green-red one for a picture that
// cannot be transparent, through libpng. In a build without libpng the readers
// answer PNG_E_UNAVAILABLE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "png_result.h"

namespace standin {

// The bitmap a PNG is read into.
enum class PngPixels {
  Bgra32,           // always 32 bits, blue, green, red, alpha
  Bgr24WhenOpaque,  // 24 bits, blue, green, red, when the PNG has no alpha channel and no
                    // transparent colour (tRNS), so cannot be transparent; else as Bgra32
};

// Reads `path` into `bitmap`, which it sets up with makeBitmap: 32 bits per
// pixel, blue, green, red, alpha (or 24 bits, as `pixels` says); rowOrder 1
// (storage row 0 is the top row).
// Images above `maxPixels` pixels are refused with PNG_E_MEMORY before any
// pixel memory is taken. On failure `bitmap` holds nothing; `error` says why.
DIBKRN_API int32_t readPng(const std::string& path, BitmapDescriptor& bitmap, std::string* error = nullptr,
                           uint64_t maxPixels = uint64_t{1} << 28, PngPixels pixels = PngPixels::Bgra32);

// As readPng, from a stream open for reading at the PNG's first byte and not
// yet used, which it closes; `name` says where it came from in messages.
DIBKRN_API int32_t readPngStream(std::FILE* file, const std::string& name, BitmapDescriptor& bitmap,
                                 std::string* error = nullptr, uint64_t maxPixels = uint64_t{1} << 28,
                                 PngPixels pixels = PngPixels::Bgra32);

// As readPng, from `size` bytes of a PNG held in memory (an icon's PNG-stored
// image); `name` says where they came from in messages.
DIBKRN_API int32_t readPngBytes(const uint8_t* bytes, size_t size, const std::string& name,
                                BitmapDescriptor& bitmap, std::string* error = nullptr,
                                uint64_t maxPixels = uint64_t{1} << 28, PngPixels pixels = PngPixels::Bgra32);

}  // namespace standin
