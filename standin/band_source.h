// A picture that the host reads band by band (through band loads of the
// filter), so that neither a PNG write nor a save through the filter holds it whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "../kernel/services.h"

namespace standin {

struct BandSource {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;  // of the rows read: 1, 2, 4, 8, 16 (5-5-5), 24 or 32
  // Fills `band`, a bitmap of `width` x `count` at `bitsPerPixel` made by the
  // reader's caller, with picture rows [top, top + count) in its storage order
  // (and its palette, for 1 to 8 bits). 1, or a failure code that ends the
  // work; a message may go to `error`.
  int32_t (*readBand)(void* context, int32_t top, int32_t count, BitmapDescriptor& band,
                      std::string& error) = nullptr;
  void* context = nullptr;
  // Rows read at a time; 0: bands of a few megabytes, or the whole picture when it is no larger.
  int32_t bandRows = 0;
};

// Bands of about this many bytes are read at a time; a picture of at most
// BAND_HELD_BYTES is read in one band.
inline constexpr uint64_t BAND_BYTES = uint64_t{4} << 20;
inline constexpr uint64_t BAND_HELD_BYTES = uint64_t{16} << 20;

// The rows of each band read from `source`, whose rows are `rowBytes` long.
inline int32_t bandRowsOf(const BandSource& source, uint32_t rowBytes) {
  if (source.bandRows > 0) return std::min(source.bandRows, source.height);
  if (rowBytes == 0 || uint64_t{rowBytes} * static_cast<uint64_t>(source.height) <= BAND_HELD_BYTES)
    return source.height;
  return static_cast<int32_t>(
      std::clamp<uint64_t>(BAND_BYTES / rowBytes, 1, static_cast<uint64_t>(source.height)));
}

}  // namespace standin
