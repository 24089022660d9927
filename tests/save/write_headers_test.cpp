// Header and palette bytes of every file layout a save writes.
#include <gtest/gtest.h>

#include "save/write_headers.h"
#include "support/save_helpers.h"
#include "support/scratch_file.h"
#include "testkit/byte_builder.h"

using savetest::u16At;
using savetest::u32At;

namespace {

struct HeaderCase {
  const char* name;
  HeaderKind kind;
  int32_t depth;
  int32_t width;
  int32_t height;
  int32_t xResolution;
  int32_t yResolution;
  // For the bitmap kinds this equals expectedLength, since the rows follow the palette directly.
  uint32_t expectedDataOffset;  // bitmap kinds; 0 for icons
  uint32_t expectedImageBytes;
  uint32_t expectedLength;  // bytes written before the first row
};

// The palette entries the recorder hands out, as the file stores them.
std::vector<uint8_t> paletteBytes(const ColorTableRecord& table, uint32_t entries, bool threeBytes) {
  // Entries are stored blue, green, red. The OS/2 1.x layout ends there, while the others add the
  // reserved byte, so 16 entries take 48 or 64 bytes.
  ByteBuilder out;
  for (uint32_t i = 0; i < entries; ++i) {
    const RgbQuad& c = table.entries[i];
    out.u8(c.blue).u8(c.green).u8(c.red);
    if (!threeBytes) out.u8(c.reserved);
  }
  return out.data();
}

// Writes the headers alone to a new file and returns what arrived there. The result of
// writeHeaders goes back through the pointer without being checked, so the caller has to look at
// it before it trusts the bytes.
std::vector<uint8_t> writeAndRead(const ScratchDir& dir, const BitmapDescriptor& work, int32_t depth,
                                  HeaderKind kind, const ColorTableRecord& table, int32_t* result) {
  const std::string path = dir.file("headers.bin");
  const int32_t file =
      krnFileOpen(path.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE);
  EXPECT_NE(file, FILE_INVALID_HANDLE);
  *result = writeHeaders(file, &work, depth, kind, &table);
  krnFileClose(file);
  return readWholeFile(path);
}

// The headers `kind` writes for a work bitmap of `width` x `height` at `depth`, with the recorder's palette.
std::vector<uint8_t> headersOf(const ScratchDir& dir, int32_t width, int32_t height, int32_t depth,
                               HeaderKind kind, int32_t* result) {
  // The recorder owns the work bitmap and the palette, so it has to live until writeAndRead
  // returns.
  const savetest::SaveRecorder recorder(width, height, depth);
  return writeAndRead(dir, recorder.work, depth, kind, recorder.colorTable, result);
}

class HeaderBytes : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderBytes, WritesEveryFieldOfTheKind) {
  const HeaderCase& c = GetParam();
  ScratchDir dir;
  savetest::SaveRecorder recorder(c.width, c.height, c.depth);
  recorder.work.xResolution = c.xResolution;
  recorder.work.yResolution = c.yResolution;
  int32_t result = 0;
  const std::vector<uint8_t> bytes =
      writeAndRead(dir, recorder.work, c.depth, c.kind, recorder.colorTable, &result);
  ASSERT_EQ(result, FLT_OK);
  ASSERT_EQ(bytes.size(), c.expectedLength);

  // 16, 24 and 32 bits store colours directly and have no palette here.
  const uint32_t entries = c.depth <= 8 ? 1u << c.depth : 0;
  // Dots per inch to pixels per metre: the values a reader expects.
  const auto perMetre = [](int32_t dpi) -> uint32_t {
    switch (dpi) {
      case 1: return 39;
      case 72: return 2835;
      case 96: return 3780;
      case 300: return 11811;
      default: return 0;
    }
  };
  const uint32_t ppmX = perMetre(c.xResolution);
  const uint32_t ppmY = perMetre(c.yResolution);
  const bool icon = c.kind == KIND_ICON || c.kind == KIND_CURSOR;
  const uint32_t compression = c.kind == KIND_WIN_BMP_RLE ? (c.depth == 8 ? 1 : 2) : 0;

