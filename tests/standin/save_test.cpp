// The stand-in kernel's save side: the work bitmap at every depth, the row
// buffer and colour table, their release on every path, and masks from alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "interface/formats.h"
#include "standin/host.h"
#include "standin/mask_services.h"
#include "standin/test_controls.h"
#include "testkit/row_bytes.h"

namespace {

using standin::LiveCounts;
using standin::OwnedBitmap;
using standin::SavePreparation;

// The common form that pixels of every depth are read into, so bitmaps of different depths can be
// compared. Equality covers alpha too, so a reader of a format without alpha has to put 255 there.
struct Colour {
  uint8_t blue, green, red, alpha;
  bool operator==(const Colour&) const = default;
};

// The colour of pixel x of storage row y of a bitmap, through its palette for 1 to 8 bits.
Colour colourOf(const BitmapDescriptor& bitmap, int32_t x, int32_t y) {
  const uint8_t* row = standin::bitmapRow(bitmap, y);
  const int32_t bits = bitmap.bitsPerPixel;
  if (bits <= 8) {
    const int32_t perByte = 8 / bits;
    // Pixels are packed from the high bits down. At 4 bits, x = 3 is in byte 1 with a shift of (1
    // - 1) * 4 = 0, the low half; at 1 bit, x = 10 is in byte 1 with a shift of 7 - 2 = 5.
    const uint32_t index = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & ((1u << bits) - 1);
    int32_t count = 0;
    const RgbQuad* palette = standin::bitmapPalette(bitmap, &count);
    EXPECT_LT(static_cast<int32_t>(index), count);
    const RgbQuad q = palette[index];
    // The fourth byte of a palette entry is not taken as alpha: an indexed pixel counts as opaque.
    return {q.blue, q.green, q.red, 255};
  }
  if (bits == 16) {
    const uint32_t w = uint32_t{row[2 * x]} | uint32_t{row[2 * x + 1]} << 8;
    // Widens 5 bits to 8 with rounding, so both ends of the range are met: 0 gives 0, 16 gives
    // 4095 / 31 = 132 and 31 gives 7920 / 31 = 255.
    auto five = [](uint32_t v) { return static_cast<uint8_t>((v * 255 + 15) / 31); };
    return {five(w & 31), five((w >> 5) & 31), five((w >> 10) & 31), 255};
  }
  const uint8_t* p = row + bits / 8 * x;
  return {p[0], p[1], p[2], bits == 32 ? p[3] : uint8_t{255}};
}

// What a colour becomes after a trip through 16 bits. It must widen with the same formula as
// colourOf, or exact comparisons would fail: 200 keeps 200 >> 3 = 25, which reads back as 6390 /
// 31 = 206. Alpha is lost and counts as 255.
Colour truncatedTo555(Colour c) {
  auto five = [](uint8_t v) { return static_cast<uint8_t>(((v >> 3) * 255 + 15) / 31); };
  return {five(c.blue), five(c.green), five(c.red), 255};
}

// The width is odd and no multiple of 8, so the last byte of a row is only partly used at 1 and 4
// bits.
constexpr int32_t WIDTH = 41;  // 369 pixels: a gradient has more colours than 8 bits hold
constexpr int32_t HEIGHT = 9;

// Sources: few colours (`distinct` of them) or a gradient with many.
void fillSource(OwnedBitmap& source, int32_t bits, int32_t distinct) {
  // ASSERT macros need a function that returns void, so the bitmap is handed back through the
  // reference.
  ASSERT_EQ(source.make(WIDTH, HEIGHT, bits), 1);
  source.descriptor.rowOrder = ROW_ORDER_TOP_FIRST;
  // The two resolutions differ so that a swap of them would show when the test reads them back
  // from the work bitmap.
  source.descriptor.xResolution = 72;
  source.descriptor.yResolution = 96;
  std::vector<RgbQuad> palette;
  for (int32_t i = 0; i < 256; ++i) {
    // The casts wrap modulo 256: entry 7 has blue 280 - 256 = 24, and entry 23 has green 200 - 207
    // = -7, stored as 249.
    palette.push_back(RgbQuad{static_cast<uint8_t>(i * 40), static_cast<uint8_t>(200 - i * 9),
                              static_cast<uint8_t>(i * 17 + 3), 0});
  }
  if (bits <= 8) {
    ASSERT_EQ(standin::setBitmapPalette(source.descriptor, palette.data(), 1 << bits), 1);
  }
  for (int32_t y = 0; y < HEIGHT; ++y) {
    uint8_t* row = source.row(y);
    for (int32_t x = 0; x < WIDTH; ++x) {
      // Without a limit each pixel gets its own number from 0 to 368, which the indexed depths
      // then cut to their range: at 8 bits, 368 is stored as 112. With 5 colours, x = 4 and y = 1
      // give 6 % 5 = 1.
      const int32_t n = distinct > 0 ? (x + 2 * y) % distinct : x * HEIGHT + y;
      // In the gradient, blue differs in each column and green in each row, even where y * 50
      // wraps (y = 6 gives 44), so the 369 colours are distinct at 24 and 32 bits. With 5 colours,
      // n * 60 reaches 240 and does not wrap.
      const uint8_t blue = static_cast<uint8_t>(distinct > 0 ? n * 60 : x * 6);
      const uint8_t green = static_cast<uint8_t>(distinct > 0 ? 255 - n * 50 : y * 50);
      const uint8_t red = static_cast<uint8_t>(distinct > 0 ? n * 33 : (x * y * 7) & 255);
      switch (bits) {
        // The pixels of a byte are gathered with OR, which relies on the storage being zero when
        // the bitmap is made.
        case 1: row[x / 8] = static_cast<uint8_t>(row[x / 8] | ((n & 1) << (7 - x % 8))); break;
        case 4: row[x / 2] = static_cast<uint8_t>(row[x / 2] | ((n & 15) << (x % 2 ? 0 : 4))); break;
        case 8: row[x] = static_cast<uint8_t>(n); break;
        case 16: {
          const uint32_t w = uint32_t{red} >> 3 << 10 | uint32_t{green} >> 3 << 5 | uint32_t{blue} >> 3;
          row[2 * x] = static_cast<uint8_t>(w);
          row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
          break;
        }
        default: {
          uint8_t* p = row + bits / 8 * x;
          p[0] = blue;
          p[1] = green;
          p[2] = red;
          // A ramp that wraps, so that many alpha values occur: x = 12 gives 240 and x = 13 gives
          // 260 - 256 = 4.
          if (bits == 32) p[3] = static_cast<uint8_t>(x * 20);
        }
      }
    }
  }
}

struct ConversionCase {
  const char* what;
  int32_t sourceBits;
  int32_t distinct;  // 0 = a gradient of many colours
  int32_t targetBits;
  bool exact;  // every pixel keeps its colour (else: reduced)
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.what; }

class StandinSaveStart : public testing::TestWithParam<ConversionCase> {};

TEST_P(StandinSaveStart, MakesTheWorkBitmapRowBufferAndColourTable) {
  const ConversionCase& c = GetParam();
  // Only a reduction to a palette needs the library. Exact cases with a palette target have
  // colours that fit the target and run without it.
  if (!c.exact && c.targetBits <= 8 && !standin::haveImagequant())
    GTEST_SKIP() << "built without libimagequant";
  OwnedBitmap source;
  fillSource(source, c.sourceBits, c.distinct);
  // Taken after the source is made, so that the source's own bitmap is part of the baseline and
  // the differences below belong to saveStart alone.
  const LiveCounts before = standin::liveCounts();

  SavePreparation context;
  BitmapDescriptor* work = nullptr;
  uint8_t* rowBuffer = nullptr;
  ColorTableRecord* table = nullptr;
  uint32_t flags = 0x1000;
  ASSERT_EQ(standin::saveStart(source.get(), &work, c.targetBits, &flags, &rowBuffer, 1,
                               standin::callbackDataOf(context), 0, &table),
            1);
  ASSERT_NE(work, nullptr);
  ASSERT_NE(rowBuffer, nullptr);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(standin::liveCounts().bitmaps, before.bitmaps + 1);
  // One bitmap and three memory blocks are all that a successful start may leave live. The check
  // after saveEnd expects the same baseline again, so a new allocation in saveStart needs its
  // release there and a new number here.
  EXPECT_EQ(standin::liveCounts().memoryBlocks, before.memoryBlocks + 3);
  EXPECT_EQ(work->width, WIDTH);
  EXPECT_EQ(work->height, HEIGHT);
  EXPECT_EQ(work->bitsPerPixel, c.targetBits);
  EXPECT_EQ(work->bytesPerLine, testkit::rowBytes(c.targetBits, WIDTH));
  EXPECT_EQ(work->rowOrder, ROW_ORDER_TOP_FIRST);
  EXPECT_EQ(work->xResolution, 72);
  EXPECT_EQ(work->yResolution, 96);

  if (c.targetBits <= 8) {
    int32_t count = 0;
    const RgbQuad* palette = standin::bitmapPalette(*work, &count);
    ASSERT_NE(palette, nullptr);
    EXPECT_LE(count, 1 << c.targetBits);
    EXPECT_EQ(std::memcmp(table->entries, palette, static_cast<size_t>(count) * 4), 0)
        << "entries from byte 8";
  }
  // Reduced images are measured against the standard palette of the depth, nearest colour per pixel.
  std::vector<RgbQuad> standard(256);
  const bool hasStandard = standin::standardPalette(standard.data(), c.targetBits) == 1;
  // Sum of the channel differences, from 0 to 765. Alpha is left out because a palette entry has
  // none to compare.
  auto distance = [](Colour a, Colour b) {
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
  };
  double error = 0;
  double standardError = 0;
  for (int32_t y = 0; y < HEIGHT; ++y) {
    for (int32_t x = 0; x < WIDTH; ++x) {
      Colour expected = colourOf(source.descriptor, x, y);
      const Colour got = colourOf(*work, x, y);
      // A 16-bit source passes through this unchanged, since its colours are already widened 5-bit
      // values: 132 >> 3 is 16 again, which widens to 132.
      if (c.targetBits == 16) expected = truncatedTo555(expected);
      // Alpha survives only from 32 to 32 bits. For other pairs the work pixel has to read as
      // opaque, whatever ramp the source holds.
      if (c.targetBits != 32 || c.sourceBits != 32) expected.alpha = 255;
      if (c.exact) {
        EXPECT_EQ(got, expected) << x << "," << y;
      }
      error += distance(got, expected);
      if (hasStandard) {
        int32_t best = 1 << 30;
        for (int32_t i = 0; i < (1 << c.targetBits); ++i) {
          const RgbQuad q = standard[static_cast<size_t>(i)];
          // The nearest entry is picked for each pixel alone, so the sum is the least error the
          // standard palette can reach in this measure.
          best = std::min(best, distance(Colour{q.blue, q.green, q.red, 255}, expected));
        }
        standardError += best;
      }
    }
  }
  if (!c.exact) {
    EXPECT_TRUE(context.quantized);
    EXPECT_LT(error, standardError) << "a palette made for the image beats the standard one";
    if (c.targetBits == 8) {
      // The mean error per channel: 3 * 41 * 9 = 1107 channel values, so the summed distance has
      // to stay below 4428.
      EXPECT_LT(error / (3.0 * WIDTH * HEIGHT), 4.0);
    }
  }

  // The row callback hands out storage rows as they are.
  for (int32_t r : {0, HEIGHT - 1}) {
    // The filler makes bytes that the callback leaves out show up, padding included, since the
    // whole line is compared.
    std::memset(rowBuffer, 0xEE, static_cast<size_t>(work->bytesPerLine));
    EXPECT_EQ(standin::saveRow(source.get(), work, rowBuffer, r, 1, flags, standin::callbackDataOf(context),
                               0, table),
              1);
    EXPECT_EQ(std::memcmp(rowBuffer, standin::bitmapRow(*work, r), static_cast<size_t>(work->bytesPerLine)),
              0);
  }
  // Row 9 is one past the last row. This call passes 0 as callback data, so it does not reach the
  // context, and rowCalls stays at the 2 calls of the loop above.
  EXPECT_EQ(standin::saveRow(source.get(), work, rowBuffer, HEIGHT, 1, flags, 0, 0, table),
            standin::HOST_E_PLACE_ROW);
  EXPECT_EQ(context.rowCalls, 2);

  // The pointers go in by address because the end call both releases what they refer to and sets
  // them to null.
  standin::saveEnd(source.get(), &work, &flags, &rowBuffer, &table);
  EXPECT_EQ(work, nullptr);
  EXPECT_EQ(rowBuffer, nullptr);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(standin::liveCounts(), before);
}

// A case is exact when the target can hold all colours of the source, as with 5 colours in the 16
// entries of 4 bits. At 16 bits, exact means equal after the cut to 5 bits a channel.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinSaveStart,
    testing::Values(
        ConversionCase{"8 to 8, copied", 8, 0, 8, true}, ConversionCase{"1 to 1, copied", 1, 2, 1, true},
        ConversionCase{"24 to 24, copied", 24, 0, 24, true},
        ConversionCase{"32 to 32, alpha kept", 32, 0, 32, true},
        ConversionCase{"16 to 16, copied", 16, 0, 16, true},
        ConversionCase{"1 to 4, indexes kept", 1, 2, 4, true},
        ConversionCase{"4 to 8, indexes kept", 4, 0, 8, true}, ConversionCase{"4 to 24", 4, 0, 24, true},
        ConversionCase{"8 to 32", 8, 0, 32, true}, ConversionCase{"16 to 32", 16, 0, 32, true},
        ConversionCase{"24 to 32, opaque", 24, 0, 32, true}, ConversionCase{"32 to 24", 32, 0, 24, true},
        ConversionCase{"24 to 16", 24, 0, 16, true}, ConversionCase{"8 to 16", 8, 0, 16, true},
        ConversionCase{"24 with 5 colours to 4", 24, 5, 4, true},
        ConversionCase{"32 with 2 colours to 1", 32, 2, 1, true},
        ConversionCase{"8 using 16 entries to 4", 8, 16, 4, true},
        ConversionCase{"24 gradient to 8 (libimagequant)", 24, 0, 8, false},
        ConversionCase{"24 gradient to 4 (libimagequant)", 24, 0, 4, false},
        ConversionCase{"32 gradient to 1 (libimagequant)", 32, 0, 1, false}));

