// The load row callback: each delivered row goes into the target bitmap at the
// target's depth. The common conversions are tight loops over the row.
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

// Paletted rows to 24 or 32 bits, one tight loop per source depth.
template <int32_t TargetBytes>
void expandIndexed(const uint8_t* in, uint8_t* out, int32_t width, int32_t bits,
                   const uint32_t (&lookup)[256]) {
  auto put = [](uint8_t* at, uint32_t value) {
    if constexpr (TargetBytes == 4)
      store32(at, value);
    else
      store24(at, value);
  };
  if (bits == 8) {
    for (int32_t x = 0; x < width; ++x) put(out + TargetBytes * x, lookup[in[x]]);
  } else if (bits == 4) {
    int32_t x = 0;
    for (; x + 1 < width; x += 2) {
      const uint8_t byte = in[x >> 1];
      put(out + TargetBytes * x, lookup[byte >> 4]);
      put(out + TargetBytes * (x + 1), lookup[byte & 15]);
    }
    if (x < width) put(out + TargetBytes * x, lookup[in[x >> 1] >> 4]);
  } else if (bits == 1) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      const uint8_t byte = in[x >> 3];
      for (int32_t bit = 0; bit < 8; ++bit)
        put(out + TargetBytes * (x + bit), lookup[(byte >> (7 - bit)) & 1]);
    }
    for (; x < width; ++x) put(out + TargetBytes * x, lookup[indexAt(in, x, 1)]);
  } else {
    for (int32_t x = 0; x < width; ++x) put(out + TargetBytes * x, lookup[indexAt(in, x, bits)]);
  }
}

void putColour(uint8_t* out, int32_t x, int32_t bits, uint32_t bgra, const BitmapState& state) {
  switch (bits) {
    case 16: store555(out + 2 * x, bgra); return;
    case 24: store24(out + 3 * x, bgra); return;
    case 32: store32(out + 4 * x, bgra); return;
    default: putIndex(out, x, bits, nearestIndex(state, bits, bgra));
  }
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

  if (sourceBits == 32 && targetBits == 32 && !icon && streamed &&
      detail::streamBgrxToBgra(row, out, width)) {
    // Placed around the caches; the fourth byte is padding outside icons.
  } else if (sourceBits == targetBits) {
    // The width is at most the bitmap's own, so the row fits the bitmap's row size.
    const uint32_t sourceRow = detail::kernelRowBytes(sourceBits, width);
    const int64_t bytes = std::min<int64_t>(sourceRow, bitmap->bytesPerLine);
    std::memcpy(out, row, static_cast<size_t>(bytes));
    // Outside icons the fourth byte of a 32-bit pixel is padding: the image is opaque.
    if (targetBits == 32 && !icon) {
      for (int32_t x = 0; x < width; ++x) out[4 * x + 3] = OPAQUE_ALPHA_BYTE;
    }
  } else if ((targetBits == 32 || targetBits == 24) && sourceBits <= 8) {
    // Only the entries the source depth can index are needed.
    uint32_t lookup[256];
    buildLookup(state, lookup, 1 << sourceBits);
    if (targetBits == 32 && sourceBits == 8 && streamed &&
        detail::streamIndexedToBgra(row, out, width, lookup)) {
      // Placed around the caches.
    } else if (targetBits == 32)
      expandIndexed<4>(row, out, width, sourceBits, lookup);
    else
      expandIndexed<3>(row, out, width, sourceBits, lookup);
  } else if (targetBits == 32 && sourceBits == 16) {
    if (!(streamed && detail::streamFiveFiveFiveToBgra(row, out, width))) {
      for (int32_t x = 0; x < width; ++x) store32(out + 4 * x, expand555(load16(row + 2 * x)));
    }
  } else if (targetBits == 24 && sourceBits == 16) {
    for (int32_t x = 0; x < width; ++x) store24(out + 3 * x, expand555(load16(row + 2 * x)));
  } else if (targetBits == 32 && sourceBits == 24) {
    if (!(streamed && detail::streamBgrToBgra(row, out, width))) {
      for (int32_t x = 0; x < width; ++x) store32(out + 4 * x, load24(row + 3 * x) | OPAQUE_ALPHA);
    }
  } else if (targetBits == 24 && sourceBits == 32) {
    for (int32_t x = 0; x < width; ++x) store24(out + 3 * x, load32(row + 4 * x));
  } else if (targetBits <= 8 && sourceBits < targetBits) {
    // A deeper index format keeps the indexes.
    for (int32_t x = 0; x < width; ++x) putIndex(out, x, targetBits, indexAt(row, x, sourceBits));
  } else {
    uint32_t lookup[256];
    buildLookup(state, lookup);
    for (int32_t x = 0; x < width; ++x)
      putColour(out, x, targetBits, colourAt(row, x, sourceBits, lookup), state);
  }

  state.placedSourceBits = sourceBits;
  state.placedRows += 1;
  if (rowHasAlpha) state.alphaSeen = 1;
  detail::writeBitmapState(bitmap, state);
  detail::maskPlacedRow(bitmap, state, static_cast<int32_t>(storageRow), sourceBits, rowHasAlpha);
  placement.rowsPlaced += 1;
  placement.lastRowFlags = rowFlags;
  return 1;
}

}  // namespace standin
