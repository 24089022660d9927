#include "decode_rows.h"

#include <cstring>

#include "../detect/byte_order.h"
#include "../detect/file_access.h"
#include "../detect/sizes.h"
#include "../interface/formats.h"
#include "../interface/result_codes.h"
#include "../kernel/services.h"
#include "icon_mask.h"
#include "read_buffer.h"
#include "rle_decode.h"

namespace {

enum class Mode { Uncompressed, Rle8, Rle4, Nothing };

// The row buffer holds 4 bytes a pixel: rows as wide as those of a 32-bit bitmap.
constexpr int32_t ROW_BUFFER_BITS_PER_PIXEL = 32;
constexpr int32_t ROWS_PER_CALL = 1;

// The depth decides the decoder first: 8 bits is always RLE8 and 4 bits RLE4.
Mode decodingMode(uint32_t compression, int32_t bitsPerPixel) {
  if (compression == COMPRESSION_NONE) return Mode::Uncompressed;
  if (bitsPerPixel == 8) return Mode::Rle8;
  if (bitsPerPixel == 4) return Mode::Rle4;
  if (compression == COMPRESSION_RLE8) return Mode::Rle8;
  if (compression == COMPRESSION_RLE4) return Mode::Rle4;
  if (compression == COMPRESSION_BITFIELDS) return Mode::Uncompressed;
  return Mode::Nothing;
}

bool isRunLength(Mode mode) { return mode == Mode::Rle8 || mode == Mode::Rle4; }

// Rewrites 5-6-5 words as 5-5-5: red and the upper five green bits move down
// one bit, the lowest green bit is dropped, bit 15 becomes 0.
void convert565To555(uint8_t* row, int32_t stride) {
  int32_t i = 0;
  // Two words at a time: the bit that the shift moves across the middle is masked off.
  for (; i + 3 < stride; i += 4) {
    const uint32_t words = readU32(row + i);
    writeU32(row + i, ((words >> 1) & 0x7FE07FE0u) | (words & 0x001F001Fu));
  }
  for (; i + 1 < stride; i += 2) {
    const uint16_t word = readU16(row + i);
    writeU16(row + i, static_cast<uint16_t>(((word >> 1) & 0x7FE0) | (word & 0x001F)));
  }
}

// Row flags of stored row `row` of a range that ends before `end`.
int32_t rowFlagsFor(int64_t row, int64_t end, Mode mode) {
  int32_t flags = ROW_FLAG_ALWAYS_1 | ROW_FLAG_ALWAYS_2;
  if (row == 0) flags |= ROW_FLAG_FIRST_STORED;
  if (row == end - 1) flags |= ROW_FLAG_LAST_DELIVERED;
  if (!isRunLength(mode)) flags |= ROW_FLAG_NOT_RLE;
  return flags;
}

struct WorkBuffers {
  uint8_t* row;
  uint8_t* read;
};

void freeWorkBuffers(WorkBuffers* buffers) {
  if (buffers->read != nullptr) krnMemFree(buffers->read);
  if (buffers->row != nullptr) krnMemFree(buffers->row);
}

}  // namespace

bool decodesCompression(uint32_t compression, int32_t bitsPerPixel) {
  if (compression == COMPRESSION_NONE) return true;
  if (bitsPerPixel == 4 || bitsPerPixel == 8) return compression != COMPRESSION_BITFIELDS;
  return compression == COMPRESSION_BITFIELDS && bitsPerPixel > 8;
}

bool storedStride(int32_t width, int32_t bitsPerPixel, uint32_t* stride) {
  *stride = 0;
  return !hasStoredRowLayout(bitsPerPixel) || storedRowSize(bitsPerPixel, width, stride);
}

