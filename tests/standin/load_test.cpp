// The stand-in kernel's load side: rows placed at the target's depth, bands,
// and icon masks turned into transparency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "interface/dibflt.h"
#include "interface/formats.h"
#include "standin/host.h"
#include "standin/mask_services.h"
#include "standin/test_controls.h"
#include "support/scratch_file.h"
#include "testkit/bmp_builder.h"
#include "testkit/placed_load.h"
#include "testkit/row_bytes.h"

namespace {

using standin::LoadPlacement;
using standin::OwnedBitmap;

constexpr int32_t WIDTH = 11;  // odd, and not a multiple of 8: every packing edge shows
// Three rows are the fewest that give the icon tests a first, a middle and a last row.
constexpr int32_t HEIGHT = 3;

// The second value, 255 - i, differs for all 256 indexes, so no two entries share a colour and a
// wrong index is noticed. The others wrap: entry 40 is 25, 215, 8.
RgbQuad paletteEntry(int32_t i) {
  return RgbQuad{static_cast<uint8_t>(i * 7 + 1), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 13),
                 0};
}

// The pixel the fixture stores at (x, stored row y), as an index or a blue-green-red(-x) word.
uint32_t fixturePixel(int32_t bits, int32_t x, int32_t y) {
  // Depends on both x and y, so pixels that are swapped, shifted or taken from a neighbouring row
  // show up as wrong values.
  const uint32_t seed = static_cast<uint32_t>(x * 5 + y * 3 + 1);
  switch (bits) {
    case 1: return seed & 1;
    case 4: return seed & 15;
    case 8: return (seed * 37) & 255;
    // The mask keeps 15 bits, five for each colour. Seed 1 gives 2731, which is blue 11, green 21,
    // red 2.
    case 16: return (seed * 2731) & 0x7FFF;
    // The factor puts different multiples of the seed into the three bytes, so an exchange of blue
    // and red is caught: seed 1 gives 5, 3, 1.
    case 24: return (seed * 0x10305) & 0xFFFFFF;
    default: return (seed * 0x1030507) | 0x01000000;  // fourth byte never 0
  }
}

std::vector<uint8_t> fixtureRow(int32_t bits, int32_t y) {
  // Starts all zero, because the 1-bit and 4-bit cases only OR their bits in and the padding at
  // the row's end is compared as well.
  std::vector<uint8_t> row(static_cast<size_t>(testkit::rowBytes(bits, WIDTH)), 0);
  for (int32_t x = 0; x < WIDTH; ++x) {
    const uint32_t p = fixturePixel(bits, x, y);
    switch (bits) {
      // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1.
      case 1: row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(p << (7 - x % 8)); break;
      // The even pixel of a pair takes the high half of the byte, the odd one the low half.
      case 4: row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(p << (x % 2 ? 0 : 4)); break;
      case 8: row[static_cast<size_t>(x)] = static_cast<uint8_t>(p); break;
      // Whole-byte depths store the low byte first, which makes the order blue, green, red. Pixel
      // 2 of a 24-bit row fills bytes 6 to 8.
      default:
        for (int32_t b = 0; b < bits / 8; ++b)
          row[static_cast<size_t>(x * bits / 8 + b)] = static_cast<uint8_t>(p >> (8 * b));
    }
  }
  return row;
}

// The colour a pixel of the fixture stands for, as blue, green, red.
std::vector<uint8_t> expectedColour(int32_t bits, int32_t x, int32_t y) {
  const uint32_t p = fixturePixel(bits, x, y);
  if (bits <= 8) {
    const RgbQuad q = paletteEntry(static_cast<int32_t>(p));
    return {q.blue, q.green, q.red};
  }
  if (bits == 16) {
    // Stretches 0 to 31 over 0 to 255; adding 15, about half the divisor, rounds to the nearest
    // value. 16 gives 4095 / 31 = 132 and 31 gives 255.
    auto five = [](uint32_t v) { return static_cast<uint8_t>((v * 255 + 15) / 31); };
    return {five(p & 31), five((p >> 5) & 31), five((p >> 10) & 31)};
  }
  return {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16)};
}

ImageFileInfo fileInfoFor(int32_t bits, int32_t format = FORMAT_WIN_BMP) {
  ImageFileInfo info;
  // Fields not set below are zero. The height is that of the small fixture, so tests with another
  // height overwrite it.
  std::memset(&info, 0, sizeof(info));
  info.format = format;
  info.width = WIDTH;
  info.height = HEIGHT;
  info.bitsPerPixel = bits;
  return info;
}

