// The run-length encoder: the streams it writes for one row, the size
// corrections at the end of a file, and its short writes.
#include <gtest/gtest.h>

#include "save/rle_encode.h"
#include "support/save_helpers.h"
#include "support/scratch_file.h"
#include "testkit/byte_builder.h"

namespace {

// The width counts pixels while row holds packed bytes, so at 4 bits a width of 5 goes with 3
// bytes. The stream is the complete output for the row, with the end-of-line code 0, 0.
struct EncoderCase {
  const char* name;
  int32_t depth;
  int32_t width;
  std::vector<uint8_t> row;
  std::vector<uint8_t> stream;
};

std::vector<uint8_t> repeated(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

// Bytes that never hold four equal in a row (or two, for the 4-bit cases).
std::vector<uint8_t> noRuns(size_t count) {
  std::vector<uint8_t> bytes(count);
  // Neighbours differ even where the values wrap from 250 to 0, so no run starts at either depth,
  // whatever the count.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// For 8-bit rows, where bytes and pixels are equal in number. No pad byte is added, so count has
// to be even; the pieces used below are 254 and 92 bytes.
std::vector<uint8_t> absoluteRun(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  std::vector<uint8_t> out = {0, static_cast<uint8_t>(count)};
  out.insert(out.end(), bytes.begin() + static_cast<long>(from),
             bytes.begin() + static_cast<long>(from + count));
  return out;
}

// Long runs are cut at the largest count a code can hold: 300 pixels at 8 bits become 255 + 45
// (0x2D), and at 4 bits 254 + 46. The run of 258 leaves a piece of 3, which stays a run code
// although three equal bytes alone would not start a run. The literal of 130 bytes at 4 bits
// splits into 127 and 3 bytes, both odd, so each gets a pad byte.
std::vector<EncoderCase> encoderCases() {
  const std::vector<uint8_t> six = noRuns(600);
  const std::vector<uint8_t> two56 = noRuns(256);
  const std::vector<uint8_t> one30 = noRuns(130);
  return {
      {"Rle8AllEqual", 8, 8, repeated(8, 0x05), {0x08, 0x05, 0x00, 0x00}},
      {"Rle8LiteralThenRun", 8, 8, {1, 2, 3, 4, 5, 5, 5, 5}, {0, 4, 1, 2, 3, 4, 4, 5, 0, 0}},
      {"Rle8TwoSinglesThenRun", 8, 6, {1, 2, 5, 5, 5, 5}, {1, 1, 1, 2, 4, 5, 0, 0}},
      {"Rle8ThreeEqualAreNoRun", 8, 7, {1, 1, 1, 2, 2, 2, 2}, {0, 3, 1, 1, 1, 0, 4, 2, 0, 0}},
      {"Rle8OddLiteralIsPadded", 8, 3, {7, 7, 7}, {0, 3, 7, 7, 7, 0, 0, 0}},
      {"Rle8OnePixel", 8, 1, {9}, {1, 9, 0, 0}},
      {"Rle8RunLongerThan255", 8, 300, repeated(300, 0x33), {0xFF, 0x33, 0x2D, 0x33, 0, 0}},
      {"Rle8RunOf258EndsWithShortPiece", 8, 258, repeated(258, 0x44), {0xFF, 0x44, 0x03, 0x44, 0, 0}},
      {"Rle8LiteralOf600", 8, 600, six,
       concat({absoluteRun(six, 0, 254), absoluteRun(six, 254, 254), absoluteRun(six, 508, 92), {0, 0}})},
      {"Rle8LiteralOf256", 8, 256, two56,
       concat({absoluteRun(two56, 0, 254), {1, two56[254], 1, two56[255], 0, 0}})},
      {"Rle8RunThenLiteral", 8, 7, {6, 6, 6, 6, 6, 1, 2}, {5, 6, 1, 1, 1, 2, 0, 0}},
      {"Rle8EmptyRow", 8, 0, {}, {0, 0}},
      {"Rle4AllEqual", 4, 8, {0x33, 0x33, 0x33, 0x33}, {0x08, 0x33, 0, 0}},
      // An odd width: the codes count the row's pixels, none past its end.
      {"Rle4OddWidthLiteral", 4, 5, {0x12, 0x34, 0x50}, {0, 4, 0x12, 0x34, 1, 0x50, 0, 0}},
      {"Rle4OddWidthLiteralOfFour",
       4,
       7,
       {0x12, 0x34, 0x56, 0x70},
       {0, 6, 0x12, 0x34, 0x56, 0, 1, 0x70, 0, 0}},
      {"Rle4OddWidthTwoBytes", 4, 3, {0x12, 0x30}, {2, 0x12, 1, 0x30, 0, 0}},
      {"Rle4OddWidthRun", 4, 7, {0x12, 0x12, 0x12, 0x12}, {7, 0x12, 0, 0}},
      {"Rle4OddWidthSingleLastByte", 4, 5, {0x33, 0x33, 0x40}, {4, 0x33, 1, 0x40, 0, 0}},
      {"Rle4OddWidthOnePixel", 4, 1, {0x90}, {1, 0x90, 0, 0}},
      {"Rle4OddWidthLongRun", 4, 255, repeated(128, 0x77), {254, 0x77, 1, 0x77, 0, 0}},
      {"Rle4SingleByte", 4, 2, {0x12}, {0x02, 0x12, 0, 0}},
      {"Rle4RepeatingPair", 4, 4, {0x12, 0x12}, {0x04, 0x12, 0, 0}},
      {"Rle4LiteralThenRun", 4, 10, {0x12, 0x34, 0x56, 0x56, 0x56}, {0, 4, 0x12, 0x34, 6, 0x56, 0, 0}},
      {"Rle4RunLongerThan127Bytes", 4, 300, repeated(150, 0x77), {254, 0x77, 46, 0x77, 0, 0}},
      {"Rle4LiteralOf130Bytes", 4, 260, one30,
       concat({{0, 254},
               std::vector<uint8_t>(one30.begin(), one30.begin() + 127),
               {0},
               {0, 6, 127, 128, 129, 0},
               {0, 0}})},
  };
}

class EncoderStreams : public testing::TestWithParam<EncoderCase> {};

TEST_P(EncoderStreams, WritesTheExpectedCodes) {
  const EncoderCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir.file("row.rle");
  const int32_t file =
      krnFileOpen(path.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE);
  ASSERT_NE(file, FILE_INVALID_HANDLE);
  // Copied because the test parameter is const and the row gets extra bytes after it.
  std::vector<uint8_t> row = c.row;
  row.resize(row.size() + 8, 0xAB);  // the encoder must stop at the row's end
  // The width is passed in pixels; the resized buffer gives the encoder no hint of where the row
  // ends.
  const int32_t result =
      c.depth == 8 ? writeRle8Row(file, row.data(), c.width) : writeRle4Row(file, row.data(), c.width);
  krnFileClose(file);
  EXPECT_EQ(result, FLT_OK);
  EXPECT_EQ(readWholeFile(path), c.stream);
}

INSTANTIATE_TEST_SUITE_P(Rows, EncoderStreams, testing::ValuesIn(encoderCases()),
                         [](const testing::TestParamInfo<EncoderCase>& info) {
                           // The name becomes part of the test's name, so it has to be unique and
                           // made of letters and digits only.
                           return std::string(info.param.name);
                         });

// Each code is its own write of 2 bytes, the bytes of an absolute run one write, a pad byte one write of 1.
TEST(EncoderWrites, OneWritePerCodeRunAndPad) {
  ScratchDir dir;
  const std::string path = dir.file("calls.rle");
  const int32_t file =
      krnFileOpen(path.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE);
  // Three bytes without a run, then a run of four: this gives an absolute run with an odd length,
  // its pad, one run code and the end of line.
  const uint8_t row[] = {1, 2, 3, 9, 9, 9, 9};
  standin::setCallLogging(true);
  // Cleared after the open, so the sizes collected below come from the encoder alone.
  standin::clearCallLog();
  ASSERT_EQ(writeRle8Row(file, row, 7), FLT_OK);
  std::vector<uint32_t> sizes;
  for (const standin::CallRecord& call : standin::callLog()) {
    if (call.service == standin::Service::FileWrite) sizes.push_back(call.args.at(2));
  }
  krnFileClose(file);
  // In order: the code 0, 3; its three bytes; the pad; the code 4, 9; the end of line.
  EXPECT_EQ(sizes, (std::vector<uint32_t>{2, 3, 1, 2, 2}));
}

TEST(EncoderWrites, ShortWriteEndsTheRow) {
  const uint8_t row[] = {1, 2, 3, 9, 9, 9, 9, 4};
  // Absolute run, its bytes, its pad, the run, one single pixel, the end of line.
  for (int32_t failing = 1; failing <= 6; ++failing) {
    SCOPED_TRACE(failing);
    ScratchDir dir;
    const std::string path = dir.file("short.rle");
    const int32_t file =
        krnFileOpen(path.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE);
    // Restarts the call counts, so that failing is counted from the encoder's first write in every
    // pass.
    standin::resetControls();
    standin::injectFault({standin::Service::FileWrite, false, failing, standin::FaultKind::Short, 1});
    EXPECT_EQ(writeRle8Row(file, row, 8), FLT_E_WRITE);
    // The count stops at the failing write: nothing more is sent to the file after it, not even
    // the end of line.
    EXPECT_EQ(standin::callCount(standin::Service::FileWrite), failing);
    standin::clearFaults();
    krnFileClose(file);
  }
}

// A file of the headers' uncompressed sizes, as the header writer leaves it.
std::vector<uint8_t> rleFilePrefix(uint32_t depth) {
  ByteBuilder out;
  // 54 bytes of file and info header plus 4 for each palette entry: 118 at 4 bits, 1078 at 8. The
  // image size of 400 matches no real data, so a correction that did not happen is easy to see.
  const uint32_t headers = 54 + 4 * (1u << depth);
  out.u16(0x4D42).u32(headers + 400).u16(0).u16(0).u32(headers);
  // Compression is 1 for 8-bit and 2 for 4-bit run lengths. The 16 filled bytes are the four
  // header fields after the image size.
  out.u32(40).i32(4).i32(1).u16(1).u16(depth).u32(depth == 8 ? 1 : 2).u32(400).fill(16);
  out.fill(4 * (1u << depth));
  return out.data();
}

TEST(FinishRleFile, WritesEndCodeAndCorrectsBothSizes) {
  for (uint32_t depth : {4u, 8u}) {
    ScratchDir dir;
    std::vector<uint8_t> bytes = rleFilePrefix(depth);
    // One row of codes: four pixels of value 5, then the end of line.
    const std::vector<uint8_t> rowCodes = {4, 5, 0, 0};
    bytes.insert(bytes.end(), rowCodes.begin(), rowCodes.end());
    const std::string path = dir.write("finish.bmp", bytes);
    const int32_t file = krnFileOpen(path.c_str(), FILE_OPEN_READ_WRITE, FILE_PERMISSION_READ);
    // The end code goes to the current position, so the file has to stand behind the last row, as
    // it does after the rows have been written.
    krnFileSeek(file, 0, SEEK_FROM_END);
    ASSERT_EQ(finishRleFile(file, static_cast<int32_t>(depth)), FLT_OK);
    // The file is left positioned at its end.
    EXPECT_EQ(krnFileSeek(file, 0, SEEK_FROM_CURRENT), static_cast<int32_t>(bytes.size() + 2));
    krnFileClose(file);
    const std::vector<uint8_t> result = readWholeFile(path);
    ASSERT_EQ(result.size(), bytes.size() + 2);
    // The last two bytes are 0, 1, the code that ends the bitmap.
    EXPECT_EQ(result[result.size() - 2], 0);
    EXPECT_EQ(result[result.size() - 1], 1);
    // Offset 2 is the file size in the file header, offset 34 the image size in the info header.
    // The image size covers the 4 bytes of row codes and the 2 of the end code, but no headers.
    EXPECT_EQ(savetest::u32At(result, 2), result.size());
    EXPECT_EQ(savetest::u32At(result, 34), 6u);
  }
}

// The corrections are best effort: a failed positioning skips its write, the result stays 1.
TEST(FinishRleFile, FailedPositioningKeepsTheUncompressedSizes) {
  struct Case {
    int32_t failingSeek;
    uint32_t expectedFileSize;
    uint32_t expectedImageSize;
  };
  const uint32_t length = 1078 + 6;
  // The second seek comes before the file size is written and the third before the image size. If
  // the second fails, the file size stays at 1478 while the image size still becomes 6; if the
  // third fails, the file size is right at 1084 and the image size stays 400.
  const Case cases[] = {{2, 1078 + 400, 6}, {3, length, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingSeek);
    ScratchDir dir;
    std::vector<uint8_t> bytes = rleFilePrefix(8);
    bytes.insert(bytes.end(), {4, 5, 0, 0});
    const std::string path = dir.write("finish.bmp", bytes);
    const int32_t file = krnFileOpen(path.c_str(), FILE_OPEN_READ_WRITE, FILE_PERMISSION_READ);
    krnFileSeek(file, 0, SEEK_FROM_END);
    // Reset after the test's own seek to the end, which would otherwise be counted as the first
    // one.
    standin::resetControls();
    standin::injectFault({standin::Service::FileSeek, false, c.failingSeek, standin::FaultKind::Fail, 0});
    EXPECT_EQ(finishRleFile(file, 8), FLT_OK);
    krnFileClose(file);
    const std::vector<uint8_t> result = readWholeFile(path);
    EXPECT_EQ(savetest::u32At(result, 2), c.expectedFileSize);
    EXPECT_EQ(savetest::u32At(result, 34), c.expectedImageSize);
  }
}

TEST(FinishRleFile, ShortEndCodeIsWriteError) {
  ScratchDir dir;
  const std::string path = dir.write("finish.bmp", rleFilePrefix(8));
  const int32_t file = krnFileOpen(path.c_str(), FILE_OPEN_READ_WRITE, FILE_PERMISSION_READ);
  krnFileSeek(file, 0, SEEK_FROM_END);
  standin::resetControls();
  standin::injectFault({standin::Service::FileWrite, false, 1, standin::FaultKind::Short, 1});
  EXPECT_EQ(finishRleFile(file, 8), FLT_E_WRITE);
  // No seek at all shows that the function gives up before it measures the file or touches the
  // sizes in the headers.
  EXPECT_EQ(standin::callCount(standin::Service::FileSeek), 0);
  krnFileClose(file);
}

}  // namespace
