// PNG reading at the picture's own depth: a PNG that cannot be transparent (no
// alpha channel, no tRNS chunk) comes as 24-bit blue-green-red when the host
// asks for it, every other one as 32-bit blue-green-red-alpha.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/host.h"
#include "standin/png_io.h"
#include "testkit/png_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

void putBigEndian(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void addChunk(Bytes& png, const char* type, const Bytes& data) {
  putBigEndian(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  putBigEndian(png, pngbytes::crc32Of(png.data() + start, png.size() - start));
}

// A zlib stream of one stored deflate block.
Bytes storedZlib(const Bytes& raw) {
  Bytes out = {0x78, 0x01, 0x01};
  const auto length = static_cast<uint16_t>(raw.size());
  out.insert(out.end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(~length), static_cast<uint8_t>(~length >> 8)});
  out.insert(out.end(), raw.begin(), raw.end());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
  putBigEndian(out, b << 16 | a);
  return out;
}

// An 8-bit PNG of 3 x 2 pixels of `colourType`, each sample of pixel (x, y) being
// 40 y + 10 x + its channel's number; `extra` chunks go between PLTE and IDAT.
Bytes pngOf(uint8_t colourType, const std::vector<std::pair<const char*, Bytes>>& extra) {
  constexpr uint32_t W = 3, H = 2;
  const uint32_t channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
  Bytes png(std::begin(pngbytes::SIGNATURE), std::end(pngbytes::SIGNATURE));
  Bytes header;
  putBigEndian(header, W);
  putBigEndian(header, H);
  header.insert(header.end(), {8, colourType, 0, 0, 0});
  addChunk(png, "IHDR", header);
  if (colourType == 3) {
    Bytes palette;  // entry i is (3 i, 3 i + 1, 3 i + 2): red, green, blue
    for (uint32_t i = 0; i < 3 * 256; ++i) palette.push_back(static_cast<uint8_t>(i));
    addChunk(png, "PLTE", palette);
  }
  for (const auto& [type, data] : extra) addChunk(png, type, data);
  Bytes raw;
  for (uint32_t y = 0; y < H; ++y) {
    raw.push_back(0);  // no filter
    for (uint32_t x = 0; x < W; ++x) {
      for (uint32_t c = 0; c < channels; ++c) raw.push_back(static_cast<uint8_t>(40 * y + 10 * x + c));
    }
  }
  addChunk(png, "IDAT", storedZlib(raw));
  addChunk(png, "IEND", {});
  return png;
}

struct HeldCase {
  const char* what;
  uint8_t colourType;
  std::vector<std::pair<const char*, Bytes>> extra;
  int32_t bitsWhenAsked;  // with Bgr24WhenOpaque; Bgra32 always gives 32
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.what; }

class PngHeldDepth : public testing::TestWithParam<HeldCase> {};

TEST_P(PngHeldDepth, OpaqueByItsHeaderIs24BitsWhenAsked) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "built without libpng";
  const HeldCase& c = GetParam();
  const Bytes png = pngOf(c.colourType, c.extra);
  standin::OwnedBitmap asked, always;
  std::string error;
  ASSERT_EQ(standin::readPngBytes(png.data(), png.size(), "held", asked.descriptor, &error, 1 << 20,
                                  standin::PngPixels::Bgr24WhenOpaque),
            standin::PNG_OK)
      << error;
  ASSERT_EQ(standin::readPngBytes(png.data(), png.size(), "always", always.descriptor, &error),
            standin::PNG_OK)
      << error;
  ASSERT_EQ(asked.descriptor.bitsPerPixel, c.bitsWhenAsked);
  EXPECT_EQ(always.descriptor.bitsPerPixel, 32);
  EXPECT_EQ(asked.descriptor.rowOrder, ROW_ORDER_TOP_FIRST);
  // Whatever the depth, each pixel has the colour of the 32-bit read.
  const int32_t bytes = asked.descriptor.bitsPerPixel / 8;
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      const uint8_t* held = asked.row(y) + bytes * x;
      const uint8_t* full = always.row(y) + 4 * x;
      for (int32_t channel = 0; channel < bytes; ++channel)
        EXPECT_EQ(held[channel], full[channel]) << x << "," << y << " channel " << channel;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngHeldDepth,
    testing::Values(HeldCase{"RGB", 2, {}, 24}, HeldCase{"grey", 0, {}, 24}, HeldCase{"palette", 3, {}, 24},
                    HeldCase{"RGBA", 6, {}, 32}, HeldCase{"grey and alpha", 4, {}, 32},
                    HeldCase{"RGB with a transparent colour", 2, {{"tRNS", {0, 10, 0, 11, 0, 12}}}, 32},
                    HeldCase{"grey with a transparent level", 0, {{"tRNS", {0, 50}}}, 32},
                    HeldCase{"palette with transparent entries", 3, {{"tRNS", {255, 0}}}, 32}));

}  // namespace