// The palette goes to the target even when that has 24 or 32 bits, since indexed source rows find
// their colours there. It must be set before the first row is placed. A failed ASSERT here leaves
// only this helper, not the test that called it.
void givePalette(OwnedBitmap& target) {
  std::vector<RgbQuad> colours;
  for (int32_t i = 0; i < 256; ++i) colours.push_back(paletteEntry(i));
  ASSERT_EQ(krnBitmapSetPalette(target.get(), colours.data(), 256), 1);
}

// The number passed with each row counts from 0 within this call, while its content comes from
// stored row firstRow + i. The placement has to add the band's start, otherwise the rows land at
// the top of the storage.
int32_t deliver(ImageFileInfo& info, OwnedBitmap& target, int32_t bits, int32_t firstRow, int32_t count,
                LoadPlacement& placement) {
  for (int32_t i = 0; i < count; ++i) {
    std::vector<uint8_t> row = fixtureRow(bits, firstRow + i);
    // The last row also carries 0x8, as in the icon tests below.
    const int32_t flags = 0x3 | (i == count - 1 ? 0x8 : 0);
    const int32_t result =
        standin::placeRow(&info, target.get(), row.data(), flags, i, 1, standin::callbackDataOf(placement));
    // Stops at the first refusal and hands back its code, so the caller's check shows the reason.
    if (result != 1) return result;
  }
  return 1;
}

struct DepthCase {
  int32_t sourceBits;
  int32_t targetBits;
};

class StandinPlaceRow : public testing::TestWithParam<DepthCase> {};

TEST_P(StandinPlaceRow, ExpandsOrCopiesEveryPixel) {
  const DepthCase c = GetParam();
  // The rows are delivered alike in both orders and must be stored alike; only the picture row
  // that a stored row stands for changes.
  for (int32_t rowOrder : {ROW_ORDER_BOTTOM_FIRST, ROW_ORDER_TOP_FIRST}) {
    SCOPED_TRACE(rowOrder);
    OwnedBitmap target;
    ASSERT_EQ(target.make(WIDTH, HEIGHT, c.targetBits), 1);
    target.descriptor.rowOrder = rowOrder;  // as the load driver sets it from the file
    givePalette(target);
    ImageFileInfo info = fileInfoFor(c.sourceBits);
    LoadPlacement placement;
    ASSERT_EQ(deliver(info, target, c.sourceBits, 0, HEIGHT, placement), 1);
    EXPECT_EQ(placement.rowsPlaced, HEIGHT);

    for (int32_t y = 0; y < HEIGHT; ++y) {
      // Picture row p is stored row y: the storage keeps the file's order and rowOrder tells which it is.
      const int32_t pictureRow = rowOrder == ROW_ORDER_BOTTOM_FIRST ? HEIGHT - 1 - y : y;
      // Checked before the pixels, so that a wrong row mapping is not mistaken for wrong colours.
      ASSERT_EQ(standin::storageRowOf(target.descriptor, pictureRow), y);
      const uint8_t* out = target.row(y);
      if (c.sourceBits == c.targetBits) {
        // Between equal depths the whole row is compared, padding included.
        std::vector<uint8_t> expected = fixtureRow(c.sourceBits, y);
        if (c.targetBits == 32) {
          for (int32_t x = 0; x < WIDTH; ++x)
            expected[static_cast<size_t>(4 * x + 3)] = 255;  // not an icon: opaque
        }
        EXPECT_EQ(std::vector<uint8_t>(out, out + expected.size()), expected) << "row " << y;
        continue;
      }
      // Only targets of 24 and 32 bits get here, because each pair of unequal depths in the table
      // has one of them, so the division is exact.
      const int32_t pixelBytes = c.targetBits / 8;
      for (int32_t x = 0; x < WIDTH; ++x) {
        const uint8_t* pixel = out + pixelBytes * x;
        EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 3), expectedColour(c.sourceBits, x, y))
            << x << "," << y;
        if (c.targetBits == 32) {
          EXPECT_EQ(pixel[3], 255) << x << "," << y;
        }
      }
    }
  }
}

