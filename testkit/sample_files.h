// Sample files built in code: one of each variant the filter reads, small
// enough that a fault sweep of every call stays quick. The fault sweep runs on
// them, and the fuzzers start from them.
#pragma once

#include <cstdint>
#include <vector>

#include "bmp_builder.h"
#include "icon_builder.h"

namespace samples {

using Bytes = std::vector<uint8_t>;

inline Bytes pattern(size_t count, uint32_t seed) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 29 + seed * 13 + (i >> 4));
  return bytes;
}

inline Bytes bitmap(uint16_t bits, int32_t width, int32_t height, uint32_t headerSize = 40,
                    uint32_t colorsUsed = 0, bool array = false) {
  bmp::FileBuilder builder;
  bmp::InfoHeader& h = builder.header();
  h.size = headerSize;
  h.width = width;
  h.height = height;
  h.bitCount = bits;
  h.colorsUsed = colorsUsed;
  h.xPixelsPerMetre = 3780;
  h.yPixelsPerMetre = 2835;
  if (headerSize > 40) h.tail.assign(headerSize - 40, 0);
  std::vector<uint32_t> palette = bmp::greyPalette(bits);
  if (colorsUsed != 0 && colorsUsed < palette.size()) palette.resize(colorsUsed);
  builder.palette(palette);
  const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
  builder.pixels(
      pattern(static_cast<size_t>(bmp::rowBytes(bits, static_cast<uint32_t>(width))) * rows, bits));
  builder.asArray(array);
  return builder.build();
}

// A bit-field file, 5 x 3, with the given masks.
inline Bytes bitfields(uint16_t bits, uint32_t red, uint32_t green, uint32_t blue) {
  bmp::FileBuilder builder;
  bmp::InfoHeader& h = builder.header();
  h.width = 5;
  h.height = 3;
  h.bitCount = bits;
  h.compression = 3;
  builder.masks(red, green, blue);
  builder.pixels(pattern(static_cast<size_t>(bmp::rowBytes(bits, 5)) * 3, bits));
  return builder.build();
}

inline Bytes bitfields565() { return bitfields(16, 0xF800, 0x7E0, 0x1F); }

// RLE8, width 6, four rows: encoded and absolute runs (with a pad byte), a
// delta down and across, and an end of bitmap.
inline const Bytes RLE8_STREAM = {0x03, 0x41, 0x00, 0x03, 0x10, 0x20, 0x30, 0x00, 0x00,
                                  0x00, 0x02, 0x07, 0x00, 0x02, 0x01, 0x01, 0x01, 0x09,
                                  0x00, 0x00, 0x06, 0x55, 0x00, 0x00, 0x00, 0x01};
// RLE4, width 5, four rows.
inline const Bytes RLE4_STREAM = {0x05, 0x12, 0x00, 0x00, 0x00, 0x03, 0x12, 0x30, 0x00,
                                  0x00, 0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x00,
                                  0x00, 0x02, 0x02, 0x01, 0x03, 0x44, 0x00, 0x01};

inline Bytes runLength(uint16_t bits, const Bytes& stream, int32_t width, int32_t height) {
  bmp::FileBuilder builder;
  bmp::InfoHeader& h = builder.header();
  h.width = width;
  h.height = height;
  h.bitCount = bits;
  h.compression = bits == 8 ? 1 : 2;
  builder.palette(bmp::greyPalette(bits));
  builder.pixels(stream);
  return builder.build();
}

inline icon::Image iconImage(int32_t size, uint16_t bits, uint32_t seed) {
  icon::Image image;
  image.width = size;
  image.height = size;
  image.bitCount = bits;
  const size_t rows = static_cast<size_t>(size);
  image.pixels = pattern(bmp::rowBytes(bits, static_cast<uint32_t>(size)) * rows, seed);
  image.mask = pattern(bmp::rowBytes(1, static_cast<uint32_t>(size)) * rows, seed + 50);
  return image;
}

// Three icon images: 16 x 16 at 1 bit, 8 x 8 at 8 bits, 4 x 4 at 24 bits.
inline Bytes threeIcons() {
  return icon::FileBuilder()
      .add(iconImage(16, 1, 1))
      .add(iconImage(8, 8, 2))
      .add(iconImage(4, 24, 3))
      .build();
}

// Two icon images: 16 x 16 at 4 bits, 8 x 8 at 1 bit.
inline Bytes twoIcons() {
  return icon::FileBuilder().add(iconImage(16, 4, 4)).add(iconImage(8, 1, 5)).build();
}

inline Bytes cursor() { return icon::FileBuilder(icon::TYPE_CURSOR).add(iconImage(16, 4, 6)).build(); }

inline uint32_t u32At(const Bytes& file, size_t at) {
  return static_cast<uint32_t>(file[at]) | (static_cast<uint32_t>(file[at + 1]) << 8) |
         (static_cast<uint32_t>(file[at + 2]) << 16) | (static_cast<uint32_t>(file[at + 3]) << 24);
}
inline uint32_t u16At(const Bytes& file, size_t at) {
  return static_cast<uint32_t>(file[at]) | (static_cast<uint32_t>(file[at + 1]) << 8);
}

// Image offset in the directory entry of `page` (from 1).
inline uint32_t iconImageOffset(const Bytes& file, int32_t page) {
  return u32At(file, static_cast<size_t>(16 * page - 10 + 12));
}

}  // namespace samples
