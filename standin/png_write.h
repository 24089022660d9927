// Writing PNG files for the hosts (the tool and the tests). The pixels decide
// the form: a palette of 1, 2, 4 or 8 bits when there are at most 256 colours,
// grey levels when every pixel is grey, else RGB, or RGBA when any pixel is
// translucent; rows are filtered and deflated on up to `threads` threads, with
// the same bytes for any number of them. In a build without zlib the writers
// answer PNG_E_UNAVAILABLE.
#pragma once

#include <cstdint>
#include <string>

#include "band_source.h"
#include "png_result.h"

namespace standin {

// Writes a bitmap of any depth in picture order (following bitmap.rowOrder);
// an icon mask makes its pixels transparent. PngChannels::Rgba writes RGBA
// whatever the pixels (as icon files want their PNG images).
enum class PngChannels { AsNeeded, Rgba };
DIBKRN_API int32_t writePng(const std::string& path, const BitmapDescriptor& bitmap,
                            std::string* error = nullptr, PngChannels channels = PngChannels::AsNeeded,
                            unsigned threads = 1);

// Writes the picture of `source` as writePng would write it whole. The rows
// are read twice at most: once to see which form they need (stopping early
// when a few rows settle it), then to write them; a picture of a few
// megabytes is read once and held.
DIBKRN_API int32_t writePngFromBands(const std::string& path, const BandSource& source,
                                     std::string* error = nullptr, unsigned threads = 1);

}  // namespace standin