// Six pairs of equal depth are copied, five are converted to 24 bits and five to 32. A new pair of
// unequal depths needs a target of 24 or 32 bits, or the test's pixel arithmetic no longer holds.
INSTANTIATE_TEST_SUITE_P(Depths, StandinPlaceRow,
                         testing::Values(DepthCase{1, 1}, DepthCase{4, 4}, DepthCase{8, 8}, DepthCase{16, 16},
                                         DepthCase{24, 24}, DepthCase{32, 32}, DepthCase{1, 24},
                                         DepthCase{4, 24}, DepthCase{8, 24}, DepthCase{16, 24},
                                         DepthCase{32, 24}, DepthCase{1, 32}, DepthCase{4, 32},
                                         DepthCase{8, 32}, DepthCase{16, 32}, DepthCase{24, 32}),
                         [](const testing::TestParamInfo<DepthCase>& info) {
                           return std::to_string(info.param.sourceBits) + "to" +
                                  std::to_string(info.param.targetBits);
                         });

TEST(StandinPlaceRowBand, BandRowsLandAtTheirStoredRowsAndStrayRowsAreRefused) {
  constexpr int32_t TALL = 10;
  OwnedBitmap target;
  ASSERT_EQ(target.make(WIDTH, TALL, 24), 1);
  ImageFileInfo info = fileInfoFor(24);
  info.height = TALL;
  // A bottom-up file, band of 3 rows starting 2 rows below the top: stored rows 5 to 7.
  LoadPlacement placement;
  // In a bottom-up file the band's last picture row is stored first: 10 rows, less 2 above the
  // band and 3 in it, gives 5.
  placement.firstStoredRow = standin::bandFirstStoredRow(ROW_ORDER_BOTTOM_FIRST, TALL, 0, 2, 3);
  ASSERT_EQ(placement.firstStoredRow, 5);
  ASSERT_EQ(deliver(info, target, 24, 5, 3, placement), 1);
  for (int32_t y = 0; y < TALL; ++y) {
    const bool inBand = y >= 5 && y <= 7;
    // A row of 11 pixels takes 33 bytes and is padded to 36. Rows outside the band must still hold
    // the zeros of a new bitmap.
    const std::vector<uint8_t> expected = inBand ? fixtureRow(24, y) : std::vector<uint8_t>(36, 0);
    EXPECT_EQ(std::vector<uint8_t>(target.row(y), target.row(y) + 36), expected) << y;
  }
  // A top-down band starts at its stored row number, 4, and the distance from the top, 2, plays no
  // part.
  EXPECT_EQ(standin::bandFirstStoredRow(ROW_ORDER_TOP_FIRST, TALL, 4, 2, 3), 4);

  // Rows past the target are refused and write nothing.
  std::vector<uint8_t> row = fixtureRow(24, 0);
  // With the band starting at 8, row 2 falls on stored row 10, one past the end, and row -9 falls
  // on -1, one before the start.
  placement.firstStoredRow = 8;
  const std::vector<uint8_t> before(target.row(9), target.row(9) + 36);
  EXPECT_EQ(standin::placeRow(&info, target.get(), row.data(), 3, 2, 1, standin::callbackDataOf(placement)),
            standin::HOST_E_PLACE_ROW);
  EXPECT_EQ(standin::placeRow(&info, target.get(), row.data(), 3, -9, 1, standin::callbackDataOf(placement)),
            standin::HOST_E_PLACE_ROW);
  EXPECT_EQ(std::vector<uint8_t>(target.row(9), target.row(9) + 36), before);
  // An all-zero descriptor that no OwnedBitmap has made is refused as a target as well.
  BitmapDescriptor stranger{};
  EXPECT_EQ(standin::placeRow(&info, &stranger, row.data(), 3, 0, 1, 0), standin::HOST_E_PLACE_ROW);
}

