// PNG files for the hosts (the tool and the tests): read into a 32-bit
// blue-green-red-alpha bitmap, and write any bitmap, through libpng. In a
// build without libpng both answer PNG_E_UNAVAILABLE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "../kernel/services.h"

namespace standin {

enum : int32_t {
  PNG_OK = 1,
  PNG_E_MEMORY = -1,       // the image is too large for a bitmap, or memory ran out
  PNG_E_FORMAT = -9,       // not a PNG, or a damaged one
  PNG_E_OPEN_READ = -10,   // the file can't be opened for reading
  PNG_E_OPEN_WRITE = -14,  // the file can't be written
  PNG_E_UNAVAILABLE = -1001,
};

DIBKRN_API bool pngAvailable();

// Reads `path` into `bitmap`, which it sets up with makeBitmap: 32 bits per
// pixel, blue, green, red, alpha; rowOrder 1 (storage row 0 is the top row).
// Images above `maxPixels` pixels are refused with PNG_E_MEMORY before any
// pixel memory is taken. On failure `bitmap` holds nothing; `error` says why.
DIBKRN_API int32_t readPng(const std::string& path, BitmapDescriptor& bitmap, std::string* error = nullptr,
                           uint64_t maxPixels = uint64_t{1} << 28);

// As readPng, from a stream open for reading at the PNG's first byte, which
// the caller closes; `name` says where it came from in messages.
DIBKRN_API int32_t readPngStream(std::FILE* file, const std::string& name, BitmapDescriptor& bitmap,
                                 std::string* error = nullptr, uint64_t maxPixels = uint64_t{1} << 28);

// As readPng, from `size` bytes of a PNG held in memory (an icon's PNG-stored
// image); `name` says where they came from in messages.
DIBKRN_API int32_t readPngBytes(const uint8_t* bytes, size_t size, const std::string& name,
                                BitmapDescriptor& bitmap, std::string* error = nullptr,
                                uint64_t maxPixels = uint64_t{1} << 28);

// Writes a bitmap of any depth (through its palette for 1 to 8 bits) as an
// 8-bit PNG in picture order (following bitmap.rowOrder): RGBA when any pixel
// is transparent (alpha below 255 on 32 bits, or marked by an icon mask), RGB otherwise.
DIBKRN_API int32_t writePng(const std::string& path, const BitmapDescriptor& bitmap,
                            std::string* error = nullptr);

}  // namespace standin