TEST(StandinSaveStartFailures, NothingIsLeftWhenStartFailsAnywhere) {
  OwnedBitmap source;
  fillSource(source, 24, 0);
  const LiveCounts before = standin::liveCounts();
  // failAllocation counts from 1, and 0 lets all allocations work. The cases with 0 therefore fail
  // by their depth alone: 2 and 7 bits are refused with -27, while a failed allocation gives -1.
  struct Case {
    int32_t failAllocation;
    int32_t bits;
    int32_t result;
  };
  for (const Case& c :
       {Case{1, 8, -1}, Case{2, 8, -1}, Case{3, 8, -1}, Case{4, 8, -1}, Case{0, 2, -27}, Case{0, 7, -27}}) {
    SCOPED_TRACE(std::to_string(c.failAllocation) + "/" + std::to_string(c.bits));
    SavePreparation context;
    context.failAllocation = c.failAllocation;
    auto* work = reinterpret_cast<BitmapDescriptor*>(uintptr_t{0x1234});  // the callback clears what it gets
    uint8_t* rowBuffer = nullptr;
    ColorTableRecord* table = nullptr;
    uint32_t flags = 0;
    EXPECT_EQ(standin::saveStart(source.get(), &work, c.bits, &flags, &rowBuffer, 1,
                                 standin::callbackDataOf(context), 0, &table),
              c.result);
    EXPECT_EQ(work, nullptr);
    EXPECT_EQ(rowBuffer, nullptr);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(standin::liveCounts(), before);
    standin::saveEnd(source.get(), &work, &flags, &rowBuffer, &table);  // the filter still calls it
    EXPECT_EQ(standin::liveCounts(), before);
  }
  standin::saveEnd(nullptr, nullptr, nullptr, nullptr, nullptr);
  BitmapDescriptor* work = nullptr;
  uint8_t* rowBuffer = nullptr;
  ColorTableRecord* table = nullptr;
  BitmapDescriptor stranger{};
  // A descriptor the kernel did not set up is refused with -13, and so is a null place for the
  // work bitmap.
  EXPECT_EQ(standin::saveStart(&stranger, &work, 8, nullptr, &rowBuffer, 1, 0, 0, &table), -13);
  EXPECT_EQ(standin::saveStart(source.get(), nullptr, 8, nullptr, &rowBuffer, 1, 0, 0, &table), -13);
}