// A band loaded by the filter and placed with bandFirstStoredRow fills exactly
// the picture rows (counted from the top) that the band names, and no others.
TEST(StandinPlaceRowBand, ABandFillsThePictureRowsItNames) {
  constexpr int32_t TALL = 10;
  // The rows built with this length hold 0x40 to 0x49, so none of them can be confused with a row
  // of zeros that was left alone.
  const size_t stride = bmp::rowBytes(24, WIDTH);
  // Every byte of picture row p (from the top) is 0x40 + p.
  auto pictureRow = [&](int32_t p) { return std::vector<uint8_t>(stride, static_cast<uint8_t>(0x40 + p)); };
  struct BandCase {
    const char* name;
    bool bottomUp;
    int32_t firstRow;  // a stored row number, for a top-down file
    int32_t topRow;    // rows from the top, for a bottom-up file
    int32_t count;
    // The rows the band should fill, counted from the top in either row order.
    std::vector<int32_t> pictureRows;
  };
  // The field that the file's row order does not use holds a decoy.
  const BandCase cases[] = {
      {"bottom-up, 3 rows 2 below the top", true, 6, 2, 3, {2, 3, 4}},
      {"bottom-up, the top row", true, 6, 0, 1, {0}},
      {"bottom-up, the 3 bottom rows", true, 0, 7, 3, {7, 8, 9}},
      {"bottom-up, every row", true, 6, 0, TALL, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"top-down, 3 rows from row 4", false, 4, 1, 3, {4, 5, 6}},
      {"top-down, the bottom row", false, 9, 1, 1, {9}},
      {"top-down, the 2 top rows", false, 0, 5, 2, {0, 1}},
  };
  ScratchDir dir;
  for (const BandCase& c : cases) {
    SCOPED_TRACE(c.name);
    bmp::FileBuilder file;
    // In a BMP header a negative height marks a top-down file.
    file.image(WIDTH, c.bottomUp ? TALL : -TALL, 24);
    std::vector<uint8_t> pixels;
    for (int32_t stored = 0; stored < TALL; ++stored) {
      // The file is written in stored order, so stored row 0 of a bottom-up file is picture row 9.
      const std::vector<uint8_t> row = pictureRow(c.bottomUp ? TALL - 1 - stored : stored);
      pixels.insert(pixels.end(), row.begin(), row.end());
    }
    const std::string path = dir.write("band.bmp", file.pixels(pixels).build());

    OwnedBitmap target;
    ASSERT_EQ(target.make(WIDTH, TALL, 24), 1);
    ImageFileInfo info = fileInfoFor(24);
    info.height = TALL;
    FileOptions options{};
    LoadPlacement placement;
    // The filter picks which file rows to read from the request, and the placement decides where
    // they land, so both are given the same band. For the first case the start is 10 - 2 - 3 = 5,
    // and stored rows 5 to 7 are picture rows 4 down to 2. Had the decoy 6 been used, the rows
    // would land one too far.
    placement.firstStoredRow = standin::bandFirstStoredRow(
        c.bottomUp ? ROW_ORDER_BOTTOM_FIRST : ROW_ORDER_TOP_FIRST, TALL, c.firstRow, c.topRow, c.count);
    LoadRequest request = testkit::placedLoadRequest(path, target.get(), placement, info, options,
                                                     standin::DEFAULT_READ_BUFFER_SIZE);
    request.partialLoad = 1;
    request.bandFirstRow = c.firstRow;
    request.bandTopRow = c.topRow;
    request.bandRowCount = c.count;
    ASSERT_EQ(fltLoad(&request), FLT_OK);
    EXPECT_EQ(placement.rowsPlaced, c.count);
    for (int32_t p = 0; p < TALL; ++p) {
      const bool named = std::find(c.pictureRows.begin(), c.pictureRows.end(), p) != c.pictureRows.end();
      // Each picture row is looked up through the target's own row order, so one list of expected
      // rows serves both kinds of file.
      const uint8_t* placed = target.row(standin::storageRowOf(target.descriptor, p));
      EXPECT_EQ(std::vector<uint8_t>(placed, placed + stride),
                named ? pictureRow(p) : std::vector<uint8_t>(stride, 0))
          << "picture row " << p;
    }
  }
}

TEST(StandinPlaceRowBand, RawFormatsTakeDepthAndWidthFromTheTarget) {
  OwnedBitmap target;
  ASSERT_EQ(target.make(WIDTH, 1, 8), 1);
  ImageFileInfo info;
  // Any width, height or depth read from this record would be a huge or negative number, so the
  // row can be right only if they come from the target.
  std::memset(&info, 0xEE, sizeof(info));  // a raw load leaves the record's description alone
  info.format = FORMAT_RAW;
  std::vector<uint8_t> row = fixtureRow(8, 0);
  // No placement is passed here; row 0 then goes to stored row 0.
  EXPECT_EQ(standin::placeRow(&info, target.get(), row.data(), 0x2F, 0, 1, 0), 1);
  EXPECT_EQ(std::vector<uint8_t>(target.row(0), target.row(0) + row.size()), row);
}

// ---- Icon masks -------------------------------------------------------------

