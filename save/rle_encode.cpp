#include "rle_encode.h"

#include <bit>

#include "../detect/byte_order.h"
#include "../detect/disk_structures.h"
#include "../detect/file_access.h"
#include "../detect/sizes.h"
#include "../interface/result_codes.h"
#include "write_headers.h"

namespace {

constexpr uint32_t RLE8_LONGEST_LITERAL = 254;  // an even count, so a full piece needs no pad byte
constexpr uint32_t RLE8_LONGEST_RUN = 255;
constexpr uint32_t RLE8_SHORTEST_RUN = 4;
constexpr uint32_t RLE8_SHORTEST_LITERAL = 3;  // absolute runs start at 3 pixels
constexpr uint32_t RLE4_LONGEST_PIECE = 127;   // bytes; 254 pixels
constexpr uint32_t RLE4_SHORTEST_RUN = 2;      // bytes, four pixels repeating one pair

bool writeCode(int32_t file, uint32_t first, uint32_t second) {
  const uint8_t code[RLE_CODE_SIZE] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
  return writeExact(file, code, RLE_CODE_SIZE);
}

// An absolute run: 0, the pixel count, the bytes, and a pad byte after an odd number of bytes.
bool writeAbsolute(int32_t file, const uint8_t* bytes, uint32_t byteCount, uint32_t pixelCount) {
  if (!writeCode(file, RLE_ESCAPE, pixelCount) || !writeExact(file, bytes, byteCount)) return false;
  const uint8_t pad = 0;
  return (byteCount % 2 == 0) || writeExact(file, &pad, 1);
}

// The row is searched four bytes at a time: readU32 puts byte k of the word in
// bits 8k to 8k + 7, so the lowest marked lane is the first position.
constexpr uint32_t WORD_BYTES = 4;
constexpr uint32_t LOW_SEVEN_BITS = 0x7F7F7F7Fu;
constexpr uint32_t EVERY_BYTE = 0x01010101u;

// Bit 7 of each byte of the result is set exactly where that byte of `word` is 0.
uint32_t zeroLanes(uint32_t word) {
  return ~(((word & LOW_SEVEN_BITS) + LOW_SEVEN_BITS) | word | LOW_SEVEN_BITS);
}

uint32_t firstLane(uint32_t lanes) { return static_cast<uint32_t>(std::countr_zero(lanes)) / 8; }

// First position from `start` where `runLength` equal bytes begin, or `length` when there is none.
uint32_t findRunBytes(const uint8_t* row, uint32_t start, uint32_t length, uint32_t runLength) {
  // Rows are at most INT32_MAX bytes long, so i + runLength can't wrap.
  for (uint32_t i = start; i + runLength <= length;) {
    // Pairs from the far end: bytes k - 1 and k differing rule out every run from i to i + k - 1.
    uint32_t k = runLength - 1;
    while (k > 0 && row[i + k] == row[i + k - 1]) --k;
    if (k == 0) return i;
    i += k;
  }
  return length;
}

// findRunBytes for runs of 4 (8 bits) or 2 (4 bits). While bytes i to i + 4 lie
// in the row, lane k of `pairs` marks bytes i + k and i + k + 1 equal.
uint32_t findRun(const uint8_t* row, uint32_t start, uint32_t length, uint32_t runLength) {
  uint32_t i = start;
  while (i + WORD_BYTES + 1 <= length) {
    const uint32_t pairs = zeroLanes(readU32(row + i) ^ readU32(row + i + 1));
    if (runLength == RLE4_SHORTEST_RUN) {
      if (pairs != 0) return i + firstLane(pairs);
      i += WORD_BYTES;
      continue;
    }
    // Four equal bytes are three equal pairs in a row, which lanes 0 and 1 can start.
    const uint32_t runs = pairs & (pairs >> 8) & (pairs >> 16);
    if (runs != 0) return i + firstLane(runs);
    // A run from i + 2 needs pairs 2 and 3, one from i + 3 needs pair 3.
    if ((pairs & 0x80000000u) == 0) {
      i += WORD_BYTES;
    } else if ((pairs & 0x00800000u) == 0) {
      i += 3;
    } else {
      i += 2;
    }
  }
  return findRunBytes(row, i, length, runLength);
}

// The end of the run that starts at `run`: each byte equal to the one before belongs to it.
uint32_t extendRun(const uint8_t* row, uint32_t run, uint32_t shortest, uint32_t length) {
  uint32_t end = run + shortest;
  // Every byte of the run so far is row[run], so "equal to the one before" is "equal to row[run]".
  const uint32_t repeated = row[run] * EVERY_BYTE;
  while (end + WORD_BYTES <= length) {
    const uint32_t differing = readU32(row + end) ^ repeated;
    if (differing != 0) return end + firstLane(differing);  // the lowest set bit is in the first other byte
    end += WORD_BYTES;
  }
  while (end < length && row[end] == row[end - 1]) ++end;
  return end;
}

int32_t writeRle8Literal(int32_t file, const uint8_t* bytes, uint32_t length) {
  while (length >= RLE8_SHORTEST_LITERAL) {
    const uint32_t piece = length < RLE8_LONGEST_LITERAL ? length : RLE8_LONGEST_LITERAL;
    if (!writeAbsolute(file, bytes, piece, piece)) return FLT_E_WRITE;
    bytes += piece;
    length -= piece;
  }
  // One or two bytes left go out as runs of one pixel.
  for (uint32_t i = 0; i < length; ++i) {
    if (!writeCode(file, 1, bytes[i])) return FLT_E_WRITE;
  }
  return FLT_OK;
}

// `halfLast`: the stretch ends with the last byte of an odd-width row, which
// holds one pixel. That pixel goes out as a run of one, so that every absolute
// run keeps an even count (readers differ on the nibbles of an odd one).
int32_t writeRle4Literal(int32_t file, const uint8_t* bytes, uint32_t length, bool halfLast) {
  const uint32_t whole = halfLast && length > 0 ? length - 1 : length;
  uint32_t done = 0;
  while (whole - done >= 2) {
    const uint32_t left = whole - done;
    const uint32_t piece = left < RLE4_LONGEST_PIECE ? left : RLE4_LONGEST_PIECE;
    if (!writeAbsolute(file, bytes + done, piece, 2 * piece)) return FLT_E_WRITE;
    done += piece;
  }
  // A single byte left is a run of its two pixels.
  if (whole - done == 1 && !writeCode(file, 2, bytes[done])) return FLT_E_WRITE;
  if (whole != length && !writeCode(file, 1, bytes[whole])) return FLT_E_WRITE;
  return FLT_OK;
}

// Encodes `length` bytes: literal stretches and runs, then the end-of-line code.
// 8 bits count one pixel a byte, 4 bits two pixels a byte, except that the last
// byte of a row of odd width holds only one: no code covers a pixel past the row.
// One copy for each depth, so that the depth's choices cost nothing inside the loop.
template <bool fourBits>
int32_t writeRleRow(int32_t file, const uint8_t* row, uint32_t length, bool halfLast) {
  const uint32_t shortestRun = fourBits ? RLE4_SHORTEST_RUN : RLE8_SHORTEST_RUN;
  const uint32_t longestRun = fourBits ? RLE4_LONGEST_PIECE : RLE8_LONGEST_RUN;
  const uint32_t pixelsPerByte = fourBits ? 2 : 1;
  uint32_t start = 0;
  while (start < length) {
    const uint32_t run = findRun(row, start, length, shortestRun);
    // A run often follows a run directly: no literal stretch between them.
    if (run != start) {
      const bool literalToTheEnd = run == length && halfLast;
      const int32_t literal = fourBits ? writeRle4Literal(file, row + start, run - start, literalToTheEnd)
                                       : writeRle8Literal(file, row + start, run - start);
      if (literal != FLT_OK) return literal;
    }
    if (run == length) break;
    const uint32_t runEnd = extendRun(row, run, shortestRun, length);
    // Most runs are one piece that does not end an odd-width row.
    if (runEnd - run <= longestRun && !(runEnd == length && halfLast)) {
      if (!writeCode(file, (runEnd - run) * pixelsPerByte, row[run])) return FLT_E_WRITE;
      start = runEnd;
      continue;
    }
    for (uint32_t left = runEnd - run; left > 0;) {
      const uint32_t piece = left < longestRun ? left : longestRun;
      const bool lastPiece = piece == left && runEnd == length && halfLast;
      if (!writeCode(file, piece * pixelsPerByte - (lastPiece ? 1 : 0), row[run])) return FLT_E_WRITE;
      left -= piece;
    }
    start = runEnd;
  }
  return writeCode(file, RLE_ESCAPE, RLE_END_OF_LINE) ? FLT_OK : FLT_E_WRITE;
}

}  // namespace

