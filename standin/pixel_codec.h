// Internal to the stand-in kernel: reading and writing single pixels of the
// stored layouts (1, 2, 4, 8-bit indexes; 16-bit 5-5-5; 24 and 32-bit
// blue-green-red(-x)), as blue-green-red-alpha words.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernel_internal.h"

namespace standin::detail {

// Alpha of an opaque pixel, as its fourth byte and in place in a word.
inline constexpr uint8_t OPAQUE_ALPHA_BYTE = 0xFF;
inline constexpr uint32_t OPAQUE_ALPHA = uint32_t{OPAQUE_ALPHA_BYTE} << 24;

inline void store32(uint8_t* out, uint32_t value) { std::memcpy(out, &value, 4); }
inline void store24(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
}
inline uint32_t load24(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16;
}
inline uint32_t load32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

// A 5-bit channel v widened to 8 bits as round(v * 255 / 31).
inline constexpr uint8_t FIVE_TO_EIGHT_BITS[32] = {0,   8,   16,  25,  33,  41,  49,  58,  66,  74,  82,
                                                   90,  99,  107, 115, 123, 132, 140, 148, 156, 165, 173,
                                                   181, 189, 197, 206, 214, 222, 230, 239, 247, 255};
static_assert(FIVE_TO_EIGHT_BITS[1] == (1 * 255 + 15) / 31 && FIVE_TO_EIGHT_BITS[16] == (16 * 255 + 15) / 31);

inline uint32_t expand555(uint32_t word) {
  const uint32_t red = FIVE_TO_EIGHT_BITS[(word >> 10) & 0x1F];
  const uint32_t green = FIVE_TO_EIGHT_BITS[(word >> 5) & 0x1F];
  const uint32_t blue = FIVE_TO_EIGHT_BITS[word & 0x1F];
  return (red << 16) | (green << 8) | blue | OPAQUE_ALPHA;
}
// A 16-bit pixel's little-endian word.
inline uint32_t load16(const uint8_t* at) { return uint32_t{at[0]} | uint32_t{at[1]} << 8; }
// A colour narrowed to a 5-5-5 pixel: each channel keeps its top five bits, bit 15 stays clear.
inline void store555(uint8_t* out, uint32_t bgra) {
  const uint32_t blue = bgra & 0xFF;
  const uint32_t green = (bgra >> 8) & 0xFF;
  const uint32_t red = (bgra >> 16) & 0xFF;
  const uint32_t word = (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3);
  out[0] = static_cast<uint8_t>(word);
  out[1] = static_cast<uint8_t>(word >> 8);
}

// Colours of a bitmap's palette as words; indexes past the palette are opaque black.
inline void buildLookup(const BitmapState& state, uint32_t (&lookup)[256], int32_t entries = 256) {
  for (int32_t i = 0; i < entries; ++i) {
    uint32_t value = OPAQUE_ALPHA;
    if (state.palette != nullptr && i < state.paletteCount) {
      const RgbQuad& entry = state.palette[i];
      value |= uint32_t{entry.red} << 16 | uint32_t{entry.green} << 8 | entry.blue;
    }
    lookup[i] = value;
  }
}

// Index of pixel x of a 1, 2, 4 or 8-bit row; the leftmost pixel is in the high bits.
inline uint32_t indexAt(const uint8_t* row, int32_t x, int32_t bits) {
  switch (bits) {
    case 1: return (uint32_t{row[x >> 3]} >> (7 - (x & 7))) & 1u;
    case 2: return (uint32_t{row[x >> 2]} >> (6 - 2 * (x & 3))) & 3u;
    case 4: return (uint32_t{row[x >> 1]} >> ((x & 1) ? 0 : 4)) & 15u;
    default: return row[x];
  }
}

inline void putIndex(uint8_t* row, int32_t x, int32_t bits, uint32_t index) {
  if (bits == 8) {
    row[x] = static_cast<uint8_t>(index);
    return;
  }
  const int32_t perByte = 8 / bits;
  const int32_t shift = (perByte - 1 - x % perByte) * bits;
  const uint32_t keep = ~(((1u << bits) - 1) << shift) & 0xFFu;
  uint8_t& byte = row[x / perByte];
  byte = static_cast<uint8_t>((byte & keep) | ((index & ((1u << bits) - 1)) << shift));
}

// Any pixel of a row as a word; 24-bit and 16-bit pixels are opaque, 32-bit ones keep their fourth byte.
inline uint32_t colourAt(const uint8_t* row, int32_t x, int32_t bits, const uint32_t (&lookup)[256]) {
  switch (bits) {
    case 16: return expand555(load16(row + 2 * x));
    case 24: return load24(row + 3 * x) | OPAQUE_ALPHA;
    case 32: return load32(row + 4 * x);
    default: return lookup[indexAt(row, x, bits)];
  }
}

// The palette entry nearest to a colour, among the first `count`.
inline uint32_t nearestEntry(const RgbQuad* palette, int32_t count, uint32_t bgra) {
  uint32_t best = 0;
  int32_t bestDistance = 1 << 30;
  const int32_t blue = static_cast<int32_t>(bgra & 0xFF);
  const int32_t green = static_cast<int32_t>((bgra >> 8) & 0xFF);
  const int32_t red = static_cast<int32_t>((bgra >> 16) & 0xFF);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t db = palette[i].blue - blue;
    const int32_t dg = palette[i].green - green;
    const int32_t dr = palette[i].red - red;
    const int32_t distance = db * db + dg * dg + dr * dr;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<uint32_t>(i);
      if (distance == 0) break;
    }
  }
  return best;
}

// The index a `bits`-deep bitmap stores for a colour: the nearest of the palette entries it can
// index or, without a palette, of its depth's standard palette (index 0 where there is none).
inline uint32_t nearestIndex(const BitmapState& state, int32_t bits, uint32_t bgra) {
  RgbQuad standard[256];
  const RgbQuad* palette = state.palette;
  int32_t count = std::min(state.paletteCount, 1 << bits);
  if (palette == nullptr || count == 0) {
    count = standardPalette(standard, bits) == KRN_OK ? 1 << bits : 0;
    palette = standard;
  }
  return nearestEntry(palette, count, bgra);
}

}  // namespace standin::detail