// An AND mask, one bit per pixel, 1 = transparent: here x + y odd.
OwnedBitmap* makeMask(OwnedBitmap& mask) {
  EXPECT_EQ(mask.make(WIDTH, HEIGHT, 1), 1);
  for (int32_t y = 0; y < HEIGHT; ++y) {
    for (int32_t x = 0; x < WIDTH; ++x) {
      // The leftmost pixel is the highest bit, so pixel 9 is 0x40 of byte 1.
      if ((x + y) % 2) mask.row(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    // Eleven pixels use the top three bits of byte 1; these are the five below them.
    mask.row(y)[1] |= 0x1F;  // padding bits past the width are never transparency
  }
  return &mask;
}

// Which rows of a 32-bit image carry non-zero fourth bytes.
enum class ImageAlpha { None, EveryRow, LastRowOnly, FirstRowOnly };

struct MaskCase {
  const char* what;
  int32_t sourceBits;
  int32_t targetBits;
  // Has a meaning only for 32-bit sources, where the test clears the fourth bytes of the rows not
  // named here.
  ImageAlpha alpha;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.what; }

class StandinApplyMask : public testing::TestWithParam<MaskCase> {};

// A 32-bit image with any alpha of its own is drawn by that alpha, and its mask
// is not used; otherwise the mask gives the transparency.
TEST_P(StandinApplyMask, TheMaskOrTheImagesOwnAlphaGivesTheTransparency) {
  const MaskCase& c = GetParam();
  OwnedBitmap target;
  ASSERT_EQ(target.make(WIDTH, HEIGHT, c.targetBits), 1);
  givePalette(target);
  ImageFileInfo info = fileInfoFor(c.sourceBits, FORMAT_ICON);
  LoadPlacement placement;
  auto rowHasAlpha = [&](int32_t y) {
    return c.alpha == ImageAlpha::EveryRow || (c.alpha == ImageAlpha::LastRowOnly && y == HEIGHT - 1) ||
           (c.alpha == ImageAlpha::FirstRowOnly && y == 0);
  };
  auto rowOf = [&](int32_t y) {
    std::vector<uint8_t> row = fixtureRow(c.sourceBits, y);
    // The fixture's fourth bytes are never 0, so a row without alpha has to have them cleared.
    if (c.sourceBits == 32 && !rowHasAlpha(y)) {
      for (int32_t x = 0; x < WIDTH; ++x) row[static_cast<size_t>(4 * x + 3)] = 0;
    }
    return row;
  };
  // As the filter does it: every row but the last, the mask, then the last row.
  for (int32_t y = 0; y < HEIGHT - 1; ++y) {
    std::vector<uint8_t> row = rowOf(y);
    ASSERT_EQ(standin::placeRow(&info, target.get(), row.data(), 3, y, 1, standin::callbackDataOf(placement)),
              1);
  }
  OwnedBitmap mask;
  // The mask arrives when two of the three rows are already placed, so it has to reach back to
  // those and also hold for the row still to come.
  ASSERT_EQ(svcApplyMask(target.get(), 0, makeMask(mask)->get(), APPLY_MASK_MODE), 1);
  std::vector<uint8_t> last = rowOf(HEIGHT - 1);
  ASSERT_EQ(standin::placeRow(&info, target.get(), last.data(), 0xB, HEIGHT - 1, 1,
                              standin::callbackDataOf(placement)),
            1);

  // The source alone decides this. A 32-bit icon with alpha loses its mask even in a 24-bit
  // target, which has no room for the alpha.
  const bool ownAlpha = c.sourceBits == 32 && c.alpha != ImageAlpha::None;
  EXPECT_EQ(standin::hasMask(target.descriptor), !ownAlpha);
  for (int32_t y = 0; y < HEIGHT; ++y) {
    for (int32_t x = 0; x < WIDTH; ++x) {
      const bool masked = (x + y) % 2 == 1;
      EXPECT_EQ(standin::maskedPixel(target.descriptor, x, y), masked && !ownAlpha) << x << "," << y;
      if (c.targetBits != 32) continue;
      const uint8_t alpha = target.row(y)[4 * x + 3];
      uint8_t expected = masked ? 0 : 255;
      // With alpha in the last row only, the rows placed before the mask must end with fourth
      // bytes of 0, also where the mask left pixels opaque. What the mask did to them has to be
      // undone once the last row shows that the image has alpha of its own.
      if (ownAlpha) expected = rowHasAlpha(y) ? static_cast<uint8_t>(fixturePixel(32, x, y) >> 24) : 0;
      EXPECT_EQ(alpha, expected) << x << "," << y;
    }
  }
}

// These descriptions hold spaces and commas, which test names may not, so there is no name
// function: the tests are numbered and PrintTo shows the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinApplyMask,
    testing::Values(MaskCase{"8-bit icon into 32 bits", 8, 32, ImageAlpha::None},
                    MaskCase{"4-bit icon into 32 bits", 4, 32, ImageAlpha::None},
                    MaskCase{"24-bit icon into 32 bits", 24, 32, ImageAlpha::None},
                    MaskCase{"32-bit icon, fourth bytes 0", 32, 32, ImageAlpha::None},
                    MaskCase{"32-bit icon with its own alpha", 32, 32, ImageAlpha::EveryRow},
                    MaskCase{"32-bit icon, alpha in the first row only", 32, 32, ImageAlpha::FirstRowOnly},
                    MaskCase{"32-bit icon, alpha in the row after the mask only", 32, 32,
                             ImageAlpha::LastRowOnly},
                    MaskCase{"32-bit icon with alpha into 24 bits: no mask", 32, 24, ImageAlpha::EveryRow},
                    MaskCase{"32-bit icon, fourth bytes 0, into 24 bits", 32, 24, ImageAlpha::None},
                    MaskCase{"8-bit icon into 24 bits: the mask is kept", 8, 24, ImageAlpha::None},
                    MaskCase{"8-bit icon into 8 bits: the mask is kept", 8, 8, ImageAlpha::None}));

// A one-row image: the mask comes before any row, and the row then decides.
TEST(StandinApplyMaskOneRow, TheRowAfterTheMaskDecides) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha);
    OwnedBitmap target;
    ASSERT_EQ(target.make(WIDTH, 1, 32), 1);
    ImageFileInfo info = fileInfoFor(32, FORMAT_ICON);
    info.height = 1;
    OwnedBitmap mask;
    ASSERT_EQ(mask.make(WIDTH, 1, 1), 1);
    // Pixel 0 is masked and the other ten are not, so two neighbouring pixels are enough to tell
    // the two outcomes apart.
    mask.row(0)[0] = 0x80;  // pixel 0 masked
    ASSERT_EQ(svcApplyMask(target.get(), 0, mask.get(), APPLY_MASK_MODE), 1);
    // Every byte is 0x10, the fourth ones included. That is neither 0 nor 255, so alpha kept from
    // the image cannot be taken for transparency made from the mask.
    std::vector<uint8_t> row(4 * WIDTH, 0x10);
    if (!alpha) {
      for (int32_t x = 0; x < WIDTH; ++x) row[static_cast<size_t>(4 * x + 3)] = 0;
    }
    LoadPlacement placement;
    ASSERT_EQ(
        standin::placeRow(&info, target.get(), row.data(), 0xF, 0, 1, standin::callbackDataOf(placement)), 1);
    // Bytes 3 and 7 are the fourth bytes of pixels 0 and 1. Without alpha the mask makes them 0
    // and 255; with alpha both keep 0x10 and the mask is dropped.
    EXPECT_EQ(target.row(0)[3], alpha ? 0x10 : 0);
    EXPECT_EQ(target.row(0)[7], alpha ? 0x10 : 255);
    EXPECT_EQ(standin::hasMask(target.descriptor), !alpha);
  }
}

