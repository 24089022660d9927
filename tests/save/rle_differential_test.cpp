// The run-length encoder against a byte-at-a-time reference of the same rules:
// on random and structured rows, at 8 and 4 bits, at every alignment of the
// row, the same bytes in the same krnFileWrite calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "interface/result_codes.h"
#include "save/rle_encode.h"
#include "standin/test_controls.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- The reference: every search and comparison one byte at a time ---------------

struct Reference {
  // One element for each expected krnFileWrite call, so the split into calls can be compared as
  // well as the bytes.
  std::vector<Bytes> writes;
  void put(Bytes bytes) { writes.push_back(std::move(bytes)); }
  void code(uint32_t first, uint32_t second) {
    put({static_cast<uint8_t>(first), static_cast<uint8_t>(second)});
  }
  // The count byte holds pixels, not bytes: the two are equal at 8 bits, and twice as many pixels
  // as bytes at 4. An odd number of bytes is followed by a zero, which the count leaves out.
  void absolute(const uint8_t* bytes, uint32_t byteCount, uint32_t pixelCount) {
    code(0, pixelCount);
    put(Bytes(bytes, bytes + byteCount));
    if (byteCount % 2 != 0) put({0});
  }
};

// Returns the first index at or after start where runLength equal bytes begin, or length if there
// is none. In 1 2 5 5 5 5 with a runLength of 4 it returns 2.
uint32_t referenceFindRun(const uint8_t* row, uint32_t start, uint32_t length, uint32_t runLength) {
  for (uint32_t i = start; i + runLength <= length; ++i) {
    bool equal = true;
    for (uint32_t k = 1; k < runLength; ++k) equal = equal && row[i + k] == row[i];
    if (equal) return i;
  }
  return length;
}

// 254 is the largest even count a byte can hold, so full pieces need no pad. One or two bytes left
// over become runs of one pixel, because 0 followed by 0, 1 or 2 is an escape code and not an
// absolute run. 256 bytes give one piece of 254 and two single codes.
void referenceLiteral8(Reference& out, const uint8_t* bytes, uint32_t length) {
  while (length >= 3) {
    const uint32_t piece = std::min<uint32_t>(length, 254);
    out.absolute(bytes, piece, piece);
    bytes += piece;
    length -= piece;
  }
  for (uint32_t i = 0; i < length; ++i) out.code(1, bytes[i]);
}

// With halfLast the final byte holds only one pixel, so it is kept out of the absolute runs and
// written last with a count of 1. The row 12 34 50 at width 5 gives an absolute run of 4 pixels,
// then the code 1, 50.
void referenceLiteral4(Reference& out, const uint8_t* bytes, uint32_t length, bool halfLast) {
  const uint32_t whole = halfLast && length > 0 ? length - 1 : length;
  uint32_t done = 0;
  while (whole - done >= 2) {
    const uint32_t piece = std::min<uint32_t>(whole - done, 127);
    out.absolute(bytes + done, piece, 2 * piece);
    done += piece;
  }
  if (whole - done == 1) out.code(2, bytes[done]);
  if (whole != length) out.code(1, bytes[whole]);
}

Reference referenceRow(const uint8_t* row, int32_t width, bool fourBits) {
  Reference out;
  // At 4 bits a byte holds two pixels and an odd width rounds up: 5 pixels take 3 bytes.
  const uint32_t length = fourBits ? (static_cast<uint32_t>(width) + 1) / 2 : static_cast<uint32_t>(width);
  const bool halfLast = fourBits && width % 2 != 0;
  // Both limits are in bytes. At 4 bits, 127 bytes are 254 pixels; 128 would be 256, too many for
  // the count byte.
  const uint32_t shortestRun = fourBits ? 2 : 4;
  const uint32_t longestRun = fourBits ? 127 : 255;
  uint32_t start = 0;
  while (start < length) {
    const uint32_t run = referenceFindRun(row, start, length, shortestRun);
    if (fourBits) {
      // The half-filled byte belongs to this literal only if the literal reaches the row's end;
      // otherwise the run after it deals with that byte.
      referenceLiteral4(out, row + start, run - start, run == length && halfLast);
    } else {
      referenceLiteral8(out, row + start, run - start);
    }
    if (run == length) break;
    uint32_t end = run + shortestRun;
    while (end < length && row[end] == row[end - 1]) ++end;
    for (uint32_t left = end - run; left > 0;) {
      const uint32_t piece = std::min(left, longestRun);
      // Only the piece that holds the row's last byte drops a pixel. Width 255 with 128 equal
      // bytes gives pieces of 127 and 1, coded as 254 and 2 - 1 = 1.
      const bool lastPiece = piece == left && end == length && halfLast;
      out.code(piece * (fourBits ? 2 : 1) - (lastPiece ? 1 : 0), row[run]);
      left -= piece;
    }
    start = end;
  }
  // The end of line is written for an empty row too, so width 0 gives just 0, 0.
  out.code(0, 0);
  return out;
}

