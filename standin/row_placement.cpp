// The load row callback: each delivered row goes into the target bitmap at the
// target's depth, through the converter of its pair of depths (CONVERTERS).
#include <algorithm>
#include <cstring>
#include <vector>

#include "../interface/formats.h"
#include "kernel_internal.h"
#include "pixel_codec.h"
#include "row_placement.h"
#include "streamed_rows.h"

namespace standin {
namespace {

using detail::BitmapState;
using detail::buildLookup;
using detail::colourAt;
using detail::expand555;
using detail::indexAt;
using detail::load16;
using detail::load24;
using detail::load32;
using detail::nearestIndex;
using detail::OPAQUE_ALPHA;
using detail::OPAQUE_ALPHA_BYTE;
using detail::putIndex;
using detail::store24;
using detail::store32;
using detail::store555;

// Paletted rows to 24 or 32 bits, one tight loop per source depth. Each loop
// steps pointers over whole source bytes, so that on i386 its source, its end
// and its target stay in registers (an index loop that reloaded the spilled
// source pointer for every byte placed 4-bit rows about 1.5 times slower).
template <int32_t TargetBytes>
void expandIndexed(const uint8_t* in, uint8_t* out, int32_t width, int32_t bits,
                   const uint32_t (&lookup)[256]) {
  auto put = [](uint8_t* at, uint32_t value) {
    if constexpr (TargetBytes == 4)
      store32(at, value);
    else
      store24(at, value);
  };
  const int32_t perByte = 8 / bits;
  const uint8_t* from = in;
  const uint8_t* const wholeBytesEnd = in + (bits == 8 ? width : width / perByte);
  if (bits == 8) {
    for (; from != wholeBytesEnd; ++from, out += TargetBytes) put(out, lookup[*from]);
    return;
  }
  if (bits == 4) {
    for (; from != wholeBytesEnd; ++from, out += 2 * TargetBytes) {
      const uint32_t byte = *from;
      put(out, lookup[byte >> 4]);
      put(out + TargetBytes, lookup[byte & 15u]);
    }
  } else if (bits == 2) {
    for (; from != wholeBytesEnd; ++from, out += 4 * TargetBytes) {
      const uint32_t byte = *from;
      put(out, lookup[byte >> 6]);
      put(out + TargetBytes, lookup[(byte >> 4) & 3u]);
      put(out + 2 * TargetBytes, lookup[(byte >> 2) & 3u]);
      put(out + 3 * TargetBytes, lookup[byte & 3u]);
    }
  } else {
    // Four pixels at a time from a table of every nibble's four colours.
    uint32_t nibbles[16][4];
    for (uint32_t nibble = 0; nibble < 16; ++nibble) {
      for (uint32_t bit = 0; bit < 4; ++bit) nibbles[nibble][bit] = lookup[(nibble >> (3 - bit)) & 1u];
    }
    for (; from != wholeBytesEnd; ++from, out += 8 * TargetBytes) {
      const uint32_t byte = *from;
      const uint32_t(&high)[4] = nibbles[byte >> 4];
      const uint32_t(&low)[4] = nibbles[byte & 15u];
      for (int32_t i = 0; i < 4; ++i) put(out + TargetBytes * i, high[i]);
      for (int32_t i = 0; i < 4; ++i) put(out + TargetBytes * (4 + i), low[i]);
    }
  }
  // The pixels of a last, partly filled byte.
  for (int32_t x = 0; x < width % perByte; ++x) put(out + TargetBytes * x, lookup[indexAt(from, x, bits)]);
}

void putColour(uint8_t* out, int32_t x, int32_t bits, uint32_t bgra, const BitmapState& state) {
  switch (bits) {
    case 16: store555(out + 2 * x, bgra); return;
    case 24: store24(out + 3 * x, bgra); return;
    case 32: store32(out + 4 * x, bgra); return;
    default: putIndex(out, x, bits, nearestIndex(state, bits, bgra));
  }
}

// One delivered row on its way into the target's storage row.
struct RowJob {
  const uint8_t* in;
  uint8_t* out;
  int32_t width;  // at most the target's
  int32_t sourceBits;
  int32_t targetBits;
  int32_t targetBytesPerLine;
  bool icon;      // a 32-bit icon row keeps its fourth bytes: they are its alpha
  bool streamed;  // a target too large for the caches: rows are written around them
  const BitmapState& state;
};

using Converter = void (*)(const RowJob& job);

// Outside icons the fourth byte of a 32-bit pixel is padding: the image is opaque.
void copyRow(const RowJob& job) {
  const bool padding = job.targetBits == 32 && !job.icon;
  if (padding && job.streamed && detail::streamBgrxToBgra(job.in, job.out, job.width)) return;
  // The width is at most the bitmap's own, so the row fits the bitmap's row size.
  const int64_t bytes =
      std::min<int64_t>(detail::kernelRowBytes(job.sourceBits, job.width), job.targetBytesPerLine);
  std::memcpy(job.out, job.in, static_cast<size_t>(bytes));
  if (padding) {
    for (int32_t x = 0; x < job.width; ++x) job.out[4 * x + 3] = OPAQUE_ALPHA_BYTE;
  }
}

// Only the entries the source depth can index are needed.
void indexedToBgra(const RowJob& job) {
  uint32_t lookup[256];
  buildLookup(job.state, lookup, 1 << job.sourceBits);
  if (job.streamed && detail::streamIndexedToBgra(job.in, job.out, job.width, job.sourceBits, lookup)) return;
  expandIndexed<4>(job.in, job.out, job.width, job.sourceBits, lookup);
}

void indexedToBgr(const RowJob& job) {
  uint32_t lookup[256];
  buildLookup(job.state, lookup, 1 << job.sourceBits);
  expandIndexed<3>(job.in, job.out, job.width, job.sourceBits, lookup);
}

void fiveFiveFiveToBgra(const RowJob& job) {
  if (job.streamed && detail::streamFiveFiveFiveToBgra(job.in, job.out, job.width)) return;
  for (int32_t x = 0; x < job.width; ++x) store32(job.out + 4 * x, expand555(load16(job.in + 2 * x)));
}

void fiveFiveFiveToBgr(const RowJob& job) {
  for (int32_t x = 0; x < job.width; ++x) store24(job.out + 3 * x, expand555(load16(job.in + 2 * x)));
}

void bgrToBgra(const RowJob& job) {
  if (job.streamed && detail::streamBgrToBgra(job.in, job.out, job.width)) return;
  for (int32_t x = 0; x < job.width; ++x) store32(job.out + 4 * x, load24(job.in + 3 * x) | OPAQUE_ALPHA);
}

void bgraToBgr(const RowJob& job) {
  for (int32_t x = 0; x < job.width; ++x) store24(job.out + 3 * x, load32(job.in + 4 * x));
}

// A deeper index format keeps the indexes.
void widenIndexes(const RowJob& job) {
  for (int32_t x = 0; x < job.width; ++x)
    putIndex(job.out, x, job.targetBits, indexAt(job.in, x, job.sourceBits));
}

// Every other pair: through the colours, to the nearest palette entry where the target is indexed.
void throughColours(const RowJob& job) {
  uint32_t lookup[256];
  buildLookup(job.state, lookup);
  for (int32_t x = 0; x < job.width; ++x)
    putColour(job.out, x, job.targetBits, colourAt(job.in, x, job.sourceBits, lookup), job.state);
}

struct ConverterEntry {
  int32_t sourceBits;
  int32_t targetBits;
  Converter convert;
};

constexpr ConverterEntry CONVERTERS[] = {
    {1, 32, indexedToBgra},       {2, 32, indexedToBgra},      {4, 32, indexedToBgra}, {8, 32, indexedToBgra},
    {1, 24, indexedToBgr},        {2, 24, indexedToBgr},       {4, 24, indexedToBgr},  {8, 24, indexedToBgr},
    {16, 32, fiveFiveFiveToBgra}, {16, 24, fiveFiveFiveToBgr}, {24, 32, bgrToBgra},    {32, 24, bgraToBgr},
};

Converter converterFor(int32_t sourceBits, int32_t targetBits) {
  if (sourceBits == targetBits) return copyRow;
  for (const ConverterEntry& entry : CONVERTERS) {
    if (entry.sourceBits == sourceBits && entry.targetBits == targetBits) return entry.convert;
  }
  if (targetBits <= 8 && sourceBits < targetBits) return widenIndexes;
  return throughColours;
}

bool isIconFormat(const ImageFileInfo* fileInfo) {
  return fileInfo != nullptr && (fileInfo->format == FORMAT_ICON || fileInfo->format == FORMAT_CURSOR);
}

bool isRawFormat(const ImageFileInfo* fileInfo) {
  return fileInfo != nullptr && fileInfo->format >= FORMAT_RAW && fileInfo->format <= FORMAT_RAW_BITFIELDS;
}

}  // namespace

int32_t DIB_CALL placeRow(ImageFileInfo* fileInfo, BitmapDescriptor* bitmap, uint8_t* row, int32_t rowFlags,
                          int32_t rowIndex, int32_t rowCount, uint32_t callbackData) {
  LoadPlacement defaults;
  LoadPlacement& placement =
      callbackData != 0 ? *reinterpret_cast<LoadPlacement*>(static_cast<uintptr_t>(callbackData)) : defaults;
  BitmapState state;
  if (!detail::readBitmapState(bitmap, state) || state.pixels == nullptr || row == nullptr || rowCount != 1) {
    return HOST_E_PLACE_ROW;
  }
  const int64_t storageRow = int64_t{placement.firstStoredRow} + rowIndex;
  if (rowIndex < 0 || storageRow < 0 || storageRow >= bitmap->height) return HOST_E_PLACE_ROW;

  const bool fromRecord = fileInfo != nullptr && !isRawFormat(fileInfo);
  int32_t sourceBits = placement.sourceBits;
  if (sourceBits == 0)
    sourceBits = fromRecord && fileInfo->bitsPerPixel > 0 ? fileInfo->bitsPerPixel : bitmap->bitsPerPixel;
  int32_t width = placement.sourceWidth;
  if (width == 0) width = fromRecord && fileInfo->width > 0 ? fileInfo->width : bitmap->width;
  width = std::min(width, bitmap->width);
  const int32_t targetBits = bitmap->bitsPerPixel;
  if (!detail::supportedDepth(sourceBits) || width < 0) return HOST_E_PLACE_ROW;

  uint8_t* out = state.pixels + static_cast<size_t>(storageRow) * static_cast<size_t>(bitmap->bytesPerLine);
  const bool icon = isIconFormat(fileInfo);
  // Whether a 32-bit icon row carries alpha of its own decides what its mask is for.
  bool rowHasAlpha = false;
  if (icon && sourceBits == 32) {
    for (int32_t x = 0; x < width && !rowHasAlpha; ++x) rowHasAlpha = row[4 * x + 3] != 0;
  }

  const bool streamed = static_cast<uint64_t>(bitmap->bytesPerLine) * static_cast<uint64_t>(bitmap->height) >=
                        detail::STREAMED_TARGET_BYTES;
  const RowJob job{row, out, width, sourceBits, targetBits, bitmap->bytesPerLine, icon, streamed, state};
  converterFor(sourceBits, targetBits)(job);

  // The record changes with the first row, a change of depth or the first alpha: only then is it written.
  if (state.anyRowPlaced == 0 || state.placedSourceBits != sourceBits ||
      (rowHasAlpha && state.alphaSeen == 0)) {
    state.placedSourceBits = sourceBits;
    state.anyRowPlaced = 1;
    if (rowHasAlpha) state.alphaSeen = 1;
    detail::writeBitmapState(bitmap, state);
  }
  detail::maskPlacedRow(bitmap, state, static_cast<int32_t>(storageRow), sourceBits, rowHasAlpha);
  placement.rowsPlaced += 1;
  placement.lastRowFlags = rowFlags;
  return HOST_ROW_PLACED;
}

}  // namespace standin
