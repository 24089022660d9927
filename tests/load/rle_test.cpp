// The run-length row decoders and the buffered reader under them, each case
// decoded through read buffers of many sizes, odd ones included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/read_buffer.h"
#include "load/rle_decode.h"
#include "support/load_fixture.h"
#include "support/scratch_file.h"

// The case tables below are laid out by hand, one case to a line or two.
// clang-format off
namespace {

using loadtest::hex;

enum class Codec { Rle8, Rle4 };

// Decodes `rows` rows of `stride` bytes from the stream and returns them, plus
// the bytes that follow in the stream (what the icon mask step would read).
struct Decoded {
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> after;
};

Decoded decodeStream(const std::string& path, Codec codec, int32_t stride, int32_t rows, int32_t capacity,
                     int32_t afterBytes = 0) {
  Decoded out;
  const int32_t file = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  EXPECT_NE(file, FILE_INVALID_HANDLE);
  std::vector<uint8_t> storage(static_cast<size_t>(capacity));
  ReadBuffer buffer;
  initReadBuffer(&buffer, storage.data(), capacity);
  RleState state = {0, 0, 0};
  // Guard bytes around the row catch a write past its stride.
  std::vector<uint8_t> row(static_cast<size_t>(stride) + 8, 0xEE);
  for (int32_t r = 0; r < rows; ++r) {
    std::fill(row.begin(), row.end(), 0xEE);
    const int32_t returned = codec == Codec::Rle8 ? decodeRle8Row(file, row.data() + 4, stride, &buffer, &state)
                                                  : decodeRle4Row(file, row.data() + 4, stride, &buffer, &state);
    EXPECT_EQ(returned, stride);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(row[static_cast<size_t>(i)], 0xEE) << "write before the row";
      EXPECT_EQ(row[static_cast<size_t>(stride + 4 + i)], 0xEE) << "write past the row";
    }
    out.rows.emplace_back(row.begin() + 4, row.begin() + 4 + stride);
  }
  out.after.resize(static_cast<size_t>(afterBytes));
  if (afterBytes > 0) out.after.resize(static_cast<size_t>(readBlock(file, out.after.data(), afterBytes, &buffer)));
  krnFileClose(file);
  return out;
}

struct RleCase {
  const char* name;
  Codec codec;
  int32_t stride;
  const char* stream;
  std::vector<const char*> rows;
  const char* after;  // bytes the stream holds after the decoded rows
};

const std::vector<RleCase>& rleCases() {
  static const std::vector<RleCase> cases = {
      {"rle8_encoded_then_absolute_with_pad", Codec::Rle8, 8, "03 41 00 03 10 20 30 00 00 00 aa bb",
       {"41 41 41 10 20 30 00 00"}, "aa bb"},
      {"rle4_encoded_run_alternates_nibbles", Codec::Rle4, 4, "05 12 00 00 cc", {"12 12 10 00"}, "cc"},
      {"rle4_absolute_two_bytes_no_pad", Codec::Rle4, 4, "00 03 12 30 00 00 dd", {"12 30 00 00"}, "dd"},
      {"rle4_absolute_three_bytes_pad", Codec::Rle4, 4, "00 05 12 34 50 00 00 00 dd", {"12 34 50 00"}, "dd"},
      {"rle8_delta_down_and_resume", Codec::Rle8, 4, "02 07 00 02 01 02 01 09 00 00 00 01 ee",
       {"07 07 00 00", "00 00 00 00", "00 00 00 09", "00 00 00 00"}, "ee"},
      {"rle8_encoded_run_cut_at_row_end", Codec::Rle8, 4, "06 55 00 00 01 66 00 00",
       {"55 55 55 55", "66 00 00 00"}, ""},
      {"rle8_absolute_run_cut_leaves_bytes_as_codes", Codec::Rle8, 4,
       // the fifth and sixth bytes of the run (02 33) are read as an encoded run cut to nothing
       "00 06 01 02 03 04 02 33 00 00 01 44 00 00", {"01 02 03 04", "44 00 00 00"}, ""},
      {"rle8_delta_within_row", Codec::Rle8, 8, "01 11 00 02 03 00 01 22 00 00", {"11 00 00 00 22 00 00 00"}, ""},
      {"rle8_delta_past_row_end_cuts_what_follows", Codec::Rle8, 4, "00 02 09 00 02 77 00 00 01 88 00 00",
       {"00 00 00 00", "88 00 00 00"}, ""},
      {"rle8_end_of_bitmap_blanks_the_rest", Codec::Rle8, 4, "01 01 00 00 02 02 00 01 7a 7b",
       {"01 00 00 00", "02 02 00 00", "00 00 00 00", "00 00 00 00"}, "7a 7b"},
      {"rle8_stream_ends_after_row_1", Codec::Rle8, 4, "01 01 00 00 02 02 00 00",
       {"01 00 00 00", "02 02 00 00", "00 00 00 00", "00 00 00 00"}, ""},
      {"rle8_stream_ends_inside_a_run", Codec::Rle8, 4, "01 01 00 00 00 04 05 06",
       {"01 00 00 00", "05 06 00 00", "00 00 00 00"}, ""},
      {"rle8_delta_below_last_row", Codec::Rle8, 4, "01 03 00 02 00 09 ff ff", {"03 00 00 00", "00 00 00 00"}, "ff ff"},
      {"rle4_encoded_run_cut_at_row_end", Codec::Rle4, 4, "0b ab 00 00", {"ab ab ab ab"}, ""},
      {"rle4_absolute_run_cut_reads_no_further_byte", Codec::Rle4, 2,
       // 7 pixels asked, 4 fit: bytes 12 34 are read, 56 70 stay and are read as an encoded run cut to nothing
       "00 07 12 34 56 70 00 00 01 90 00 00", {"12 34", "90 00"}, ""},
      {"rle4_delta_to_odd_column", Codec::Rle4, 4, "00 02 03 00 03 9a 00 00", {"00 09 a9 00"}, ""},
  };
  return cases;
}

