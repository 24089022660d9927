// Internal to the stand-in kernel: the row placements that a full-size load
// spends its time in, with vector instructions and non-temporal stores, for
// targets larger than the caches (their rows go straight to memory instead of
// first pulling the target's lines into the cache). Each returns false when
// the processor lacks the instructions; the caller then places the row itself.
#pragma once

#include <cstdint>

namespace standin::detail {

// Targets of at least this many bytes of storage are written around the caches.
inline constexpr uint64_t STREAMED_TARGET_BYTES = uint64_t{8} << 20;

// 24-bit blue, green, red pixels as opaque 32-bit ones.
bool streamBgrToBgra(const uint8_t* in, uint8_t* out, int32_t width);
// 32-bit pixels with their fourth byte made opaque.
bool streamBgrxToBgra(const uint8_t* in, uint8_t* out, int32_t width);
// 16-bit 5-5-5 pixels widened to opaque 32-bit ones (bit 15 ignored).
bool streamFiveFiveFiveToBgra(const uint8_t* in, uint8_t* out, int32_t width);
// 1, 2, 4 or 8-bit indexes through a lookup of 32-bit colours; at 1, 2 and 4
// bits only into a row that starts on a 16-byte boundary (false otherwise).
bool streamIndexedToBgra(const uint8_t* in, uint8_t* out, int32_t width, int32_t bits,
                         const uint32_t (&lookup)[256]);

}  // namespace standin::detail
