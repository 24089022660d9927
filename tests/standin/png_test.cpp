// PNG files of the stand-in kernel's host side: written in picture order, RGB
// or RGBA as the pixels need, and read back into 32-bit bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/formats.h"
#include "standin/host.h"
#include "standin/mask_services.h"
#include "standin/png_header.h"
#include "standin/png_io.h"
#include "standin/test_controls.h"
#include "testkit/byte_builder.h"
#include "support/scratch_file.h"

namespace {

using standin::OwnedBitmap;

constexpr int32_t PNG_COLOUR_TYPE_OFFSET = 25;  // in the IHDR chunk
constexpr uint8_t PNG_RGB = 2;
constexpr uint8_t PNG_RGBA = 6;

struct PngCase {
  const char* what;
  int32_t bits;
  int32_t rowOrder;
  bool withAlpha;  // 32 bits: some alpha below 255
  bool withMask;   // an icon mask attached
  uint8_t colourType;
};

void PrintTo(const PngCase& c, std::ostream* os) { *os << c.what; }

class StandinPng : public testing::TestWithParam<PngCase> {};

TEST_P(StandinPng, WritesInPictureOrderAndReadsBack) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "built without libpng";
  const PngCase& c = GetParam();
  constexpr int32_t W = 5;
  constexpr int32_t H = 3;
  OwnedBitmap source;
  ASSERT_EQ(source.make(W, H, c.bits), 1);
  source.descriptor.rowOrder = c.rowOrder;
  std::vector<RgbQuad> palette(256);
  for (int32_t i = 0; i < 256; ++i)
    palette[static_cast<size_t>(i)] = RgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 0};
  standin::setBitmapPalette(source.descriptor, palette.data(), 256);
  // Picture pixel (x, y) has blue = 10 y + x, whatever the storage order.
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = source.row(standin::storageRowOf(source.descriptor, y));
    for (int32_t x = 0; x < W; ++x) {
      const auto value = static_cast<uint8_t>(10 * y + x);
      if (c.bits == 8) {
        row[x] = value;
      } else {
        uint8_t* p = row + c.bits / 8 * x;
        p[0] = value;
        p[1] = static_cast<uint8_t>(255 - value);
        p[2] = 7;
        if (c.bits == 32) p[3] = c.withAlpha && x == 1 ? static_cast<uint8_t>(40 * y) : 255;
      }
    }
  }
  OwnedBitmap mask;
  if (c.withMask) {
    ASSERT_EQ(mask.make(W, H, 1), 1);
    mask.row(standin::storageRowOf(source.descriptor, 0))[0] = 0x80;  // top-left pixel transparent
    ASSERT_EQ(svcApplyMask(source.get(), 0, mask.get(), APPLY_MASK_MODE), 1);
  }

  ScratchDir dir;
  const std::string path = dir.file("out.png");
  std::string error;
  ASSERT_EQ(standin::writePng(path, source.descriptor, &error), standin::PNG_OK) << error;
  const std::vector<uint8_t> file = readWholeFile(path);
  ASSERT_GT(file.size(), 30u);
  EXPECT_EQ(file[PNG_COLOUR_TYPE_OFFSET], c.colourType);

  OwnedBitmap back;
  ASSERT_EQ(standin::readPng(path, back.descriptor, &error), standin::PNG_OK) << error;
  EXPECT_EQ(back.descriptor.bitsPerPixel, 32);
  EXPECT_EQ(back.descriptor.rowOrder, ROW_ORDER_TOP_FIRST);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t* p = back.row(y) + 4 * x;
      const auto value = static_cast<uint8_t>(10 * y + x);
      uint8_t alpha = 255;
      if (c.withAlpha && x == 1) alpha = static_cast<uint8_t>(40 * y);
      if (c.withMask && x == 0 && y == 0) alpha = 0;
      EXPECT_EQ(p[3], alpha) << x << "," << y;
      if (alpha == 0) continue;  // a fully transparent pixel's colour is not kept by every writer
      EXPECT_EQ(p[0], value) << x << "," << y;
      EXPECT_EQ(p[1], 255 - value) << x << "," << y;
      EXPECT_EQ(p[2], 7) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandinPng,
    testing::Values(
        PngCase{"32 bits opaque, bottom row first: RGB", 32, ROW_ORDER_BOTTOM_FIRST, false, false, PNG_RGB},
        PngCase{"32 bits with alpha, top row first: RGBA", 32, ROW_ORDER_TOP_FIRST, true, false, PNG_RGBA},
        PngCase{"24 bits: RGB", 24, ROW_ORDER_BOTTOM_FIRST, false, false, PNG_RGB},
        PngCase{"8 bits through the palette", 8, ROW_ORDER_TOP_FIRST, false, false, PNG_RGB},
        PngCase{"8 bits with an icon mask: RGBA", 8, ROW_ORDER_BOTTOM_FIRST, false, true, PNG_RGBA}));