// ---- Rows ------------------------------------------------------------------------

enum class Shape { Noise, FewValues, Runs, NearRuns };

Bytes makeRow(std::mt19937& random, Shape shape, size_t length) {
  Bytes row(length);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  switch (shape) {
    case Shape::Noise:
      for (uint8_t& b : row) b = static_cast<uint8_t>(below(256));
      break;
    case Shape::FewValues: {
      const uint32_t values = 2 + below(3);
      // Multiplying by 0x11 gives both halves of the byte the same value. With two to four values,
      // short runs and literals alternate often.
      for (uint8_t& b : row) b = static_cast<uint8_t>(0x11 * below(values));
      break;
    }
    case Shape::Runs:
    case Shape::NearRuns:
      // Runs of every length around the thresholds and the 4-byte words, or (NearRuns) runs
      // that stop one short of a run and pairs of alternating bytes.
      for (size_t i = 0; i < length;) {
        const uint32_t value = below(256);
        // One draw in four may be up to 300 bytes long, past the longest piece at either depth;
        // the others stay within 9, near the shortest runs.
        size_t count = shape == Shape::Runs ? 1 + below(below(4) == 0 ? 300 : 9) : 1 + below(3);
        if (shape == Shape::NearRuns && below(3) == 0) {
          // A value and its complement always differ, so the bytes written here hold no equal
          // neighbours.
          for (size_t k = 0; k < 2 * count && i < length; ++k)
            row[i++] = static_cast<uint8_t>(k % 2 ? value : ~value);
          continue;
        }
        for (; count > 0 && i < length; --count) row[i++] = static_cast<uint8_t>(value);
      }
      break;
  }
  return row;
}

// The filter's writes of one row: the sizes of its krnFileWrite calls and the bytes they left.
struct Encoded {
  std::vector<uint32_t> writeSizes;
  Bytes bytes;
};

Encoded encodeRow(const uint8_t* row, int32_t width, bool fourBits) {
  const std::string name = "memory:rle-row";
  standin::addMemoryFile(name, Bytes{});
  const int32_t file = krnFileOpen(name.c_str(), FILE_OPEN_READ_WRITE, FILE_PERMISSION_WRITE);
  // Cleared after the open, so the log holds only what the encoder does with this row.
  standin::clearCallLog();
  const int32_t result = fourBits ? writeRle4Row(file, row, width) : writeRle8Row(file, row, width);
  EXPECT_EQ(result, FLT_OK);
  Encoded encoded;
  for (const standin::CallRecord& call : standin::callLog()) {
    if (call.service == standin::Service::FileWrite) encoded.writeSizes.push_back(call.args.at(2));
  }
  krnFileClose(file);
  EXPECT_TRUE(standin::memoryFileBytes(name, encoded.bytes));
  // The name is used again for the next row, which must start from an empty file.
  standin::removeMemoryFile(name);
  return encoded;
}

TEST(EncoderDifferential, EveryRowGivesTheReferenceBytesInTheReferenceWrites) {
  // The seed is fixed and the values are reduced with % instead of a library distribution, so a
  // failing row comes back the same on the next run.
  std::mt19937 random(20261223);
  for (const Shape shape : {Shape::Noise, Shape::FewValues, Shape::Runs, Shape::NearRuns}) {
    for (int32_t n = 0; n < 300; ++n) {
      const bool fourBits = n % 2 != 0;
      // Widths from 0 to about 1100 pixels, odd ones included; the row starts at every alignment.
      const int32_t width = n < 40 ? n : static_cast<int32_t>(random() % 1100);
      const size_t length = fourBits ? (static_cast<size_t>(width) + 1) / 2 : static_cast<size_t>(width);
      const size_t offset = static_cast<size_t>(n % 4);
      Bytes storage(offset + length + 8, 0xAB);  // bytes past the row must not be read into codes
      const Bytes row = makeRow(random, shape, length);
      std::copy(row.begin(), row.end(), storage.begin() + static_cast<std::ptrdiff_t>(offset));

      const Reference expected = referenceRow(row.data(), width, fourBits);
      const Encoded got = encodeRow(storage.data() + offset, width, fourBits);
      std::vector<uint32_t> expectedSizes;
      Bytes expectedBytes;
      for (const Bytes& write : expected.writes) {
        expectedSizes.push_back(static_cast<uint32_t>(write.size()));
        expectedBytes.insert(expectedBytes.end(), write.begin(), write.end());
      }
      ASSERT_EQ(got.bytes, expectedBytes) << "shape " << static_cast<int>(shape) << ", row " << n
                                          << ", width " << width << (fourBits ? ", 4 bits" : ", 8 bits");
      // Equal bytes do not prove equal calls: a code and its literal bytes written together would
      // pass the check above and fail here.
      ASSERT_EQ(got.writeSizes, expectedSizes) << "row " << n;
    }
  }
}

}  // namespace