namespace {

// Stored rows [first, end) of the image, in the order they are read.
struct RowRange64 {
  int64_t first;
  int64_t end;
};

// Every size is settled before anything is allocated: a row buffer past
// INT32_MAX bytes, or a read buffer of no bytes, cannot be allocated.
// FLT_OK with both buffers and the stored row size, or FLT_E_MEMORY with none.
int32_t allocateWorkBuffers(const LoadRequest* request, const RowSource& source, WorkBuffers* buffers,
                            int32_t* stride) {
  *buffers = {nullptr, nullptr};
  uint32_t storedBytes = 0;
  const int32_t pixelsPerRow = source.bufferWidth > source.width ? source.bufferWidth : source.width;
  uint32_t rowBytes = 0;
  if (!storedStride(source.width, source.bitsPerPixel, &storedBytes) ||
      !storedRowSize(ROW_BUFFER_BITS_PER_PIXEL, pixelsPerRow, &rowBytes) || request->readBufferSize < 1) {
    return FLT_E_MEMORY;
  }
  // The reader's counts are signed 32-bit; a stored row size never exceeds INT32_MAX.
  *stride = static_cast<int32_t>(storedBytes);
  buffers->row = static_cast<uint8_t*>(krnMemAlloc(rowBytes));
  if (buffers->row == nullptr) return FLT_E_MEMORY;
  buffers->read = static_cast<uint8_t*>(krnMemAlloc(static_cast<uint32_t>(request->readBufferSize)));
  if (buffers->read == nullptr) {
    freeWorkBuffers(buffers);
    return FLT_E_MEMORY;
  }
  // Cleared once: nothing of earlier memory shows, but a short last row keeps
  // the bytes of the row before it beyond what was read.
  std::memset(buffers->row, 0, rowBytes);
  return FLT_OK;
}

// The stored rows to read, with the file moved on to the first of them: a band
// is honoured for uncompressed data only. FLT_OK, or FLT_E_SEEK for a band
// that no file position of the 32-bit interface holds.
int32_t positionAtBand(const LoadRequest* request, int32_t file, int32_t height, int32_t stride, Mode mode,
                       RowRange64* rows) {
  *rows = {0, height};
  if (isRunLength(mode) || request->partialLoad == 0) return FLT_OK;
  rows->first = request->bitmap->rowOrder == ROW_ORDER_BOTTOM_FIRST
                    ? static_cast<int64_t>(height) - request->bandRowCount - request->bandTopRow
                    : request->bandFirstRow;
  rows->end = rows->first + request->bandRowCount;
  return rows->first == 0 || askToMoveBy(file, static_cast<int64_t>(stride) * rows->first) ? FLT_OK
                                                                                           : FLT_E_SEEK;
}

// Reads, decodes and delivers each row of `rows`; the first callback answer
// but FLT_OK, or a failure of the reading, ends the loop.
int32_t deliverRows(LoadRequest* request, int32_t file, const RowSource& source, const WorkBuffers& buffers,
                    int32_t stride, Mode mode, const RowRange64& rows) {
  ReadBuffer readBuffer;
  initReadBuffer(&readBuffer, buffers.read, request->readBufferSize);
  RleState rle = {0, 0, 0};
  int32_t result = FLT_OK;
  for (int64_t r = rows.first; r < rows.end; ++r) {
    switch (mode) {
      case Mode::Uncompressed:
        if (readBlock(file, buffers.row, stride, &readBuffer) < stride && r < rows.end - 1) return FLT_E_READ;
        if (source.layout16 == LAYOUT_565) convert565To555(buffers.row, stride);
        break;
      case Mode::Rle8: decodeRle8Row(file, buffers.row, stride, &readBuffer, &rle); break;
      case Mode::Rle4: decodeRle4Row(file, buffers.row, stride, &readBuffer, &rle); break;
      case Mode::Nothing: break;
    }
    // The mask follows the last stored row; it is applied before that row is delivered.
    if (r == static_cast<int64_t>(source.height) - 1 && source.mask != IconMask::None) {
      const int32_t masked = applyIconMask(source.applyMask, source.mask, file, request->bitmap, &readBuffer);
      if (masked != FLT_OK) return masked;
    }
    result =
        request->rowCallback(request->fileInfo, request->bitmap, buffers.row, rowFlagsFor(r, rows.end, mode),
                             static_cast<int32_t>(r - rows.first), ROWS_PER_CALL, request->callbackData);
    if (result != FLT_OK) break;
  }
  return result;
}

}  // namespace

int32_t decodeRows(LoadRequest* request, int32_t file, const RowSource& source) {
  WorkBuffers buffers;
  int32_t stride = 0;
  const int32_t allocated = allocateWorkBuffers(request, source, &buffers, &stride);
  if (allocated != FLT_OK) return allocated;
  const Mode mode = decodingMode(source.compression, source.bitsPerPixel);
  RowRange64 rows;
  int32_t result = positionAtBand(request, file, source.height, stride, mode, &rows);
  if (result == FLT_OK) result = deliverRows(request, file, source, buffers, stride, mode, rows);
  freeWorkBuffers(&buffers);
  return result;
}