class RleDecode : public testing::TestWithParam<int32_t> {};

TEST_P(RleDecode, EveryCaseGivesTheSameRowsWithThisReadBufferSize) {
  const int32_t capacity = GetParam();
  ScratchDir dir;
  for (const RleCase& c : rleCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(std::string(c.name) + ".rle", hex(c.stream));
    const std::vector<uint8_t> after = hex(c.after);
    const Decoded decoded = decodeStream(path, c.codec, c.stride, static_cast<int32_t>(c.rows.size()), capacity,
                                         static_cast<int32_t>(after.size()));
    ASSERT_EQ(decoded.rows.size(), c.rows.size());
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(decoded.rows[r], hex(c.rows[r])) << "row " << r;
    EXPECT_EQ(decoded.after, after) << "bytes after the decoded rows";
    EXPECT_EQ(standin::liveCounts().openHandles, 0);
  }
}

// 1 and the odd sizes put pad bytes at every position within a fill.
INSTANTIATE_TEST_SUITE_P(BufferSizes, RleDecode, testing::Values(1, 2, 3, 4, 5, 7, 8, 13, 4096));

// The pad byte is found by its offset from the first pixel byte: with a 3-byte
// buffer the pad after "00 03 10 20 30" lies at an even position of the second fill.
TEST(RleDecodePad, OddBufferSizeSkipsThePadByteNotAPixel) {
  ScratchDir dir;
  const std::string path = dir.write("pad.rle", hex("00 03 10 20 30 00 02 44 00 00 00 01"));
  const Decoded decoded = decodeStream(path, Codec::Rle8, 8, 1, 3);
  EXPECT_EQ(decoded.rows[0], hex("10 20 30 44 44 00 00 00"));
}

TEST(ReadBuffer, FillsAskForWhatThePreviousFillDelivered) {
  ScratchDir dir;
  std::vector<uint8_t> bytes(10);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  const std::string path = dir.write("ten.bin", bytes);
  const int32_t file = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  std::vector<uint8_t> storage(4);
  ReadBuffer buffer;
  initReadBuffer(&buffer, storage.data(), 4);
  standin::clearCallLog();
  std::vector<uint8_t> got;
  for (int i = 0; i < 12; ++i) got.push_back(readByte(file, &buffer));
  krnFileClose(file);
  EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));
  std::vector<uint32_t> asked;
  for (const auto& call : standin::callLog()) {
    if (call.service == standin::Service::FileRead) asked.push_back(call.args.at(2));
  }
  // Full blocks of 4, the last 2 bytes at the end of the file, then tries for 2 and for 0.
  EXPECT_EQ(asked, (std::vector<uint32_t>{4, 4, 4, 2, 0}));
}

TEST(ReadBuffer, BlockReadsAcrossFillsAndReportsAShortEnd) {
  ScratchDir dir;
  std::vector<uint8_t> bytes(11);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  const std::string path = dir.write("eleven.bin", bytes);
  for (int32_t capacity : {1, 3, 4, 64}) {
    SCOPED_TRACE(capacity);
    const int32_t file = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
    std::vector<uint8_t> storage(static_cast<size_t>(capacity));
    ReadBuffer buffer;
    initReadBuffer(&buffer, storage.data(), capacity);
    std::vector<uint8_t> first(2), second(8, 0);
    EXPECT_EQ(readByte(file, &buffer), 0xA0);
    EXPECT_EQ(readBlock(file, first.data(), 2, &buffer), 2);
    EXPECT_EQ(readBlock(file, second.data(), 0, &buffer), 0);
    EXPECT_EQ(readBlock(file, second.data(), 8, &buffer), 8);
    EXPECT_EQ(first, (std::vector<uint8_t>{0xA1, 0xA2}));
    EXPECT_EQ(second, (std::vector<uint8_t>{0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA}));
    EXPECT_EQ(readBlock(file, second.data(), 8, &buffer), 0);
    EXPECT_EQ(readByte(file, &buffer), 0);
    krnFileClose(file);
  }
}

}  // namespace
// clang-format on
