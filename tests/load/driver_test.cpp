// The load driver: headers of every variant, colour tables and masks, the
// caller's descriptor fields, and the codes and clean-up of every failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/dibflt.h"
#include "load/load_driver.h"
#include "standin/host.h"
#include "support/info_harness.h"
#include "support/load_fixture.h"
#include "support/scratch_file.h"
#include "testkit/bmp_builder.h"
#include "testkit/icon_builder.h"

namespace {

using loadtest::hex;
using loadtest::LoadSetup;

// An 8-bit 4 x 2 image whose rows are 01.. and 02.., with a grey palette.
bmp::FileBuilder eightBitFile() {
  bmp::FileBuilder file;
  // Four 8-bit pixels fill a four-byte row exactly, so the eight pixel bytes are two rows with no
  // padding. The tests that expect "01 01 01 01" first rely on the rows staying in stored order.
  file.image(4, 2, 8);
  file.palette(bmp::greyPalette(8)).pixels(hex("01 01 01 01 02 02 02 02"));
  return file;
}

TEST(LoadDriver, WantedDepthIsCheckedBeforeTheFileIsOpened) {
  // None of these depths is accepted as a wanted depth. The path does not exist, so a load that
  // opened the file first would answer FLT_E_OPEN_READ instead of FLT_E_BITS and give the wrong
  // order away.
  for (int32_t bits : {0, 2, 3, 15, 33, -8}) {
    LoadSetup setup("/no/such/file.bmp", 4, 2, bits, 4);
    // Cleared after the fixture is built, so the counts below cover the load alone.
    standin::clearCallLog();
    EXPECT_EQ(loadImage(&setup.request), FLT_E_BITS) << bits;
    EXPECT_EQ(loadtest::loggedCalls(standin::Service::FileOpen), 0);
    // The services table is fetched once even for a refused depth. A missing record, tested below,
    // is refused before that fetch.
    EXPECT_EQ(loadtest::loggedCalls(standin::Service::GetServiceTable), 1);
  }
}

TEST(LoadDriver, MissingRecordsAreRefusedBeforeAnythingIsTouched) {
  ScratchDir dir;
  const std::string path = dir.write("eight.bmp", eightBitFile().build());
  struct Case {
    const char* name;
    int32_t format;
    // A lambda without captures converts to this plain function pointer, so a table row can name
    // the one pointer it sets to null.
    void (*clear)(LoadRequest& request);
  };
  const Case cases[] = {
      {"file name", 0, [](LoadRequest& r) { r.fileName = nullptr; }},
      {"file information", 0, [](LoadRequest& r) { r.fileInfo = nullptr; }},
      {"target bitmap", 0, [](LoadRequest& r) { r.bitmap = nullptr; }},
      {"row callback", 0, [](LoadRequest& r) { r.rowCallback = nullptr; }},
      {"raw description of a raw load", FORMAT_RAW, [](LoadRequest& r) { r.rawDescription = nullptr; }},
      {"raw description of an rle8 raw load", FORMAT_RAW_RLE8,
       [](LoadRequest& r) { r.rawDescription = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadSetup setup(path, 4, 2, 8, 4);
    // The format has to be set for the last two rows to mean anything: with format 0 a null raw
    // description is accepted, as the end of this test shows.
    setup.info.format = c.format;
    // Runs after the fixture has filled the request, so one pointer is null and the others stay as
    // the fixture set them. A refusal can then be put down to that pointer.
    c.clear(setup.request);
    standin::clearCallLog();
    EXPECT_EQ(fltLoad(&setup.request), FLT_E_NULL);
    EXPECT_TRUE(standin::callLog().empty()) << "the services table is not fetched, no file opened";
    EXPECT_TRUE(setup.recorder.rows.empty());
  }
  // The raw description matters to raw loads only.
  LoadSetup plain(path, 4, 2, 8, 4);
  plain.request.rawDescription = nullptr;
  EXPECT_EQ(fltLoad(&plain.request), FLT_OK);
  EXPECT_EQ(plain.recorder.rows.size(), 2u);
}

TEST(LoadDriver, MissingFileAndShortSignatures) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t result;
  };
  // These files open, so their faults are format failures, even for the empty one. In the BA row
  // the array header takes 14 bytes and the signature expected at byte 14 is 42 41 again instead
  // of 42 4d. The first icon row stops before the image count; the second has the whole six-byte
  // directory head with a count of 1, but no entry behind it.
  const Case cases[] = {
      {"empty", {}, FLT_E_FORMAT},
      {"one byte", hex("42"), FLT_E_FORMAT},
      {"foreign signature", hex("89 50 4e 47 0d 0a"), FLT_E_FORMAT},
      {"BM then nothing", hex("42 4d 00"), FLT_E_FORMAT},
      {"BA without BM", hex("42 41 00 00 00 00 00 00 00 00 00 00 00 00 42 41"), FLT_E_FORMAT},
      {"icon directory too short", hex("00 00 01 00"), FLT_E_FORMAT},
      {"icon directory reserved", hex("00 00 01 00 01 00"), FLT_E_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadSetup setup(dir.write("file.bin", c.bytes), 4, 2, 8, 4);
    EXPECT_EQ(loadImage(&setup.request), c.result);
    // A refusal must still close the file that was opened to read the signature.
    EXPECT_EQ(standin::liveCounts().openHandles, 0);
  }
  // Nothing was written under this name, so the open itself fails and the code differs from that
  // of an empty file.
  LoadSetup missing(dir.file("absent.bmp"), 4, 2, 8, 4);
  EXPECT_EQ(loadImage(&missing.request), FLT_E_OPEN_READ);
}

TEST(LoadDriver, PlainEightBitFileFillsTheDescriptorAndDeliversRows) {
  ScratchDir dir;
  bmp::FileBuilder file = eightBitFile();
  // Zero pixels per metre leaves the caller's resolution alone, so the 55 set below must survive.
  // 3780 per metre times 0.0254 is 96.01, which is stored as 96 per inch.
  file.header().xPixelsPerMetre = 0;
  file.header().yPixelsPerMetre = 3780;
  LoadSetup setup(dir.write("a.bmp", file.build()), 4, 2, 8, 4);
  // Neither 7 here nor 55 below is a value the load would write, so the checks can tell a field
  // that was set from one that was left. The 7 must be replaced, because an 8-bit file sets the
  // palette order.
  setup.bitmap.colorOrder = 7;
  setup.bitmap.xResolution = 55;
  EXPECT_EQ(fltLoad(&setup.request), FLT_OK);
  EXPECT_EQ(setup.rowBytes(), (std::vector<std::vector<uint8_t>>{hex("01 01 01 01"), hex("02 02 02 02")}));
  EXPECT_EQ(setup.bitmap.colorCount, 256);
  EXPECT_EQ(setup.bitmap.rowOrder, ROW_ORDER_BOTTOM_FIRST);
  EXPECT_EQ(setup.bitmap.colorOrder, COLOR_ORDER_PALETTE);
  EXPECT_EQ(setup.bitmap.xResolution, 55);
  EXPECT_EQ(setup.bitmap.yResolution, 96);
  EXPECT_EQ(setup.bitmap.width, 4);
  EXPECT_EQ(setup.bitmap.height, 2);
  EXPECT_EQ(setup.bitmap.bitsPerPixel, 8);
  // Addresses are compared, not contents: the row callback must be handed the caller's own
  // records, not copies of them.
  EXPECT_EQ(setup.recorder.infos.at(0), &setup.info);
  EXPECT_EQ(setup.recorder.bitmaps.at(0), &setup.bitmap);
  const auto palettes = standin::callsOf(standin::Service::BitmapSetPalette);
  ASSERT_EQ(palettes.size(), 1u);
  // The third argument is the number of colours set, the full 256 of an 8-bit file.
  EXPECT_EQ(palettes[0].args.at(2), 256u);
}

TEST(LoadDriver, ColoursUsedLimitsTheTableRead) {
  ScratchDir dir;
  // One count is below the 256 entries that 8 bits can index and one is above it. The first
  // shortens the table read, the second has to be capped.
  for (uint32_t used : {16u, 300u}) {
    SCOPED_TRACE(used);
    bmp::FileBuilder file;
    file.image(4, 1, 8);
    file.header().colorsUsed = used;
    // For 300 the header claims more colours than the file stores: 256 entries are written,
    // directly followed by the pixels. Reading 300 would take pixel bytes for colours.
    std::vector<uint32_t> colours(used > 256 ? 256 : used, 0x102030);
    file.palette(colours).pixels(hex("00 01 02 03"));
    // A real bitmap is needed here because the test reads the palette back from it.
    standin::OwnedBitmap target;
    ASSERT_EQ(target.make(4, 1, 8), FLT_OK);
    LoadSetup setup(dir.write("a.bmp", file.build()), 4, 1, 8, 4);
    setup.request.bitmap = target.get();
    standin::clearCallLog();
    EXPECT_EQ(loadImage(&setup.request), FLT_OK);
    // The count follows the depth and not the colours used, so it is 256 in both rounds.
    EXPECT_EQ(target.descriptor.colorCount, 256);
    int32_t count = 0;
    const RgbQuad* palette = standin::bitmapPalette(target.descriptor, &count);
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(count, 256);
    EXPECT_EQ(palette[15].red, 0x10);
    // With 16 colours, entry 15 is the last one read and entry 16 must be zero, not leftover
    // memory. With 300, entry 255 is the last of the capped table and holds the stored red.
    EXPECT_EQ(palette[used > 256 ? 255 : 16].red, used > 256 ? 0x10 : 0);
    const auto reads = standin::callsOf(standin::Service::FileRead);
    // signature, file header, header start, header, then the colour table
    ASSERT_GE(reads.size(), 5u);
    // Four bytes an entry: 16 colours ask for 64 bytes, and 300 are cut to 256 and ask for 1024.
    EXPECT_EQ(reads[4].args.at(2), (used > 256 ? 256u : used) * 4);
  }
}

TEST(LoadDriver, HeaderVariants) {
  ScratchDir dir;
  struct Case {
    const char* name;
    uint32_t headerSize;
    uint16_t bits;
    bool asArray;
    int32_t height;
    int32_t result;
    int32_t rowOrder;
  };
  // The rows mark the edges of what is accepted: a header of 16 bytes loads and one of 14 does
  // not. A negative height means rows stored from the top, but INT32_MIN has no positive
  // counterpart in 32 bits and is refused. A refused row expects row order 0, the value set before
  // the load, so a failure must leave that field alone.
  const Case cases[] = {
      {"core 24-bit reads no table", 12, 24, false, 2, FLT_OK, ROW_ORDER_BOTTOM_FIRST},
      {"core 8-bit", 12, 8, false, 2, FLT_OK, ROW_ORDER_BOTTOM_FIRST},
      {"array with a 40-byte header", 40, 8, true, 2, FLT_OK, ROW_ORDER_BOTTOM_FIRST},
      {"array with a core header", 12, 8, true, 2, FLT_OK, ROW_ORDER_BOTTOM_FIRST},
      {"extended 64-byte header", 64, 8, false, 2, FLT_OK, ROW_ORDER_BOTTOM_FIRST},
      {"extended 108-byte header", 108, 24, false, -2, FLT_OK, ROW_ORDER_TOP_FIRST},
      {"extended 16-byte header", 16, 24, false, 2, FLT_OK, ROW_ORDER_BOTTOM_FIRST},
      {"extended 14-byte header", 14, 24, false, 2, FLT_E_FORMAT, 0},
      {"header of 8 bytes", 8, 24, false, 2, FLT_E_FORMAT, 0},
      {"bit count 2", 40, 2, false, 2, FLT_E_FORMAT, 0},
      {"bit count 0", 40, 0, false, 2, FLT_E_FORMAT, 0},
      {"most negative height", 40, 24, false, INT32_MIN, FLT_E_FORMAT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bmp::FileBuilder file;
    file.header().size = c.headerSize;
    file.image(2, c.height, c.bits);
    file.asArray(c.asArray);
    // Rows are padded to four bytes: two pixels take 8 bytes at 24 bits (6 used) and 4 bytes at 8
    // bits (2 used).
    const uint32_t stride = bmp::rowBytes(c.bits, 2);
    std::vector<uint8_t> pixels(stride * 2);
    // Counting up from 1 makes the two rows differ and fills the padding too, so a wrong start or
    // stride shows in the bytes.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i + 1);
    // A core or extended table has all 2^bits entries.
    file.palette(bmp::greyPalette(c.bits <= 8 ? c.bits : 0)).pixels(pixels);
    LoadSetup setup(dir.write("v.bmp", file.build()), 2, 2, 24, static_cast<int32_t>(stride));
    setup.bitmap.rowOrder = 0;
    standin::clearCallLog();
    EXPECT_EQ(loadImage(&setup.request), c.result);
    EXPECT_EQ(setup.bitmap.rowOrder, c.rowOrder);
    EXPECT_EQ(standin::liveCounts().openHandles, 0);
    if (c.result != FLT_OK) {
      EXPECT_TRUE(setup.recorder.rows.empty());
      continue;
    }
    ASSERT_EQ(setup.recorder.rows.size(), 2u);
    // The first row delivered is the first row stored, for a top-first file as well. The load does
    // not turn the image over; the row order field tells the caller which way up it is.
    EXPECT_EQ(setup.recorder.rows[0].bytes, std::vector<uint8_t>(pixels.begin(), pixels.begin() + stride));
    // A palette is set once for a file of 8 bits or less and not at all at 24 bits.
    EXPECT_EQ(loadtest::loggedCalls(standin::Service::BitmapSetPalette), c.bits <= 8 ? 1 : 0);
  }
}

TEST(LoadDriver, CoreTableEntriesGetAZeroReservedByte) {
  ScratchDir dir;
  bmp::FileBuilder file;
  file.header().size = 12;
  // One bit per pixel gives a table of two entries, 6 bytes in the three-byte core form. The pixel
  // byte 80 has its top bit set, so the single pixel has index 1, and three zero bytes pad the
  // row.
  file.image(1, 1, 1);
  file.palette({0x112233, 0x445566}).pixels(hex("80 00 00 00"));
  standin::OwnedBitmap target;
  ASSERT_EQ(target.make(1, 1, 8), FLT_OK);
  LoadSetup setup(dir.write("core.bmp", file.build()), 1, 1, 8, 4);
  setup.request.bitmap = target.get();
  EXPECT_EQ(loadImage(&setup.request), FLT_OK);
  int32_t count = 0;
  const RgbQuad* palette = standin::bitmapPalette(target.descriptor, &count);
  // The target is an 8-bit bitmap, yet two colours are set: the count comes from the file's depth.
  ASSERT_EQ(count, 2);
  // A core entry is stored as blue, green, red, so 0x112233 lies in the file as 33 22 11. Each
  // entry has to be widened to four bytes; copying the table straight across would shift the
  // second colour into the first one's reserved byte.
  EXPECT_EQ(palette[0].blue, 0x33);
  EXPECT_EQ(palette[0].green, 0x22);
  EXPECT_EQ(palette[0].red, 0x11);
  EXPECT_EQ(palette[0].reserved, 0);
  EXPECT_EQ(palette[1].red, 0x44);
}

TEST(LoadDriver, ColourMasks) {
  ScratchDir dir;
  struct Case {
    const char* name;
    uint16_t bits;
    uint32_t compression, red, green, blue;
    int32_t result;
    const char* row;
  };
  // In the 5-6-5 row the first pixel is 0xFFFF: red 31, green 63, blue 31. Green loses its lowest
  // bit and becomes 31, which gives 0x7FFF, bytes ff 7f. The second, 0xF800, is red 31 alone; red
  // moves down one bit to 0x7C00, bytes 00 7c. A 5-5-5 row passes through unchanged, top bit
  // included. The 24-bit row has the default masks and is still refused, so it is the depth that
  // rules it out.
  const Case cases[] = {
      {"5-6-5 is converted", 16, 3, 0xF800, 0x7E0, 0x1F, FLT_OK, "ff 7f 00 7c"},
      {"5-5-5 is kept", 16, 3, 0x7C00, 0x3E0, 0x1F, FLT_OK, "ff ff 00 f8"},
      {"other 16-bit set", 16, 3, 0x7C00, 0x3E0, 0x1E, FLT_E_FORMAT, ""},
      {"32-bit default set", 32, 3, 0xFF0000, 0xFF00, 0xFF, FLT_OK, "ff ff 00 f8 00 00 00 00"},
      {"32-bit other set", 32, 3, 0xFF000000, 0xFF0000, 0xFF00, FLT_E_FORMAT, ""},
      {"24-bit with compression 3", 24, 3, 0xFF0000, 0xFF00, 0xFF, FLT_E_FORMAT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bmp::FileBuilder file;
    file.image(2, 1, c.bits);
    file.header().compression = c.compression;
    file.masks(c.red, c.green, c.blue).pixels(hex("ff ff 00 f8 00 00 00 00"));
    // Two pixels take 4 bytes at 16 bits and 8 at 32 bits, so a 16-bit image uses just the first
    // half of the pixel bytes above.
    LoadSetup setup(dir.write("m.bmp", file.build()), 2, 1, 32, c.bits == 16 ? 4 : 8);
    EXPECT_EQ(loadImage(&setup.request), c.result);
    if (c.result == FLT_OK) {
      ASSERT_EQ(setup.recorder.rows.size(), 1u);
      EXPECT_EQ(setup.recorder.rows[0].bytes, hex(c.row));
      EXPECT_EQ(setup.bitmap.colorCount, 0);
      EXPECT_EQ(setup.bitmap.colorOrder, COLOR_ORDER_PALETTE);  // the caller's 0 stays
    }
  }
  // Without compression 3 no masks are read: a 32-bit file's pixels start right after the header.
  bmp::FileBuilder plain32;
  plain32.image(1, 1, 32);
  // Four bytes are all that follows the header. Twelve bytes of masks could not be read here, so
  // the load succeeds only if it does not look for them.
  plain32.pixels(hex("01 02 03 04"));
  LoadSetup setup(dir.write("p.bmp", plain32.build()), 1, 1, 32, 4);
  EXPECT_EQ(loadImage(&setup.request), FLT_OK);
  EXPECT_EQ(setup.recorder.rows.at(0).bytes, hex("01 02 03 04"));
}

// Windows headers of 52, 56, 108 and 124 bytes hold the masks as their own
// fields; no masks follow them, and the accepted sets are the same.
TEST(LoadDriver, ColourMasksOfHeadersThatHoldThem) {
  ScratchDir dir;
  struct Case {
    const char* name;
    uint32_t headerSize;
    uint16_t bits;
    uint32_t red, green, blue, alpha;
    int32_t result;
    const char* row;
  };
  const Case cases[] = {
      {"52 bytes, 5-6-5", 52, 16, 0xF800, 0x7E0, 0x1F, 0, FLT_OK, "ff 7f 00 7c"},
      {"56 bytes, 5-5-5", 56, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, FLT_OK, "ff ff 00 f8"},
      {"108 bytes, 5-6-5", 108, 16, 0xF800, 0x7E0, 0x1F, 0, FLT_OK, "ff 7f 00 7c"},
      {"124 bytes, 5-5-5", 124, 16, 0x7C00, 0x3E0, 0x1F, 0, FLT_OK, "ff ff 00 f8"},
      {"52 bytes, 32-bit", 52, 32, 0xFF0000, 0xFF00, 0xFF, 0, FLT_OK, "ff ff 00 f8 00 00 00 00"},
      {"108 bytes, 32-bit, the alpha mask not consulted", 108, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, FLT_OK,
       "ff ff 00 f8 00 00 00 00"},
      {"124 bytes, 32-bit", 124, 32, 0xFF0000, 0xFF00, 0xFF, 0, FLT_OK, "ff ff 00 f8 00 00 00 00"},
      {"124 bytes, a set that stays refused", 124, 32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, FLT_E_FORMAT, ""},
      {"108 bytes, 16-bit set that stays refused", 108, 16, 0x7C00, 0x3E0, 0x1E, 0, FLT_E_FORMAT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bmp::FileBuilder file;
    file.header().size = c.headerSize;
    file.image(2, 1, c.bits);
    file.header().compression = 3;  // colour masks
    ByteBuilder tail;
    // The tail starts at byte 40 of the header, which puts red, green and blue at bytes 40 to 51
    // and alpha at 52 to 55.
    tail.u32(c.red).u32(c.green).u32(c.blue).u32(c.alpha);
    file.header().tail = tail.data();
    // The pixels follow the header: were the masks read after it, they would be pixel bytes.
    file.pixels(hex("ff ff 00 f8 00 00 00 00"));
    LoadSetup setup(dir.write("v.bmp", file.build()), 2, 1, 32, c.bits == 16 ? 4 : 8);
    // Had the masks been taken from behind the header, the red one would be 0xF800FFFF, the first
    // four pixel bytes, which belongs to no accepted set.
    EXPECT_EQ(loadImage(&setup.request), c.result);
    EXPECT_EQ(standin::liveCounts().openHandles, 0);
    if (c.result != FLT_OK) {
      EXPECT_TRUE(setup.recorder.rows.empty());
      continue;
    }
    ASSERT_EQ(setup.recorder.rows.size(), 1u);
    EXPECT_EQ(setup.recorder.rows[0].bytes, hex(c.row));
  }
  // Every other extended size reads its masks after the header, as a 40-byte header does:
  // bytes 40 to 51 of an OS/2 header are not masks.
  for (const uint32_t size : {64u, 100u}) {
    SCOPED_TRACE(size);
    bmp::FileBuilder file;
    file.header().size = size;
    file.image(2, 1, 16);
    file.header().compression = 3;  // colour masks
    ByteBuilder tail;
    // These 5-6-5 masks are a decoy. If the load took them from the header, the row would be
    // converted to ff 7f 00 7c; the unchanged row expected below shows that the 5-5-5 masks behind
    // the header were used.
    tail.u32(0xF800).u32(0x7E0).u32(0x1F);
    file.header().tail = tail.data();
    file.masks(0x7C00, 0x3E0, 0x1F).pixels(hex("ff ff 00 f8"));
    LoadSetup setup(dir.write("o.bmp", file.build()), 2, 1, 32, 4);
    EXPECT_EQ(loadImage(&setup.request), FLT_OK);
    EXPECT_EQ(setup.recorder.rows.at(0).bytes, hex("ff ff 00 f8")) << "5-5-5 from the masks after the header";
  }
}

// Pixel data that the rows would not hold is refused before any row, while
// describing the file stays as it was.
TEST(LoadDriver, CompressionsThatDecodeNothingAreRefusedBeforeAnyRow) {
  ScratchDir dir;
  struct Case {
    uint16_t bits;
    uint32_t compression;
    int32_t result;
  };
  // Compression 3 is accepted as colour masks at 16 and 32 bits, in the tests above; at 1, 4, 8
  // and 24 bits it is refused. At 4 and 8 bits the number does not have to match the depth for the
  // run-length decoder to run, which is why 8 bits with 2 and 4 bits with 1 load.
  const Case cases[] = {
      // Refused: nothing, or another coding, would be taken as rows.
      {24, 4, FLT_E_FORMAT},           // OS/2 24-bit run-length coding
      {24, 0x990000C7, FLT_E_FORMAT},  // a damaged field
      {32, 5, FLT_E_FORMAT},
      {16, 4, FLT_E_FORMAT},
      {1, 4, FLT_E_FORMAT},
      {1, 3, FLT_E_FORMAT},  // OS/2 1-D Huffman coding, not uncompressed rows
      {4, 3, FLT_E_FORMAT},
      {8, 3, FLT_E_FORMAT},
      {1, 1, FLT_E_FORMAT},
      {16, 1, FLT_E_FORMAT},
      {24, 2, FLT_E_FORMAT},
      {32, 1, FLT_E_FORMAT},
      // Decoded as before: the depth chooses the run-length decoder at 4 and 8 bits.
      {8, 1, FLT_OK},
      {8, 2, FLT_OK},
      {4, 2, FLT_OK},
      {4, 1, FLT_OK},
      {8, 4, FLT_OK},
      {24, 0, FLT_OK},
      {1, 0, FLT_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, compression " + std::to_string(c.compression));
    bmp::FileBuilder file;
    file.image(4, 2, c.bits);
    file.header().compression = c.compression;
    file.palette(bmp::greyPalette(c.bits));
    // An end of bitmap for the run-length decoders; zero rows for the others.
    std::vector<uint8_t> pixels = hex("00 01");
    // Two full rows plus two bytes, so a refusal cannot come from a lack of data. At 24 bits, four
    // pixels take 12 bytes a row and the data is 26 bytes long.
    pixels.resize(bmp::rowBytes(c.bits, 4) * 2 + 2, 0);
    file.pixels(pixels);
    const std::string path = dir.write("c.bmp", file.build());
    // The same file is described first: a compression that the load refuses must still give an
    // answer here.
    EXPECT_EQ(describeFile(&fltInfo, path, 0, 0).result, FLT_OK) << "describing is unchanged";
    LoadSetup setup(path, 4, 2, 32, static_cast<int32_t>(bmp::rowBytes(c.bits, 4)));
    EXPECT_EQ(loadImage(&setup.request), c.result);
    // A run-length stream that ends at once still delivers both rows, since the caller is owed one
    // for each line of the image. A refused file delivers none.
    EXPECT_EQ(setup.recorder.rows.size(), c.result == FLT_OK ? 2u : 0u);
    EXPECT_EQ(standin::liveCounts(), standin::LiveCounts{});
  }
}

TEST(LoadDriver, ColourOrderAndResolutionRules) {
  ScratchDir dir;
  struct Case {
    const char* name;
    uint32_t headerSize;
    int32_t callerOrder, expectedOrder, x, y;
  };
  // A caller's order of 0 is kept; 1, 2, 5 and -1 all end as COLOR_ORDER_BGR. The zero vertical
  // resolution separates the headers: with 40 bytes the caller's -1 stays, an extended header
  // writes the 0 over it, and a core header has no resolution fields, so both stay -1.
  const Case cases[] = {
      {"caller order 2 becomes 1", 40, 2, COLOR_ORDER_BGR, 96, -1},
      {"caller order 0 stays", 40, 0, COLOR_ORDER_PALETTE, 96, -1},
      {"caller order 1 stays", 40, 1, COLOR_ORDER_BGR, 96, -1},
      {"extended sets both resolutions", 64, 5, COLOR_ORDER_BGR, 96, 0},
      {"core sets no resolution", 12, -1, COLOR_ORDER_BGR, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bmp::FileBuilder file;
    file.header().size = c.headerSize;
    file.image(1, 1, 24);
    file.header().xPixelsPerMetre = 3780;
    file.header().yPixelsPerMetre = 0;
    file.pixels(hex("01 02 03 00"));
    LoadSetup setup(dir.write("r.bmp", file.build()), 1, 1, 24, 4);
    setup.bitmap.colorOrder = c.callerOrder;
    // No case's header would yield -1, so finding it after the load means the field was not
    // written.
    setup.bitmap.xResolution = -1;
    setup.bitmap.yResolution = -1;
    EXPECT_EQ(loadImage(&setup.request), FLT_OK);
    EXPECT_EQ(setup.bitmap.colorOrder, c.expectedOrder);
    EXPECT_EQ(setup.bitmap.xResolution, c.x);
    EXPECT_EQ(setup.bitmap.yResolution, c.y);
  }
}

// A caller bitmap wider than the image gets a wider row buffer, but the stored
// rows are read at the file's own stride.
TEST(LoadDriver, WiderCallerBitmapKeepsTheFilesStride) {
  ScratchDir dir;
  bmp::FileBuilder file;
  file.image(2, 3, 24);
  // Two 24-bit pixels take 6 bytes, padded to 8. At the stride of the ten-pixel bitmap, 32 bytes,
  // the 24 bytes here would not fill even one row.
  file.pixels(hex("01 01 01 02 02 02 00 00  03 03 03 04 04 04 00 00  05 05 05 06 06 06 00 00"));
  LoadSetup setup(dir.write("w.bmp", file.build()), 10, 3, 24, 8);
  standin::clearCallLog();
  EXPECT_EQ(loadImage(&setup.request), FLT_OK);
  EXPECT_EQ(setup.rowBytes(),
            (std::vector<std::vector<uint8_t>>{hex("01 01 01 02 02 02 00 00"), hex("03 03 03 04 04 04 00 00"),
                                               hex("05 05 05 06 06 06 00 00")}));
  const auto allocs = standin::callsOf(standin::Service::MemAlloc);
  ASSERT_FALSE(allocs.empty());
  // The first allocation is the row buffer: the caller's width of 10 plus 4 spare pixels, at 4
  // bytes each, makes 56 bytes. Sized from the file's width of 2 it would be 24.
  EXPECT_EQ(allocs[0].args.at(0), (10u + 4u) * 4u);
}

TEST(LoadDriver, PositioningFailuresReturnMinusFour) {
  ScratchDir dir;
  const std::string path = dir.write("a.bmp", eightBitFile().build());
  {
    // A data offset past what a 32-bit position holds.
    bmp::FileBuilder far = eightBitFile();
    // One more than 2147483647, the largest signed 32-bit position, so as a signed number it would
    // be negative.
    far.dataOffset(0x80000000u);
    LoadSetup setup(dir.write("far.bmp", far.build()), 4, 2, 8, 4);
    EXPECT_EQ(loadImage(&setup.request), FLT_E_SEEK);
  }
  {
    // The last seek of the load asks for the position; failing it and the seek
    // that follows leaves the file away from the pixel data.
    LoadSetup probe(path, 4, 2, 8, 4);
    // Starts the call counts at zero, so the number of seeks in the clean load is also the
    // position of its last one.
    standin::resetControls();
    EXPECT_EQ(loadImage(&probe.request), FLT_OK);
    const int32_t seeks = standin::callCount(standin::Service::FileSeek);
    standin::resetControls();
    LoadSetup setup(path, 4, 2, 8, 4);
    // The false makes the position count calls of this one service, and the final true keeps later
    // seeks failing as well. Failing the position query alone would not be enough: the load then
    // seeks to the pixels itself and succeeds.
    standin::injectFault({standin::Service::FileSeek, false, seeks, standin::FaultKind::Fail, 0, true});
    EXPECT_EQ(loadImage(&setup.request), FLT_E_SEEK);
    EXPECT_TRUE(setup.recorder.rows.empty());
    EXPECT_EQ(setup.bitmap.colorCount, 0) << "the descriptor stays untouched before the pixels are reached";
  }
  {
    // A 64-byte header is read again from its start after its first 12 bytes.
    bmp::FileBuilder extended = eightBitFile();
    extended.header().size = 64;
    LoadSetup setup(dir.write("e.bmp", extended.build()), 4, 2, 8, 4);
    standin::resetControls();
    // The first seek goes back to byte 0 after the signature; the second returns to the start of
    // the info header. Just that one fails here.
    standin::injectFault({standin::Service::FileSeek, false, 2, standin::FaultKind::Fail, 0, false});
    EXPECT_EQ(loadImage(&setup.request), FLT_E_SEEK);
  }
}

TEST(LoadDriver, RefusedSkipPastALongHeaderIsAFormatFailure) {
  ScratchDir dir;
  bmp::FileBuilder file = eightBitFile();
  file.header().size = 108;
  const std::string path = dir.write("long.bmp", file.build());
  // The seek that skips bytes 64 to 107 of the header: 44 bytes on from the current position.
  LoadSetup probe(path, 4, 2, 8, 4);
  standin::resetControls();
  standin::setCallLogging(true);
  standin::clearCallLog();
  ASSERT_EQ(loadImage(&probe.request), FLT_OK);
  const std::vector<standin::CallRecord> seeks = standin::callsOf(standin::Service::FileSeek);
  // Holds the position counted from 1, as the fault needs it; 0 means not found and also keeps the
  // search going until the first match.
  int32_t skip = 0;
  for (size_t i = 0; i < seeks.size() && skip == 0; ++i) {
    if (seeks[i].args.at(1) == 44u && seeks[i].args.at(2) == static_cast<uint32_t>(SEEK_FROM_CURRENT)) {
      skip = static_cast<int32_t>(i) + 1;
    }
  }
  ASSERT_NE(skip, 0);
  // -1 is the kernel's failure; any other negative answer is no position either.
  for (const int32_t answer : {0, -2}) {
    SCOPED_TRACE(answer);
    standin::resetControls();
    LoadSetup setup(path, 4, 2, 8, 4);
    standin::injectFault({standin::Service::FileSeek, false, skip, standin::FaultKind::Fail, answer, false});
    // A failed seek back to the header's start gives FLT_E_SEEK. This one lies inside the header
    // and counts as a header that cannot be taken in whole.
    EXPECT_EQ(loadImage(&setup.request), FLT_E_FORMAT);
    EXPECT_TRUE(setup.recorder.rows.empty());
    EXPECT_EQ(standin::liveCounts().openHandles, 0);
  }
}

TEST(LoadDriver, ShortColourTableAndMasksReturnMinusSeven) {
  ScratchDir dir;
  std::vector<uint8_t> bytes = eightBitFile().build();
  // Keeps the 14-byte file header, the 40-byte info header and 100 of the 1024 table bytes, which
  // is 25 colours. A table cut short is a read failure, while a header cut short is a format
  // failure.
  bytes.resize(14 + 40 + 100);
  LoadSetup table(dir.write("t.bmp", bytes), 4, 2, 8, 4);
  EXPECT_EQ(loadImage(&table.request), FLT_E_READ);

  bmp::FileBuilder masked;
  masked.image(1, 1, 16);
  masked.header().compression = 3;
  std::vector<uint8_t> cut = masked.build();
  // Leaves 8 bytes behind the two headers: two of the three masks.
  cut.resize(14 + 40 + 8);
  LoadSetup masks(dir.write("m.bmp", cut), 1, 1, 16, 4);
  EXPECT_EQ(loadImage(&masks.request), FLT_E_READ);
}

// Every call the kernel serves during a load is failed once in turn: the load
// gives the exact code for that call, delivers exactly the rows written in the
// table, and leaves nothing open or allocated.
TEST(LoadDriver, EveryFailedKernelCallGivesACodeAndLeavesNothingBehind) {
  using standin::Service;
  // What the rows of a failed load are: the clean load's, none, or as many blank rows (run-length
  // data that ends early decodes to blank rows).
  enum class Rows { Clean, None, Blank };
  // The service is compared with the call really made, so the table fixes the order of the calls
  // as well as their results. The text is shown when a check fails.
  struct FailedCall {
    Service service;
    const char* what;
    int32_t result;
    Rows rows;
  };
  struct FaultCase {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> rows;  // the clean load's
    std::vector<FailedCall> calls;           // every call of the clean load but closing and freeing, in order
  };
  bmp::FileBuilder core;
  core.header().size = 12;
  core.image(4, 2, 8);
  core.palette(bmp::greyPalette(8)).pixels(std::vector<uint8_t>(8, 1));
  bmp::FileBuilder extended = eightBitFile();
  extended.header().size = 64;
  bmp::FileBuilder rle;
  rle.image(4, 2, 8);
  rle.header().compression = 1;
  // 04 01 is a run of four pixels of colour 1, 00 00 ends the line, 04 02 is four of colour 2, and
  // 00 01 ends the bitmap. The decoded rows equal those of the plain file.
  rle.palette(bmp::greyPalette(8)).pixels(hex("04 01 00 00 04 02 00 01"));
  // The calls every variant starts with, up to its info header's first 12 bytes.
  const std::vector<FailedCall> opening = {
      {Service::GetServiceTable, "services table, unused by a bitmap", FLT_OK, Rows::Clean},
      {Service::FileOpen, "open", FLT_E_OPEN_READ, Rows::None},
      {Service::FileRead, "signature", FLT_E_FORMAT, Rows::None},
      {Service::FileSeek, "back to byte 0", FLT_E_FORMAT, Rows::None},
      {Service::FileRead, "file header", FLT_E_FORMAT, Rows::None},
      {Service::FileRead, "info header, first 12 bytes", FLT_E_FORMAT, Rows::None},
  };
  // The calls every variant ends with: reaching the pixels, then the row loop.
  auto closing = [](Rows pixelReadRows, int32_t pixelReadResult) {
    return std::vector<FailedCall>{
        {Service::FileSeek, "position query: the seek to the pixels that follows lands", FLT_OK, Rows::Clean},
        {Service::BitmapSetPalette, "palette, not checked", FLT_OK, Rows::Clean},
        {Service::MemAlloc, "row buffer", FLT_E_MEMORY, Rows::None},
        {Service::MemAlloc, "read buffer", FLT_E_MEMORY, Rows::None},
        {Service::FileRead, "pixel data", pixelReadResult, pixelReadRows},
    };
  };
  auto sequence = [&](std::vector<FailedCall> middle, std::vector<FailedCall> end) {
    std::vector<FailedCall> all = opening;
    all.insert(all.end(), middle.begin(), middle.end());
    all.insert(all.end(), end.begin(), end.end());
    return all;
  };
  const std::vector<std::vector<uint8_t>> ones = {hex("01 01 01 01"), hex("01 01 01 01")};
  const std::vector<std::vector<uint8_t>> onesTwos = {hex("01 01 01 01"), hex("02 02 02 02")};
  // The middle steps show how the headers are read. A core header is complete in its first 12
  // bytes, so there is no seek back and no second read, but its three-byte colours need a buffer
  // of their own. The other variants go back and read the header again from its start. The
  // extended one also allocates for its colour table, which the 40-byte header does not.
  const FaultCase cases[] = {
      {"windows", eightBitFile().build(), onesTwos,
       sequence({{Service::FileSeek, "back to the info header", FLT_E_SEEK, Rows::None},
                 {Service::FileRead, "info header", FLT_E_FORMAT, Rows::None},
                 {Service::FileRead, "colour table", FLT_E_READ, Rows::None}},
                closing(Rows::None, FLT_E_READ))},
      {"core", core.build(), ones,
       sequence({{Service::MemAlloc, "three-byte colour table", FLT_E_MEMORY, Rows::None},
                 {Service::FileRead, "colour table", FLT_E_READ, Rows::None}},
                closing(Rows::None, FLT_E_READ))},
      {"extended", extended.build(), onesTwos,
       sequence({{Service::FileSeek, "back to the info header", FLT_E_SEEK, Rows::None},
                 {Service::FileRead, "info header", FLT_E_FORMAT, Rows::None},
                 {Service::MemAlloc, "colour table", FLT_E_MEMORY, Rows::None},
                 {Service::FileRead, "colour table", FLT_E_READ, Rows::None}},
                closing(Rows::None, FLT_E_READ))},
      {"rle", rle.build(), onesTwos,
       sequence({{Service::FileSeek, "back to the info header", FLT_E_SEEK, Rows::None},
                 {Service::FileRead, "info header", FLT_E_FORMAT, Rows::None},
                 {Service::FileRead, "colour table", FLT_E_READ, Rows::None}},
                closing(Rows::Blank, FLT_OK))},
  };
  ScratchDir dir;
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(std::string(c.name) + ".bmp", c.file);
    LoadSetup probe(path, 4, 2, 8, 4);
    // Resetting after the fixture is built makes the call total and the log cover the load alone,
    // so call number n is log entry n - 1.
    standin::resetControls();
    ASSERT_EQ(loadImage(&probe.request), FLT_OK);
    // Confirms the clean rows first, because the Clean cases below compare against them.
    ASSERT_EQ(probe.rowBytes(), c.rows);
    const int32_t calls = standin::totalCalls();
    const std::vector<standin::CallRecord> probeLog = standin::callLog();
    size_t next = 0;
    for (int32_t nth = 1; nth <= calls; ++nth) {
      const Service service = probeLog.at(static_cast<size_t>(nth - 1)).service;
      // Closing and freeing have no failure the filter could act on.
      if (service == Service::FileClose || service == Service::MemFree) continue;
      SCOPED_TRACE(std::to_string(nth) + " " + standin::serviceName(service));
      ASSERT_LT(next, c.calls.size()) << "a call the table does not hold";
      // Advances only past calls that are failed, so the table must leave out closing and freeing
      // or every later entry would be matched with the wrong call.
      const FailedCall& expected = c.calls[next++];
      SCOPED_TRACE(expected.what);
      ASSERT_EQ(service, expected.service);
      standin::resetControls();
      // Here the true makes nth count calls of all services together, as the log does. The count
      // runs from the reset above, so it points at the intended call only while nothing but the
      // load is counted in between.
      standin::injectFault({service, true, nth, standin::FaultKind::Fail, 0, false});
      LoadSetup setup(path, 4, 2, 8, 4);
      const int32_t result = loadImage(&setup.request);
      EXPECT_TRUE(result == FLT_OK || result == FLT_E_MEMORY || result == FLT_E_SEEK ||
                  result == FLT_E_READ || result == FLT_E_FORMAT || result == FLT_E_OPEN_READ)
          << result;
      // These two rules hold whatever the table says, so a wrong code entered there for an
      // allocation or an open is caught as well.
      if (service == Service::MemAlloc) {
        EXPECT_EQ(result, FLT_E_MEMORY);
      }
      if (service == Service::FileOpen) {
        EXPECT_EQ(result, FLT_E_OPEN_READ);
      }
      EXPECT_EQ(result, expected.result);
      switch (expected.rows) {
        case Rows::Clean: EXPECT_EQ(setup.rowBytes(), c.rows); break;
        case Rows::None: EXPECT_TRUE(setup.recorder.rows.empty()); break;
        case Rows::Blank:
          EXPECT_EQ(setup.rowBytes(), std::vector<std::vector<uint8_t>>(c.rows.size(), hex("00 00 00 00")));
          break;
      }
      // Compares the full set of counts with zero, so a failure halfway must give back the buffers
      // already allocated as well as the file handle.
      EXPECT_EQ(standin::liveCounts(), standin::LiveCounts{});
    }
    // The loop notices a call the table lacks; this notices the opposite, entries left over
    // because the load now makes fewer calls.
    EXPECT_EQ(next, c.calls.size()) << "calls the table holds that the load no longer makes";
  }
}

}  // namespace