TEST(StandinPngErrors, BadFilesGiveCodesAndLeaveNothing) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "built without libpng";
  ScratchDir dir;
  OwnedBitmap bitmap;
  std::string error;
  EXPECT_EQ(standin::readPng(dir.file("missing.png"), bitmap.descriptor, &error), standin::PNG_E_OPEN_READ);
  EXPECT_EQ(standin::readPng(dir.write("text.png", {'h', 'e', 'l', 'l', 'o'}), bitmap.descriptor, &error),
            standin::PNG_E_FORMAT);
  EXPECT_FALSE(error.empty());

  // A real PNG, then cut short, and one above the pixel limit.
  OwnedBitmap source;
  ASSERT_EQ(source.make(64, 64, 24), 1);
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 192; ++x) source.row(y)[x] = static_cast<uint8_t>(x * y + x);
  }
  const std::string whole = dir.file("whole.png");
  ASSERT_EQ(standin::writePng(whole, source.descriptor), standin::PNG_OK);
  std::vector<uint8_t> bytes = readWholeFile(whole);
  bytes.resize(bytes.size() / 2);
  EXPECT_EQ(standin::readPng(dir.write("cut.png", bytes), bitmap.descriptor, &error), standin::PNG_E_FORMAT);
  EXPECT_EQ(standin::readPng(whole, bitmap.descriptor, &error, 64 * 63), standin::PNG_E_MEMORY);
  EXPECT_EQ(standin::liveCounts().bitmaps, 1);  // only the source

  BitmapDescriptor stranger{};
  EXPECT_EQ(standin::writePng(dir.file("none.png"), stranger, &error), standin::PNG_E_FORMAT);
  EXPECT_EQ(standin::writePng(dir.file("no/such/dir.png"), source.descriptor, &error),
            standin::PNG_E_OPEN_WRITE);
}

// Every PNG starts with its signature and then IHDR, whose fields PNG defines;
// the reader holds files and bytes to that before libpng sees them.
TEST(StandinPngHeader, SignatureThenHeaderChunkFirstWithItsFieldsChecked) {
  ScratchDir dir;
  OwnedBitmap source;
  ASSERT_EQ(source.make(3, 2, 24), 1);
  const std::string whole = dir.file("whole.png");
  if (standin::pngAvailable()) {
    ASSERT_EQ(standin::writePng(whole, source.descriptor), standin::PNG_OK);
  }
  // A good start written by hand: 3 x 2 pixels, 8-bit RGB, not interlaced.
  ByteBuilder good;
  good.bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}).bytes({0, 0, 0, 13}).text("IHDR");
  good.bytes({0, 0, 0, 3, 0, 0, 0, 2, 8, 2, 0, 0, 0}).fill(4);
  struct Case {
    const char* what;
    size_t at;  // byte changed, from the start of the file
    uint8_t value;
    bool accepted;
  };
  const Case cases[] = {
      {"as written", 0, 0x89, true},
      {"no signature", 1, 'p', false},
      {"a first chunk of 12 bytes", 11, 12, false},
      {"a first chunk that is not IHDR", 12, 't', false},
      {"width 0", 19, 0, false},
      {"colour type 5", 25, 5, false},
      {"bit depth 3", 24, 3, false},
      {"compression method 1", 26, 1, false},
      {"filter method 1", 27, 1, false},
      {"interlace method 2", 28, 2, false},
      {"interlaced", 28, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good.data();
    bytes.at(c.at) = c.value;
    standin::PngHeader header;
    std::string why;
    EXPECT_EQ(standin::readPngHeader(bytes, header, why), c.accepted) << why;
    if (c.accepted) {
      EXPECT_EQ(header.width, 3u);
      EXPECT_EQ(header.height, 2u);
      EXPECT_EQ(header.bitsPerPixel, 24);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
  standin::PngHeader header;
  std::string why;
  EXPECT_FALSE(
      standin::readPngHeader(std::vector<uint8_t>(good.data().begin(), good.data().end() - 5), header, why))
      << "cut within its header";

  if (!standin::pngAvailable()) return;
  // An ancillary chunk before IHDR: libpng would read past it, the reader refuses it.
  std::vector<uint8_t> png = readWholeFile(whole);
  ByteBuilder ancillary;
  ancillary.bytes({0, 0, 0, 1}).text("tEXt").u8('x').fill(4);
  std::vector<uint8_t> early(png.begin(), png.begin() + 8);
  early.insert(early.end(), ancillary.data().begin(), ancillary.data().end());
  early.insert(early.end(), png.begin() + 8, png.end());
  OwnedBitmap bitmap;
  std::string error;
  EXPECT_EQ(standin::readPng(dir.write("early.png", early), bitmap.descriptor, &error),
            standin::PNG_E_FORMAT);
  EXPECT_NE(error.find("IHDR"), std::string::npos) << error;
  EXPECT_EQ(standin::readPngBytes(early.data(), early.size(), "early", bitmap.descriptor, &error),
            standin::PNG_E_FORMAT);
  EXPECT_EQ(standin::readPng(whole, bitmap.descriptor, &error), standin::PNG_OK) << error;
  standin::releaseBitmap(bitmap.descriptor);
}

}  // namespace