  ByteBuilder expected;
  if (icon) {
    // The directory: a reserved 0, the type (1 for icons, 2 for cursors) and one image.
    expected.u16(0).u16(c.kind == KIND_CURSOR ? 2 : 1).u16(1);
    // Width and height have one byte each, so 255 is the largest size this entry can state
    // directly. The colour count also has one byte: 256 colours do not fit and are stored as 0, as
    // are depths without a palette. The entry's size covers the header, the palette and both
    // images; the image starts at 6 + 16 = 22.
    expected.u8(static_cast<uint32_t>(c.width))
        .u8(static_cast<uint32_t>(c.height))
        .u8(c.depth < 8 ? 1u << c.depth : 0)
        .u8(0)
        .u16(0)
        .u16(0)
        .u32(40 + 4 * entries + c.expectedImageBytes)
        .u32(22);
  } else {
    expected.u16(0x4D42)
        .u32(c.expectedDataOffset + c.expectedImageBytes)
        .u16(0)
        .u16(0)
        .u32(c.expectedDataOffset);
  }
  if (c.kind == KIND_OS2_V1) {
    // The core header has 12 bytes with 16-bit sizes, and no fields for compression, image size or
    // resolution.
    expected.u32(12)
        .u16(static_cast<uint32_t>(c.width))
        .u16(static_cast<uint32_t>(c.height))
        .u16(1)
        .u16(static_cast<uint32_t>(c.depth));
  } else {
    // An icon's header gives twice the height, because the colour rows and the mask rows count as
    // one image. Its resolutions stay 0 even when the work bitmap has some.
    expected.u32(c.kind == KIND_OS2_V2 ? 64 : 40)
        .i32(c.width)
        .i32(icon ? 2 * c.height : c.height)
        .u16(1)
        .u16(static_cast<uint32_t>(c.depth))
        .u32(compression)
        .u32(c.expectedImageBytes)
        .u32(icon ? 0 : ppmX)
        .u32(icon ? 0 : ppmY)
        .u32(0)
        .u32(0);
    // The 64-byte header begins with the same 40 bytes; the other 24 are zero.
    if (c.kind == KIND_OS2_V2) expected.fill(24);
  }
  expected.bytes(paletteBytes(recorder.colorTable, entries, c.kind == KIND_OS2_V1));
  EXPECT_EQ(bytes, expected.data());
}