int32_t writeRle8Row(int32_t file, const uint8_t* row, int32_t width) {
  const uint32_t length = width > 0 ? static_cast<uint32_t>(width) : 0;
  return writeRleRow<false>(file, row, length, false);
}

int32_t writeRle4Row(int32_t file, const uint8_t* row, int32_t width) {
  const uint32_t length = width > 0 ? (static_cast<uint32_t>(width) + 1) / 2 : 0;
  return writeRleRow<true>(file, row, length, width % 2 != 0);
}

int32_t finishRleFile(int32_t file, int32_t depth, bool* lostEnd) {
  if (lostEnd != nullptr) *lostEnd = false;
  if (!writeCode(file, RLE_ESCAPE, RLE_END_OF_BITMAP)) return FLT_E_WRITE;
  uint32_t length = 0;
  const uint32_t streamStart = bitmapDataOffset(KIND_WIN_BMP_RLE, depth);
  // Without a plausible length (the stream holds at least its end code) the corrections are
  // skipped; nothing was positioned, so the file is still at its end.
  if (!filePosition(file, &length) || length < streamStart + RLE_CODE_SIZE) return FLT_OK;
  uint8_t field[4];
  // Best effort: a reader finds the end of the stream by its end code, not by these sizes.
  if (seekTo(file, FILE_HEADER_FILE_SIZE)) {
    writeU32(field, length);
    writeExact(file, field, sizeof field);
  }
  if (seekTo(file, FILE_HEADER_SIZE + INFO_HEADER_IMAGE_SIZE)) {
    writeU32(field, length - streamStart);
    writeExact(file, field, sizeof field);
  }
  if (seekTo(file, length)) return FLT_OK;
  if (lostEnd != nullptr) *lostEnd = true;
  return FLT_E_WRITE;
}