TEST(StandinApplyMaskArgs, RefusesWhatIsNoMask) {
  OwnedBitmap target;
  ASSERT_EQ(target.make(4, 4, 32), 1);
  OwnedBitmap deep;
  ASSERT_EQ(deep.make(4, 4, 8), 1);
  OwnedBitmap mask;
  ASSERT_EQ(mask.make(4, 4, 1), 1);
  // Three refusals, each for one reason: a mask of 8 bits, an unknown mode, no mask at all. Each
  // gives 0 and leaves the target without a mask, and the valid call after them still succeeds.
  EXPECT_EQ(svcApplyMask(target.get(), 0, deep.get(), APPLY_MASK_MODE), 0);
  EXPECT_EQ(svcApplyMask(target.get(), 0, mask.get(), 5), 0);
  EXPECT_EQ(svcApplyMask(target.get(), 0, nullptr, APPLY_MASK_MODE), 0);
  EXPECT_FALSE(standin::hasMask(target.descriptor));
  EXPECT_EQ(svcApplyMask(target.get(), 0, mask.get(), APPLY_MASK_MODE), 1);
  EXPECT_TRUE(standin::hasMask(target.descriptor));
  // Logged as the slot it is.
  EXPECT_EQ(standin::callsOf(standin::Service::ApplyMask).size(), 4u);
  // The fourth argument is the mode, logged as the plain number the caller passed.
  EXPECT_EQ(standin::callsOf(standin::Service::ApplyMask).back().args[3], 6u);
}

}  // namespace