// ---- Masks from alpha ---------------------------------------------------------

TEST(StandinMaskFromBitmap, AlphaBelow128IsTransparentAndTheMaskMatchesTheSource) {
  constexpr int32_t W = 37;  // two 32-bit words per mask row, with padding
  struct Case {
    const char* what;
    int32_t bits;
    int32_t rowOrder;
    bool attachLoadedMask;
  };
  for (const Case& c : {Case{"32 bits, top row first", 32, ROW_ORDER_TOP_FIRST, false},
                        Case{"32 bits, bottom row first", 32, ROW_ORDER_BOTTOM_FIRST, false},
                        Case{"24 bits: opaque", 24, ROW_ORDER_BOTTOM_FIRST, false},
                        Case{"8 bits with a loaded icon mask", 8, ROW_ORDER_BOTTOM_FIRST, true}}) {
    SCOPED_TRACE(c.what);
    OwnedBitmap source;
    ASSERT_EQ(source.make(W, 2, c.bits), 1);
    source.descriptor.rowOrder = c.rowOrder;
    // Row 0 rises from 0 to 252 and passes the limit between x = 18 (126) and x = 19 (133). Row 1
    // starts at 100, meets 128 exactly at x = 4 and wraps to 5 at x = 23, so its opaque run is x =
    // 4 to 22.
    auto alphaOf = [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 7 + y * 100) % 256); };
    if (c.bits == 32) {
      for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < W; ++x) source.row(y)[4 * x + 3] = alphaOf(x, y);
      }
    }
    OwnedBitmap loadedMask;
    if (c.attachLoadedMask) {
      ASSERT_EQ(loadedMask.make(W, 2, 1), 1);
      // A loaded mask marks transparent pixels with 1, while the mask made below marks drawn
      // pixels with 1, so the bits have to come out inverted.
      loadedMask.row(1)[0] = 0xA0;  // pixels 0 and 2 of storage row 1 are transparent
      ASSERT_EQ(svcApplyMask(source.get(), 0, loadedMask.get(), APPLY_MASK_MODE), 1);
    }
    auto* mask =
        static_cast<BitmapDescriptor*>(krnMemAlloc(164));  // uninitialised, as the filter hands it over
    ASSERT_EQ(svcMaskFromBitmap(source.get(), mask, 164), 1);
    EXPECT_EQ(mask->width, W);
    EXPECT_EQ(mask->height, 2);
    EXPECT_EQ(mask->bitsPerPixel, 1);
    EXPECT_EQ(mask->bytesPerLine, 8);
    EXPECT_EQ(mask->rowOrder, c.rowOrder);
    for (int32_t y = 0; y < 2; ++y) {
      const uint8_t* row = standin::bitmapRow(*mask, y);
      // All 64 bits of the line are checked: the 27 padding bits after pixel 36 must be 1, as for
      // drawn pixels.
      for (int32_t x = 0; x < 64; ++x) {
        bool drawn = true;
        if (x < W && c.bits == 32) drawn = alphaOf(x, y) >= 128;
        if (x < W && c.attachLoadedMask) drawn = !(y == 1 && (x == 0 || x == 2));
        EXPECT_EQ((row[x / 8] >> (7 - x % 8)) & 1, drawn ? 1 : 0) << x << "," << y;
      }
    }
    // The pixel storage is released through the descriptor, so it has to go before the memory that
    // holds the descriptor.
    krnBitmapFree(mask);
    krnMemFree(mask);
  }
}

