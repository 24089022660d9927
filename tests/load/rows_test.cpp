// The row decoding loop: strides, decoding modes, row flags, bands, the
// 5-6-5 conversion, short data, callback results and buffer sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/decode_rows.h"
#include "support/load_fixture.h"
#include "support/scratch_file.h"
#include "testkit/bmp_builder.h"

namespace {

using loadtest::hex;
using loadtest::LoadSetup;

// Runs decodeRows over a file that holds nothing but `pixels`.
int32_t decodeFile(LoadSetup& setup, const std::vector<uint8_t>& pixels, const ScratchDir& dir, int32_t width,
                   int32_t height, int32_t bits, uint32_t compression, int32_t layout16 = LAYOUT_555,
                   int32_t bufferWidth = 0) {
  const std::string path = dir.write("pixels.bin", pixels);
  const int32_t file = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  EXPECT_NE(file, FILE_INVALID_HANDLE);
  // Every row source built here has no icon mask, and a bufferWidth of 0 or less falls back to the
  // picture width, so only tests about a wider row buffer need to pass it.
  const RowSource source = {width,    height,         bits,    compression,
                            layout16, IconMask::None, nullptr, bufferWidth > 0 ? bufferWidth : width};
  const int32_t result = decodeRows(&setup.request, file, source);
  krnFileClose(file);
  return result;
}

// Asks `setup` for a band of `count` rows: from stored row `firstRow` of a
// top-down file, from picture row `topRow` of a bottom-up one.
void askForBand(LoadSetup& setup, int32_t rowOrder, int32_t firstRow, int32_t topRow, int32_t count) {
  // Both start rows are set whatever the row order, so a test can give them different values and
  // see from the delivered rows which one decodeRows used.
  setup.bitmap.rowOrder = rowOrder;
  setup.request.partialLoad = 1;
  setup.request.bandFirstRow = firstRow;
  setup.request.bandTopRow = topRow;
  setup.request.bandRowCount = count;
}

TEST(DecodeRows, StrideIsTheStoredRowPaddedToFourBytes) {
  // Strides are compared as 64-bit values, so -1 cannot equal a stride that storedStride returns
  // as an unsigned 32-bit number.
  constexpr int64_t REFUSED = -1;
  struct Case {
    int32_t width, bits;
    int64_t stride;
  };
  // 33 pixels of 1 bit need 5 bytes and are padded to 8; 3 pixels of 16 bits need 6 and are padded
  // to 8. Depths 0, 3 and 64 are accepted with stride 0, which differs from a refusal. The upper
  // bound is the signed 32-bit range: 0x1FFFFFFF pixels of 4 bytes give 0x7FFFFFFC, while one
  // pixel more gives 0x80000000 and is refused.
  const Case cases[] = {{1, 24, 4},
                        {33, 1, 8},
                        {3, 4, 4},
                        {5, 2, 4},
                        {127, 8, 128},
                        {3, 16, 8},
                        {3, 32, 12},
                        {0, 8, 0},
                        {7, 3, 0},
                        {7, 0, 0},
                        {7, 64, 0},
                        {-1, 8, REFUSED},
                        {0x40000000, 32, REFUSED},
                        {0x1FFFFFFF, 32, 0x7FFFFFFC},
                        {0x20000000, 32, REFUSED}};
  for (const Case& c : cases) {
    // The starting value is none of the expected strides, so a call that reports success without
    // storing a result fails the comparison.
    uint32_t stride = 12345;
    const bool fits = storedStride(c.width, c.bits, &stride);
    EXPECT_EQ(fits ? static_cast<int64_t>(stride) : REFUSED, c.stride) << c.width << "x" << c.bits;
  }
}

TEST(DecodeRows, ModeFollowsTheDepthBeforeTheCode) {
  ScratchDir dir;
  struct Case {
    const char* name;
    int32_t bits;
    uint32_t compression;
    const char* data;
    const char* firstRow;
    int32_t flags;
  };
  // Depths 8 and 4 pick their run-length decoder whichever compression code stands beside them. At
  // 24 bits the code decides: 1 decodes runs, 3 reads plain rows, and 4 delivers a zeroed row with
  // the file bytes unread. For the 4-bit case, 03 12 is three pixels with alternating nibbles 1,
  // 2, 1, stored as 12 10. Flag 0x20 is missing exactly where runs were decoded.
  const Case cases[] = {
      {"rle4 code on 8 bits decodes rle8", 8, COMPRESSION_RLE4, "02 05 00 01", "05 05 00 00", 0x0F},
      {"rle8 code on 4 bits decodes rle4", 4, COMPRESSION_RLE8, "03 12 00 01", "12 10 00 00", 0x0F},
      {"bitfields code on 8 bits decodes rle8", 8, COMPRESSION_BITFIELDS, "01 07 00 01", "07 00 00 00", 0x0F},
      {"rle8 code on 24 bits decodes rle8", 24, COMPRESSION_RLE8, "03 09 00 01", "09 09 09 00", 0x0F},
      {"bitfields code on 24 bits reads plain rows", 24, COMPRESSION_BITFIELDS, "01 02 03 04", "01 02 03 04",
       0x2F},
      {"code above 3 on 24 bits reads nothing", 24, 4, "01 02 03 04", "00 00 00 00", 0x2F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One pixel of 24 bits, four of 8 bits and four of 4 bits all pad to a 4-byte row, so the same
    // row size fits every case.
    const int32_t width = c.bits == 24 ? 1 : 4;
    LoadSetup setup("", width, 1, c.bits, 4);
    EXPECT_EQ(decodeFile(setup, hex(c.data), dir, width, 1, c.bits, c.compression), FLT_OK);
    ASSERT_EQ(setup.recorder.rows.size(), 1u);
    EXPECT_EQ(setup.recorder.rows[0].bytes, hex(c.firstRow));
    EXPECT_EQ(setup.recorder.rows[0].rowFlags, c.flags);
    EXPECT_EQ(setup.recorder.rows[0].rowCount, 1);
  }
}

TEST(DecodeRows, RowFlagsMarkFirstStoredLastDeliveredAndNotRunLength) {
  ScratchDir dir;
  {
    LoadSetup plain("", 4, 3, 8, 4);
    EXPECT_EQ(decodeFile(plain, std::vector<uint8_t>(12, 1), dir, 4, 3, 8, COMPRESSION_NONE), FLT_OK);
    // 0x23 is common to the three plain rows; the first adds 0x04 (0x27) and the last adds 0x08
    // (0x2B).
    EXPECT_EQ(plain.rowFlags(), (std::vector<int32_t>{0x27, 0x23, 0x2B}));
  }
  {
    LoadSetup rle("", 4, 3, 8, 4);
    // Two end-of-row codes and an end-of-bitmap code supply three blank rows, whose flags are
    // those of the plain rows without 0x20.
    EXPECT_EQ(decodeFile(rle, hex("00 00 00 00 00 01"), dir, 4, 3, 8, COMPRESSION_RLE8), FLT_OK);
    EXPECT_EQ(rle.rowFlags(), (std::vector<int32_t>{0x07, 0x03, 0x0B}));
  }
  {
    LoadSetup single("", 4, 1, 8, 4);
    EXPECT_EQ(decodeFile(single, std::vector<uint8_t>(4, 1), dir, 4, 1, 8, COMPRESSION_NONE), FLT_OK);
    // A single row is both first and last, so it carries both marks: 0x23 + 0x04 + 0x08 = 0x2F.
    EXPECT_EQ(single.rowFlags(), (std::vector<int32_t>{0x2F}));
  }
}

TEST(DecodeRows, HeightZeroDeliversNothingAndFreesBothBuffers) {
  ScratchDir dir;
  LoadSetup setup("", 4, 0, 8, 4);
  // The log is cleared after the setup is built, so the counts below cover only the decoding. Both
  // buffers are allocated before the row loop, and the file is read only when a row asks for
  // bytes, hence two allocations, two frees and no read.
  standin::clearCallLog();
  EXPECT_EQ(decodeFile(setup, std::vector<uint8_t>(4, 1), dir, 4, 0, 8, COMPRESSION_NONE), FLT_OK);
  EXPECT_TRUE(setup.recorder.rows.empty());
  EXPECT_EQ(loadtest::loggedCalls(standin::Service::MemAlloc), 2);
  EXPECT_EQ(loadtest::loggedCalls(standin::Service::MemFree), 2);
  EXPECT_EQ(loadtest::loggedCalls(standin::Service::FileRead), 0);
}

TEST(DecodeRows, Converts565To555) {
  ScratchDir dir;
  LoadSetup setup("", 6, 1, 16, 12);
  // 0xFFFF, 0xF800, 0x07E0, 0x0020, 0x001F, 0x0841 as little-endian words;
  // 0x0841 (red 1, green 2, blue 1) becomes 0x0421 (red 1, green 1, blue 1)
  const std::vector<uint8_t> words = hex("ff ff 00 f8 e0 07 20 00 1f 00 41 08");
  // Red and green move down one bit and green loses its lowest bit: 0xF800 becomes 0x7C00, 0x07E0
  // becomes 0x03E0, and 0x0020, that lowest green bit alone, becomes 0.
  EXPECT_EQ(decodeFile(setup, words, dir, 6, 1, 16, COMPRESSION_BITFIELDS, LAYOUT_565), FLT_OK);
  EXPECT_EQ(setup.recorder.rows.at(0).bytes, hex("ff 7f 00 7c e0 03 00 00 1f 00 21 04"));

  // The layout argument, not the bitfields code, selects the conversion: the same words with
  // LAYOUT_555 pass through untouched.
  LoadSetup unchanged("", 6, 1, 16, 12);
  EXPECT_EQ(decodeFile(unchanged, words, dir, 6, 1, 16, COMPRESSION_BITFIELDS, LAYOUT_555), FLT_OK);
  EXPECT_EQ(unchanged.recorder.rows.at(0).bytes, words);
}

TEST(DecodeRows, BandOfABottomUpImageIsCountedFromTheTop) {
  ScratchDir dir;
  std::vector<uint8_t> pixels;
  // Each stored row is filled with its own number, so the delivered bytes tell which row of the
  // file was read.
  for (int r = 0; r < 100; ++r) pixels.insert(pixels.end(), 4, static_cast<uint8_t>(r));
  LoadSetup setup("", 4, 100, 8, 4);
  // Picture rows 10 to 29 of 100 are stored from row 100 - 10 - 20 = 70 onwards.
  askForBand(setup, ROW_ORDER_BOTTOM_FIRST, 3, 10,
             20);  // the first stored row is not used for a bottom-up file
  EXPECT_EQ(decodeFile(setup, pixels, dir, 4, 100, 8, COMPRESSION_NONE), FLT_OK);
  ASSERT_EQ(setup.recorder.rows.size(), 20u);
  for (int32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(setup.recorder.rows[static_cast<size_t>(i)].rowIndex, i);
    EXPECT_EQ(setup.recorder.rows[static_cast<size_t>(i)].bytes,
              std::vector<uint8_t>(4, static_cast<uint8_t>(70 + i)));
    // The row index restarts at 0 within the band, but flag 0x04 stays off because stored row 70
    // is not the first in the file. The last-row mark follows the band, so it falls on index 19.
    EXPECT_EQ(setup.recorder.rows[static_cast<size_t>(i)].rowFlags, i == 19 ? 0x2B : 0x23);
  }
}

TEST(DecodeRows, BandsAreStoredRowsForTopDownAndIgnoredForRunLength) {
  ScratchDir dir;
  std::vector<uint8_t> pixels;
  for (int r = 0; r < 10; ++r) pixels.insert(pixels.end(), 4, static_cast<uint8_t>(r));
  LoadSetup top("", 4, 10, 8, 4);
  askForBand(top, ROW_ORDER_TOP_FIRST, 0, 0, 2);
  EXPECT_EQ(decodeFile(top, pixels, dir, 4, 10, 8, COMPRESSION_NONE), FLT_OK);
  ASSERT_EQ(top.recorder.rows.size(), 2u);
  // This band begins at stored row 0 and so gets 0x04; its second row is marked last although
  // eight more are stored.
  EXPECT_EQ(top.rowFlags(), (std::vector<int32_t>{0x27, 0x2B}));

  LoadSetup rle("", 4, 100, 8, 4);
  askForBand(rle, ROW_ORDER_BOTTOM_FIRST, 0, 10, 20);
  // Run-length rows vary in size, so the place of a row cannot be computed from a stride. The
  // whole image is delivered instead: the end-of-bitmap code alone yields 100 blank rows.
  EXPECT_EQ(decodeFile(rle, hex("00 01"), dir, 4, 100, 8, COMPRESSION_RLE8), FLT_OK);
  EXPECT_EQ(rle.recorder.rows.size(), 100u);
}

TEST(DecodeRows, BandWhoseSkipHasNoFilePositionIsRefused) {
  ScratchDir dir;
  LoadSetup setup("", 1024, 100, 32, 4096);
  // Skipping 0x7FFFFFF0 rows of 4096 bytes needs offset 0x7FFFFFF0000, which does not fit in 32
  // bits. The result must be a seek error, not rows from a wrapped position.
  askForBand(setup, ROW_ORDER_TOP_FIRST, 0x7FFFFFF0, 0, 2);
  EXPECT_EQ(decodeFile(setup, std::vector<uint8_t>(4096), dir, 1024, 100, 32, COMPRESSION_NONE), FLT_E_SEEK);
  EXPECT_TRUE(setup.recorder.rows.empty());
}

TEST(DecodeRows, ShortRowsFailUnlessLast) {
  ScratchDir dir;
  LoadSetup lastShort("", 4, 3, 8, 4);
  EXPECT_EQ(decodeFile(lastShort, hex("01 01 01 01 02 02 02 02 03 03"), dir, 4, 3, 8, COMPRESSION_NONE),
            FLT_OK);
  ASSERT_EQ(lastShort.recorder.rows.size(), 3u);
  // The short last row keeps what arrived; the rest is what the buffer held.
  EXPECT_EQ(lastShort.recorder.rows[2].bytes, hex("03 03 02 02"));

  // Six bytes leave the second of three rows with two of its four. As it is not the last, it is
  // withheld and the load fails, but the row before it has already reached the callback.
  LoadSetup earlyShort("", 4, 3, 8, 4);
  EXPECT_EQ(decodeFile(earlyShort, hex("01 01 01 01 02 02"), dir, 4, 3, 8, COMPRESSION_NONE), FLT_E_READ);
  EXPECT_EQ(earlyShort.recorder.rows.size(), 1u);
}

TEST(DecodeRows, CallbackResultOtherThanOneEndsTheLoop) {
  ScratchDir dir;
  // The callback's value is returned unchanged, even a positive one such as 2. Three rows are
  // recorded because the row that stops the loop, index 2, has been delivered by then.
  for (int32_t stop : {0, -5, 2}) {
    LoadSetup setup("", 4, 5, 8, 4);
    setup.recorder.stopAtRow = 2;
    setup.recorder.stopResult = stop;
    EXPECT_EQ(decodeFile(setup, std::vector<uint8_t>(20, 1), dir, 4, 5, 8, COMPRESSION_NONE), stop);
    EXPECT_EQ(setup.recorder.rows.size(), 3u);
  }
}

TEST(DecodeRows, UncompressedRowsAreTheSameWithAnyReadBufferSize) {
  ScratchDir dir;
  std::vector<uint8_t> pixels(5 * 12);
  // The factor 7 is odd, so all 60 bytes differ and a byte lost or read twice at a refill shows
  // up.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  // A row is 12 bytes: the sizes fall below, on and just above that, and 1000 holds the whole file
  // in one fill.
  for (int32_t capacity : {1, 2, 3, 5, 11, 12, 13, 1000}) {
    SCOPED_TRACE(capacity);
    LoadSetup setup("", 4, 5, 24, 12, capacity);
    EXPECT_EQ(decodeFile(setup, pixels, dir, 4, 5, 24, COMPRESSION_NONE), FLT_OK);
    ASSERT_EQ(setup.recorder.rows.size(), 5u);
    for (size_t r = 0; r < 5; ++r) {
      EXPECT_EQ(setup.recorder.rows[r].bytes,
                std::vector<uint8_t>(pixels.begin() + static_cast<long>(r * 12),
                                     pixels.begin() + static_cast<long>(r * 12 + 12)));
    }
  }
}

TEST(DecodeRows, SizesThatCannotBeAllocatedAreRefusedBeforeAnyAllocation) {
  ScratchDir dir;
  struct Case {
    const char* name;
    int32_t width, bufferWidth, readBufferSize;
  };
  // The sizes in the names come out at four bytes per pixel of bufferWidth, even though the rows
  // are 8-bit: 0x20000000 pixels make 0x80000000 bytes, which is 2 GiB.
  const Case cases[] = {
      {"negative width", -4, -4, 4096},
      {"row buffer above 32 bits", 0x40000000, 0x40000000, 4096},
      {"wider buffer above 32 bits", 4, 0x7FFFFFFF, 4096},
      {"wider buffer of 2 GiB", 4, 0x20000000, 4096},
      {"read buffer of no bytes", 4, 4, 0},
      {"negative read buffer", 4, 4, -1},
      {"most negative read buffer", 4, 4, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadSetup setup("", c.width, 1, 8, 0, c.readBufferSize);
    const std::string path = dir.write("pixels.bin", std::vector<uint8_t>(16, 1));
    const int32_t file = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
    // Clearing the log after the file is open leaves only the calls of decodeRows to be counted.
    standin::clearCallLog();
    EXPECT_EQ(
        decodeRows(&setup.request, file,
                   {c.width, 1, 8, COMPRESSION_NONE, LAYOUT_555, IconMask::None, nullptr, c.bufferWidth}),
        FLT_E_MEMORY);
    EXPECT_EQ(loadtest::loggedCalls(standin::Service::MemAlloc), 0);
    krnFileClose(file);
  }
}

TEST(DecodeRows, AllocationFailuresReturnMinusOneAndFreeWhatWasAllocated) {
  ScratchDir dir;
  // decodeRows allocates two buffers. Failing the second checks that the first is given back.
  for (int32_t nth : {1, 2}) {
    SCOPED_TRACE(nth);
    LoadSetup setup("", 4, 2, 8, 4);
    standin::injectFault({standin::Service::MemAlloc, false, nth, standin::FaultKind::Fail, 0, false});
    EXPECT_EQ(decodeFile(setup, std::vector<uint8_t>(8, 1), dir, 4, 2, 8, COMPRESSION_NONE), FLT_E_MEMORY);
    EXPECT_TRUE(setup.recorder.rows.empty());
    EXPECT_EQ(standin::liveCounts().memoryBlocks, 0);
    // The fault is removed before the next pass so that it cannot act on that pass's setup.
    standin::clearFaults();
  }
}

}  // namespace