// Image bytes count rows padded to 4 bytes, and for icons the mask rows as well. Icon255 has 128
// bytes of colour and 32 of mask in each row. The run-length cases expect the uncompressed size,
// because the headers are written before any row is encoded.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HeaderBytes,
    testing::Values(
        // 10 x 10 at 8 bits, 12 bytes a row: 1078 + 120 = 1198 bytes.
        HeaderCase{"WinBmp8", KIND_WIN_BMP, 8, 10, 10, 96, 72, 1078, 120, 1078},
        HeaderCase{"WinBmp24", KIND_WIN_BMP, 24, 3, 2, 0, 0, 54, 24, 54},
        HeaderCase{"WinBmp1", KIND_WIN_BMP, 1, 9, 1, 300, 1, 62, 4, 62},
        HeaderCase{"WinBmp16", KIND_WIN_BMP, 16, 3, 3, 0, 0, 54, 24, 54},
        HeaderCase{"WinBmp32", KIND_WIN_BMP, 32, 2, 2, 0, 0, 54, 16, 54},
        HeaderCase{"Rle8", KIND_WIN_BMP_RLE, 8, 4, 1, 96, 96, 1078, 4, 1078},
        HeaderCase{"Rle4", KIND_WIN_BMP_RLE, 4, 5, 2, 72, 72, 118, 8, 118},
        // 26 + 48 = 74, sixteen 3-byte entries.
        HeaderCase{"Os2V1Four", KIND_OS2_V1, 4, 7, 3, 96, 72, 74, 12, 74},
        HeaderCase{"Os2V1True", KIND_OS2_V1, 24, 2, 2, 96, 72, 26, 16, 26},
        // 78 + 8 = 86, the last 24 header bytes 0.
        HeaderCase{"Os2V2One", KIND_OS2_V2, 1, 8, 8, 96, 72, 86, 32, 86},
        // 16 x 16 at 8 bits: mask rows of 4, image bytes 320, entry size 1384.
        HeaderCase{"Icon8", KIND_ICON, 8, 16, 16, 96, 72, 0, 320, 22 + 40 + 1024},
        HeaderCase{"Icon24", KIND_ICON, 24, 3, 2, 96, 72, 0, 32, 62},
        HeaderCase{"Cursor1", KIND_CURSOR, 1, 32, 32, 96, 72, 0, 256, 22 + 40 + 8},
        HeaderCase{"Icon255", KIND_ICON, 4, 255, 255, 0, 0, 0, (128 + 32) * 255, 22 + 40 + 64}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(HeaderValues, ResolutionsConvertToPixelsPerMetre) {
  ScratchDir dir;
  savetest::SaveRecorder recorder(1, 1, 24);
  recorder.work.xResolution = 96;
  recorder.work.yResolution = 72;
  int32_t result = 0;
  std::vector<uint8_t> bytes =
      writeAndRead(dir, recorder.work, 24, KIND_WIN_BMP, recorder.colorTable, &result);
  // The file header takes 14 bytes; the resolutions are at 24 and 28 in the header after it. Both
  // bitmap kinds tested here have them at the same place.
  EXPECT_EQ(u32At(bytes, 14 + 24), 3780u);
  EXPECT_EQ(u32At(bytes, 14 + 28), 2835u);
  recorder.work.xResolution = 0;
  recorder.work.yResolution = 1;
  bytes = writeAndRead(dir, recorder.work, 24, KIND_OS2_V2, recorder.colorTable, &result);
  EXPECT_EQ(u32At(bytes, 14 + 24), 0u);
  EXPECT_EQ(u32At(bytes, 14 + 28), 39u);
}

TEST(HeaderValues, CursorHasTypeTwoAndHotSpotZero) {
  ScratchDir dir;
  int32_t result = 0;
  const std::vector<uint8_t> bytes = headersOf(dir, 16, 16, 4, KIND_CURSOR, &result);
  EXPECT_EQ(u16At(bytes, 2), 2u);
  // The directory takes 6 bytes, so the entry starts at 6. In a cursor the two 16-bit fields at 4
  // and 6 of the entry are the hot spot.
  EXPECT_EQ(u16At(bytes, 6 + 4), 0u);
  EXPECT_EQ(u16At(bytes, 6 + 6), 0u);
  EXPECT_EQ(bytes[6 + 2], 16u);  // colour count of 4 bits
}

TEST(HeaderValues, Os2CoreHeaderKeepsTheLow16BitsAndThreeBytePalette) {
  ScratchDir dir;
  int32_t result = 0;
  const std::vector<uint8_t> bytes = headersOf(dir, 640, 480, 8, KIND_OS2_V1, &result);
  // 14 + 12 bytes of headers and 256 entries of 3 bytes.
  ASSERT_EQ(bytes.size(), 26u + 768u);
  EXPECT_EQ(u16At(bytes, 14 + 4), 640u);
  EXPECT_EQ(u16At(bytes, 14 + 6), 480u);
  EXPECT_EQ(u32At(bytes, 10), 26u + 768u);
}

// A short write ends the headers at once with -5; nothing after it is written.
TEST(HeaderFailures, FirstShortWriteStopsWithWriteError) {
  struct Case {
    HeaderKind kind;
    int32_t depth;
    int32_t failingWrite;  // 1-based write call
    int32_t writesExpected;
  };
  // In each case the number of writes expected equals the failing one, so a single write after the
  // failure is noticed. Write 10 of the OS/2 1.x case can only be reached because its headers and
  // palette take at least ten calls.
  const Case cases[] = {
      {KIND_WIN_BMP, 8, 1, 1},  {KIND_WIN_BMP, 8, 2, 2}, {KIND_WIN_BMP, 8, 3, 3}, {KIND_OS2_V1, 4, 3, 3},
      {KIND_OS2_V1, 4, 10, 10}, {KIND_ICON, 1, 2, 2},    {KIND_ICON, 1, 4, 4},    {KIND_OS2_V2, 24, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " write " << c.failingWrite);
    ScratchDir dir;
    savetest::SaveRecorder recorder(8, 2, c.depth);
    const std::string path = dir.file("short.bin");
    const int32_t file =
        krnFileOpen(path.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE);
    // The counts restart after the open, so the failing write is counted from the first header.
    standin::resetControls();
    standin::injectFault({standin::Service::FileWrite, false, c.failingWrite, standin::FaultKind::Short, 1});
    EXPECT_EQ(writeHeaders(file, &recorder.work, c.depth, c.kind, &recorder.colorTable), FLT_E_WRITE);
    EXPECT_EQ(standin::callCount(standin::Service::FileWrite), c.writesExpected);
    standin::clearFaults();
    krnFileClose(file);
  }
}

// Sizes that don't fit in the 32-bit header fields are refused, not wrapped.
TEST(HeaderSizes, OversizedImagesAreRefused) {
  BitmapDescriptor work{};
  work.width = 0x7FFFFFFF;
  work.height = 0x7FFFFFFF;
  work.bitsPerPixel = 1;
  // 2^28 bytes a line, which makes the limit easy to follow: the largest size a 32-bit field can
  // hold is one byte less than 16 such lines.
  work.bytesPerLine = 0x10000000;
  HeaderSizes sizes;
  EXPECT_EQ(computeHeaderSizes(&work, 1, KIND_WIN_BMP, &sizes), FLT_E_FORMAT);
  work.height = 16;
  // The product is exactly 2^32, which would wrap to an image size of 0.
  EXPECT_EQ(computeHeaderSizes(&work, 1, KIND_WIN_BMP, &sizes), FLT_E_FORMAT);  // 16 x 2^28 bytes
  work.height = 15;
  // 15 lines are 0xF0000000 bytes, and the headers and palette added to them still fit in 32 bits.
  EXPECT_EQ(computeHeaderSizes(&work, 1, KIND_WIN_BMP, &sizes), FLT_OK);
  EXPECT_EQ(sizes.imageBytes, 15u * 0x10000000u);
  // A negative height must be refused as well, not turned into a huge unsigned one.
  work.height = -1;
  EXPECT_EQ(computeHeaderSizes(&work, 1, KIND_WIN_BMP, &sizes), FLT_E_FORMAT);
}

}  // namespace
