// Raw pixel data described by the caller: format codes, palette, masks,
// offsets and the files that cannot be opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/dibflt.h"
#include "load/load_driver.h"
#include "standin/host.h"
#include "support/load_fixture.h"
#include "support/scratch_file.h"

namespace {

using loadtest::hex;
using loadtest::LoadSetup;

// A raw load into a host bitmap, so that the palette it is given can be read back.
struct RawLoad {
  // Lives beside the setup because the request only points at it through `target.get()`, and the
  // palette tests read and change its descriptor around the load.
  standin::OwnedBitmap target;
  LoadSetup setup;
  // `stride` is the byte length of one stored row, padding included: four 8-bit pixels, two 16-bit
  // pixels or one padded 24-bit pixel each give 4.
  RawLoad(const std::string& path, int32_t format, int32_t width, int32_t height, int32_t bits,
          int32_t stride)
      : setup(path, width, height, bits, stride) {
    EXPECT_EQ(target.make(width, height, bits), FLT_OK);
    setup.request.bitmap = target.get();
    setup.info.format = format;
  }
  int32_t load() { return fltLoad(&setup.request); }
  // `at` throws when the row was not delivered, so a missing row fails the test instead of reading
  // past the recorder's list.
  const std::vector<uint8_t>& row(size_t r) const { return setup.recorder.rows.at(r).bytes; }
};

TEST(LoadRaw, FormatCodesPickTheDecoderByDepthFirst) {
  ScratchDir dir;
  struct Case {
    const char* name;
    int32_t format, bits;
    const char* data;
    const char* row;
    int32_t flags;
  };
  // In the run-length rows, "03 07" is three pixels of 07 and "00 01" ends the bitmap, so the
  // fourth pixel stays 00. At 4 bits "03 12" alternates the nibbles 1, 2, 1, giving "12 10" and
  // two bytes of padding. Read as rle8, "01 02 03 04" is one 02 and three 04. Decoded rows carry
  // flags 0x0F, plain ones 0x2F.
  const Case cases[] = {
      {"158 at 8 bits is rle8", FORMAT_RAW_RLE8, 8, "03 07 00 01", "07 07 07 00", 0x0F},
      {"158 at 4 bits is rle4", FORMAT_RAW_RLE8, 4, "03 12 00 01", "12 10 00 00", 0x0F},
      {"157 at 8 bits is rle8", FORMAT_RAW_RLE4, 8, "03 07 00 01", "07 07 07 00", 0x0F},
      {"156 is plain rows", FORMAT_RAW, 8, "01 02 03 04", "01 02 03 04", 0x2F},
      {"159 at 8 bits decodes rle8 as well", FORMAT_RAW_BITFIELDS, 8, "01 02 03 04", "02 04 04 04", 0x0F},
      {"159 at 32 bits is plain rows", FORMAT_RAW_BITFIELDS, 32, "01 02 03 04", "01 02 03 04", 0x2F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four data bytes hold one pixel at 32 bits and four at 8 bits, so the width changes while the
    // stride stays 4.
    RawLoad raw(dir.write("raw.bin", hex(c.data)), c.format, c.bits == 32 ? 1 : 4, 1, c.bits, 4);
    EXPECT_EQ(raw.load(), FLT_OK);
    EXPECT_EQ(raw.row(0), hex(c.row));
    EXPECT_EQ(raw.setup.recorder.rows.at(0).rowFlags, c.flags);
  }
}

TEST(LoadRaw, MasksNotTheCodeDecideThe16BitLayout) {
  ScratchDir dir;
  // Little-endian, these are the pixels 0xFFFF and 0xF800. Narrowed from 5-6-5 to 5-5-5 they
  // become 0x7FFF and 0x7C00, stored as "ff 7f 00 7c"; taken as 5-5-5 already, they pass
  // unchanged.
  const std::string path = dir.write("raw16.bin", hex("ff ff 00 f8"));
  struct Case {
    const char* name;
    int32_t format, bits;
    uint32_t flags, red, green, blue;
    int32_t result;
    const char* row;
  };
  // The masks count only when `RAW_HAS_MASKS` is set and the depth is 16. A blue mask of 0x1E, one
  // bit short of 0x1F, is then enough to refuse the load.
  const Case cases[] = {
      {"159 with 5-6-5 masks", FORMAT_RAW_BITFIELDS, 16, RAW_HAS_MASKS, 0xF800, 0x7E0, 0x1F, FLT_OK,
       "ff 7f 00 7c"},
      {"159 without the mask bit", FORMAT_RAW_BITFIELDS, 16, 0, 0xF800, 0x7E0, 0x1F, FLT_OK, "ff ff 00 f8"},
      {"156 with 5-6-5 masks", FORMAT_RAW, 16, RAW_HAS_MASKS, 0xF800, 0x7E0, 0x1F, FLT_OK, "ff 7f 00 7c"},
      {"5-5-5 masks", FORMAT_RAW, 16, RAW_HAS_MASKS, 0x7C00, 0x3E0, 0x1F, FLT_OK, "ff ff 00 f8"},
      {"other masks at 16 bits", FORMAT_RAW, 16, RAW_HAS_MASKS, 0x7C00, 0x3E0, 0x1E, FLT_E_FORMAT, ""},
      {"other masks at 24 bits are ignored", FORMAT_RAW, 24, RAW_HAS_MASKS, 0x7C00, 0x3E0, 0x1E, FLT_OK,
       "ff ff 00 f8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawLoad raw(path, c.format, c.bits == 16 ? 2 : 1, 1, c.bits, 4);
    raw.setup.raw.rawFlags = c.flags;
    raw.setup.raw.redMask = c.red;
    raw.setup.raw.greenMask = c.green;
    raw.setup.raw.blueMask = c.blue;
    standin::clearCallLog();
    EXPECT_EQ(raw.load(), c.result);
    // Checked for both outcomes: a load refused for its masks must leave no file handle open
    // either.
    EXPECT_EQ(standin::liveCounts().openHandles, 0);
    if (c.result == FLT_OK) {
      EXPECT_EQ(raw.row(0), hex(c.row));
    } else {
      EXPECT_TRUE(raw.setup.recorder.rows.empty());
    }
    EXPECT_EQ(loadtest::loggedCalls(standin::Service::GetServiceTable), 0) << "a raw load keeps the table";
  }
}

TEST(LoadRaw, DataOffsetIsUsedOnlyWhenAsked) {
  ScratchDir dir;
  const std::string path = dir.write("off.bin", hex("11 11 11 11 22 22 22 22"));
  // The offset is 4 in both passes and only the request's switch differs, so a load that looked at
  // the offset alone would fail the first pass.
  for (uint32_t useOffset : {0u, 1u}) {
    RawLoad raw(path, FORMAT_RAW, 4, 1, 8, 4);
    raw.setup.raw.dataOffset = 4;
    raw.setup.request.useRawOffset = useOffset;
    EXPECT_EQ(raw.load(), FLT_OK);
    EXPECT_EQ(raw.row(0), hex(useOffset != 0 ? "22 22 22 22" : "11 11 11 11"));
  }
}

TEST(LoadRaw, DataOffsetPastTheKernelsPositionsIsRefused) {
  ScratchDir dir;
  const std::string path = dir.write("far.bin", hex("11 11 11 11"));
  struct Case {
    uint32_t useOffset, dataOffset;
    int32_t result;
  };
  // 0x7FFFFFFF is the largest signed 32-bit position, and one more is refused. The last case has
  // that same refused offset but leaves it switched off, so it loads from byte 0.
  const Case cases[] = {{1, 0x7FFFFFFFu, FLT_OK},
                        {1, 0x80000000u, FLT_E_SEEK},
                        {1, 0xFFFFFFFFu, FLT_E_SEEK},
                        {0, 0x80000000u, FLT_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataOffset);
    RawLoad raw(path, FORMAT_RAW, 4, 1, 8, 4);
    raw.setup.raw.dataOffset = c.dataOffset;
    raw.setup.request.useRawOffset = c.useOffset;
    EXPECT_EQ(raw.load(), c.result);
    // A position the file lacks reads short, and a short last row is still delivered.
    const size_t rows = c.result == FLT_OK ? 1u : 0u;
    ASSERT_EQ(raw.setup.recorder.rows.size(), rows);
    // Only the load from byte 0 has file data behind its row; for the offset past the end, just
    // the row count is checked.
    if (c.useOffset == 0) {
      EXPECT_EQ(raw.row(0), hex("11 11 11 11"));
    }
  }
}

TEST(LoadRaw, PaletteIsTheCallersOrTheStandardOne) {
  ScratchDir dir;
  const std::string path = dir.write("p.bin", hex("00 01 02 03"));
  {
    RawLoad standard(path, FORMAT_RAW, 4, 1, 8, 4);
    // The descriptor's colour count sets how many palette entries the load hands over, so it is
    // fixed before `load`.
    standard.target.descriptor.colorCount = 256;
    EXPECT_EQ(standard.load(), FLT_OK);
    RgbQuad expected[256] = {};
    standin::standardPalette(expected, 8);
    int32_t count = 0;
    const RgbQuad* palette = standin::bitmapPalette(standard.target.descriptor, &count);
    ASSERT_EQ(count, 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(palette[i].red, expected[i].red) << i;
  }
  {
    RawLoad given(path, FORMAT_RAW, 4, 1, 8, 4);
    given.setup.raw.rawFlags = RAW_HAS_PALETTE;
    // The first member of `RgbQuad` is blue and the third red, so entry 2 reads back as blue 2,
    // red 9.
    for (int i = 0; i < 256; ++i) given.setup.raw.palette[i] = RgbQuad{static_cast<uint8_t>(i), 0, 9, 0};
    // Fewer colours than the 256 supplied: only the first three may reach the bitmap.
    given.target.descriptor.colorCount = 3;
    EXPECT_EQ(given.load(), FLT_OK);
    int32_t count = 0;
    const RgbQuad* palette = standin::bitmapPalette(given.target.descriptor, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(palette[2].blue, 2);
    EXPECT_EQ(palette[2].red, 9);
  }
}

TEST(LoadRaw, PaletteCountIsKeptWithinTheTable) {
  ScratchDir dir;
  const std::string path = dir.write("p.bin", hex("00 01 02 03"));
  struct Case {
    int32_t colorCount;
    uint32_t handed;
  };
  // The count is held to 0 through 256, the entries the caller's table has: 300 becomes 256 and -5
  // becomes 0. Even with 0 the palette service is still called once.
  for (const Case& c : {Case{300, 256}, Case{256, 256}, Case{-5, 0}}) {
    SCOPED_TRACE(c.colorCount);
    RawLoad raw(path, FORMAT_RAW, 4, 1, 8, 4);
    raw.target.descriptor.colorCount = c.colorCount;
    standin::clearCallLog();
    EXPECT_EQ(raw.load(), FLT_OK);
    const auto calls = standin::callsOf(standin::Service::BitmapSetPalette);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.at(2), c.handed);
  }
}

TEST(LoadRaw, DeepPixelsTouchNoPaletteAndADepthIsNotCheckedHere) {
  ScratchDir dir;
  const std::string path = dir.write("d.bin", hex("01 02 03 00 04 05 06 00"));
  // Each 24-bit row is one 3-byte pixel and a padding byte, so the eight bytes make two rows.
  RawLoad raw(path, FORMAT_RAW, 1, 2, 24, 4);
  standin::clearCallLog();
  EXPECT_EQ(raw.load(), FLT_OK);
  EXPECT_EQ(loadtest::loggedCalls(standin::Service::BitmapSetPalette), 0);
  EXPECT_EQ(loadtest::loggedCalls(standin::Service::StandardPalette), 0);
  EXPECT_EQ(raw.setup.recorder.rows.size(), 2u);

  // A depth without a row layout reads nothing; the rows come out blank.
  LoadSetup odd(path, 4, 2, 3, 0);
  odd.info.format = FORMAT_RAW;
  EXPECT_EQ(loadImage(&odd.request), FLT_OK);
  EXPECT_EQ(odd.recorder.rows.size(), 2u);
}

TEST(LoadRaw, FileThatCannotBeOpenedLeavesThePaletteSet) {
  ScratchDir dir;
  // `file` only names a path in the scratch directory; nothing is written there, so the open
  // fails.
  RawLoad raw(dir.file("absent.bin"), FORMAT_RAW, 4, 1, 8, 4);
  raw.target.descriptor.colorCount = 2;
  standin::clearCallLog();
  EXPECT_EQ(raw.load(), FLT_E_OPEN_READ);
  // This count also shows that the palette call is in the log, which the comparison of positions
  // below relies on.
  EXPECT_EQ(loadtest::loggedCalls(standin::Service::BitmapSetPalette), 1);
  EXPECT_LT(loadtest::firstLoggedCall(standin::Service::BitmapSetPalette),
            loadtest::firstLoggedCall(standin::Service::FileOpen));
}

}  // namespace