TEST(StandinMaskFromBitmap, RefusesASourceWithoutPixelsAndMakesNothing) {
  BitmapDescriptor source;
  // Set up but without krnBitmapAllocate, so this is a known bitmap that has no pixel storage.
  ASSERT_EQ(krnBitmapInit(&source, 164, 4, 4, 32), 1);
  BitmapDescriptor mask;
  EXPECT_EQ(svcMaskFromBitmap(&source, &mask, 164), 0);
  EXPECT_EQ(svcMaskFromBitmap(nullptr, &mask, 164), 0);
  EXPECT_EQ(standin::liveCounts().bitmaps, 0);
  // The two refused calls above have been counted already. The reset starts the numbering again,
  // so that fault number 1 hits the next call.
  standin::resetControls();
  standin::injectFault(
      standin::Fault{standin::Service::MaskFromBitmap, false, 1, standin::FaultKind::Fail, 0, false});
  OwnedBitmap real;
  ASSERT_EQ(real.make(4, 4, 32), 1);
  EXPECT_EQ(svcMaskFromBitmap(real.get(), &mask, 164), 0);
  // The one live bitmap is the source; the faulted call must not have made a mask.
  EXPECT_EQ(standin::liveCounts().bitmaps, 1);
  EXPECT_TRUE(standin::callLog().back().faulted);
}

}  // namespace
