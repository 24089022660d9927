// Rows placed into targets larger than the caches take the kernel's streamed
// paths (vector instructions, non-temporal stores): they must give exactly
// the pixels the plain loops give, whatever the width and the row's alignment.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/formats.h"
#include "standin/host.h"
#include "standin/streamed_rows.h"

namespace {

using standin::OwnedBitmap;

// Mixes the position by shifts and a wrapping unsigned multiply, so the same position gives the
// same byte in every run and a failing pixel can be reproduced.
uint8_t noiseByte(uint32_t i) {
  i ^= i >> 13;
  i *= 0x5BD1E995u;
  i ^= i >> 15;
  return static_cast<uint8_t>(i);
}

struct StreamCase {
  int32_t sourceBits;
  int32_t width;
};

class StandinStreamedRows : public testing::TestWithParam<StreamCase> {};

TEST_P(StandinStreamedRows, GiveThePixelsOfThePlainLoops) {
  const StreamCase c = GetParam();
  // Enough rows for the storage to pass the streaming threshold.
  const uint64_t rowBytes = 4 * static_cast<uint64_t>(c.width);
  // The division rounds down, so the added row is what carries the storage past the threshold. The
  // loop below also relies on there being at least five rows.
  const auto height = static_cast<int32_t>(standin::detail::STREAMED_TARGET_BYTES / rowBytes + 1);
  OwnedBitmap target;
  ASSERT_EQ(target.make(c.width, height, 32), 1);
  std::vector<RgbQuad> colours(256);
  for (size_t i = 0; i < colours.size(); ++i) {
    // The fourth byte is 0 while the expected pixels end in 255, so a palette entry copied whole
    // into the target would be caught.
    colours[i] = RgbQuad{noiseByte(static_cast<uint32_t>(3 * i)), noiseByte(static_cast<uint32_t>(3 * i + 1)),
                         noiseByte(static_cast<uint32_t>(3 * i + 2)), 0};
  }
  ASSERT_EQ(krnBitmapSetPalette(target.get(), colours.data(), 256), 1);
  ImageFileInfo info;
  // Fields not set below reach placeRow as zero rather than as stack contents.
  std::memset(&info, 0, sizeof info);
  info.format = FORMAT_WIN_BMP;
  info.width = c.width;
  info.height = height;
  info.bitsPerPixel = c.sourceBits;

  // Rows 0 to 4: with an odd width their starts fall on every alignment the storage has.
  for (int32_t y = 0; y < 5; ++y) {
    // Four bytes a pixel hold a row of the deepest source; shallower ones use only its start. The
    // extra 16 bytes are noise too, not pixels.
    std::vector<uint8_t> row(static_cast<size_t>(c.width) * 4 + 16);
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = noiseByte(static_cast<uint32_t>(i + 7919 * static_cast<size_t>(y)));
    ASSERT_EQ(standin::placeRow(&info, target.get(), row.data(), 0x3, y, 1, 0), 1);
    const uint8_t* out = target.row(y);
    for (int32_t x = 0; x < c.width; ++x) {
      const auto at = static_cast<size_t>(x);
      std::vector<uint8_t> expected;
      if (c.sourceBits <= 8) {
        // Indexes fill each byte from its top bit.
        const size_t bit = at * static_cast<size_t>(c.sourceBits);
        // For 2-bit pixel 5, bit is 10: byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with
        // 3. At 8 bits the shift is 0 and the mask 255.
        const uint32_t index =
            (uint32_t{row[bit / 8]} >> (8 - c.sourceBits - bit % 8)) & ((1u << c.sourceBits) - 1);
        const RgbQuad& entry = colours[index];
        expected = {entry.blue, entry.green, entry.red, 255};
      } else if (c.sourceBits == 16) {
        const uint32_t word = uint32_t{row[2 * at]} | uint32_t{row[2 * at + 1]} << 8;
        // Adding 15, half the divisor, rounds to the nearest value: 16 gives 4095 / 31 = 132, and
        // 31 gives 255. The word's top bit is ignored.
        auto widen = [](uint32_t five) { return static_cast<uint8_t>((five * 255 + 15) / 31); };
        expected = {widen(word & 31), widen((word >> 5) & 31), widen((word >> 10) & 31), 255};
      } else {
        const size_t bytes = static_cast<size_t>(c.sourceBits / 8);
        // The step is 3 or 4 bytes; a 32-bit source's own fourth byte is dropped for 255.
        expected = {row[bytes * at], row[bytes * at + 1], row[bytes * at + 2], 255};
      }
      ASSERT_EQ(std::vector<uint8_t>(out + 4 * at, out + 4 * at + 4), expected)
          << "pixel " << x << " of row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, StandinStreamedRows,
    testing::Values(StreamCase{1, 1}, StreamCase{1, 13}, StreamCase{1, 4099}, StreamCase{2, 3},
                    StreamCase{2, 4099}, StreamCase{4, 1}, StreamCase{4, 9}, StreamCase{4, 4099},
                    StreamCase{8, 1}, StreamCase{8, 17}, StreamCase{8, 4099}, StreamCase{16, 1},
                    StreamCase{16, 9}, StreamCase{16, 4099}, StreamCase{24, 1}, StreamCase{24, 15},
                    StreamCase{24, 16}, StreamCase{24, 33}, StreamCase{24, 4099}, StreamCase{32, 1},
                    StreamCase{32, 7}, StreamCase{32, 4099}),
    [](const testing::TestParamInfo<StreamCase>& info) {
      // Test names must be unique and hold only letters, digits and underscores, as in
      // 24bit_width4099.
      return std::to_string(info.param.sourceBits) + "bit_width" + std::to_string(info.param.width);
    });

}  // namespace
