// The banded save callbacks: a work descriptor without pixels, each row the
// filter asks for taken from the band that holds it, or from the held picture.
#include "banded_save.h"

#include <algorithm>

#include "../interface/formats.h"
#include "../interface/result_codes.h"
#include "kernel_internal.h"
#include "pixel_codec.h"
#include "save_handout.h"

namespace standin {
namespace {

BandedSave* contextOf(uint32_t callbackData) {
  return reinterpret_cast<BandedSave*>(static_cast<uintptr_t>(callbackData));
}

// Makes the band that holds picture row y current. The filter asks for the
// rows from the bottom up, so a band reaches up from y.
int32_t bandHolding(BandedSave& save, int32_t y) {
  if (save.bandCount > 0 && y >= save.bandTop && y < save.bandTop + save.bandCount) return FLT_OK;
  const BandSource& source = *save.source;
  const int32_t rows = bandRowsOf(source, storedRowBytes(source.bitsPerPixel, source.width));
  const int32_t top = std::max(0, y - rows + 1);
  const int32_t count = std::min(rows, source.height - top);
  if (save.bandCount != count) {
    releaseBitmap(save.band.descriptor);
    save.bandCount = 0;
    if (save.band.make(source.width, count, source.bitsPerPixel) != 1) {
      save.error = "out of memory for a band of " + std::to_string(count) + " rows";
      save.failure = FLT_E_MEMORY;
      return save.failure;
    }
  }
  const int32_t read = source.readBand(source.context, top, count, save.band.descriptor, save.error);
  if (read != FLT_OK) {
    save.bandCount = 0;
    save.failure = read;
    return read;
  }
  save.bandTop = top;
  save.bandCount = count;
  return FLT_OK;
}

// Picture row y (0 = top) of the save's source: in the held picture, or in
// the band that holds it, made current. `rows` gets the bitmap the row is in.
int32_t pictureRow(BandedSave& save, int32_t y, const BitmapDescriptor*& rows, const uint8_t*& row) {
  if (save.held != nullptr) {
    rows = save.held;
    row = bitmapRow(*save.held, storageRowOf(*save.held, y));
    return FLT_OK;
  }
  const int32_t held = bandHolding(save, y);
  if (held != FLT_OK) return held;
  rows = &save.band.descriptor;
  row = bitmapRow(save.band.descriptor, storageRowOf(save.band.descriptor, y - save.bandTop));
  return FLT_OK;
}

}  // namespace

bool bandedSaveDepth(int32_t sourceBits, int32_t bitsPerPixel) {
  if (!detail::supportedDepth(sourceBits) || !detail::supportedDepth(bitsPerPixel) || bitsPerPixel == 2)
    return false;
  return bitsPerPixel == sourceBits || bitsPerPixel > 8;
}

bool heldSaveDepth(const BitmapDescriptor& held, int32_t bitsPerPixel) {
  detail::BitmapState state;
  return detail::readBitmapState(&held, state) && state.pixels != nullptr && state.mask == nullptr &&
         bandedSaveDepth(held.bitsPerPixel, bitsPerPixel);
}

int32_t DIB_CALL bandedSaveStart(BitmapDescriptor* source, BitmapDescriptor** workBitmap,
                                 int32_t bitsPerPixel, uint32_t* /*flags*/, uint8_t** rowBuffer,
                                 int32_t /*rowsPerFetch*/, uint32_t callbackData, uint32_t /*callbackData2*/,
                                 ColorTableRecord** colorTable) {
  if (workBitmap == nullptr || rowBuffer == nullptr || colorTable == nullptr || source == nullptr ||
      callbackData == 0) {
    return FLT_E_NULL;
  }
  *workBitmap = nullptr;
  *rowBuffer = nullptr;
  *colorTable = nullptr;
  BandedSave& save = *contextOf(callbackData);
  if (save.held != nullptr) {
    detail::BitmapState state;
    if (!detail::readBitmapState(save.held, state) || state.pixels == nullptr) return FLT_E_NULL;
    if (!heldSaveDepth(*save.held, bitsPerPixel)) return FLT_E_BITS;
  } else {
    if (save.source == nullptr || save.source->readBand == nullptr) return FLT_E_NULL;
    if (!bandedSaveDepth(save.source->bitsPerPixel, bitsPerPixel)) return FLT_E_BITS;
  }

  detail::SaveHandout made;
  made.work = detail::newWorkDescriptor(*source, bitsPerPixel);
  if (made.work == nullptr) return FLT_E_MEMORY;
  made.rowBuffer = detail::newRowBuffer(*made.work);
  made.table = detail::newColourTable();
  if (made.rowBuffer == nullptr || made.table == nullptr) {
    detail::releaseHandout(made);
    return FLT_E_MEMORY;
  }
  if (bitsPerPixel <= 8) {
    // The palette is the source's: the held picture's, or the one the band of the bottom row brings
    // (the filter asks for that row first).
    const BitmapDescriptor* rows = nullptr;
    const uint8_t* row = nullptr;
    const int32_t read = pictureRow(save, source->height - 1, rows, row);
    if (read != FLT_OK) {
      detail::releaseHandout(made);
      return read;
    }
    int32_t count = 0;
    const RgbQuad* palette = bitmapPalette(*rows, &count);
    count = std::min(count, 1 << bitsPerPixel);
    if (palette != nullptr && count > 0) {
      detail::setBitmapPalette(made.work, palette, count);
      std::memcpy(made.table->entries, palette, static_cast<size_t>(count) * sizeof(RgbQuad));
    }
  }
  detail::handOut(made, workBitmap, rowBuffer, colorTable);
  return FLT_OK;
}

int32_t DIB_CALL bandedSaveRow(BitmapDescriptor* /*source*/, BitmapDescriptor* workBitmap, uint8_t* rowBuffer,
                               int32_t rowIndex, int32_t rowCount, uint32_t /*flags*/, uint32_t callbackData,
                               uint32_t /*callbackData2*/, ColorTableRecord* /*colorTable*/) {
  if (workBitmap == nullptr || rowBuffer == nullptr || rowCount != 1 || callbackData == 0 || rowIndex < 0 ||
      rowIndex >= workBitmap->height) {
    return HOST_E_PLACE_ROW;
  }
  BandedSave& save = *contextOf(callbackData);
  const BitmapDescriptor* rows = nullptr;
  const uint8_t* row = nullptr;
  const int32_t found = pictureRow(save, storageRowOf(*workBitmap, rowIndex), rows, row);
  if (found != FLT_OK) return found;
  const int32_t sourceBits = rows->bitsPerPixel;
  const int32_t targetBits = workBitmap->bitsPerPixel;
  // Rows of the target's depth are copied as the whole-picture save copies them (bit 15 of 5-5-5 words too).
  if (sourceBits == targetBits) {
    std::memcpy(rowBuffer, row, static_cast<size_t>(workBitmap->bytesPerLine));
    return FLT_OK;
  }
  // Other depths are widened as the whole-picture callbacks widen them: through the colours.
  detail::BitmapState state;
  uint32_t lookup[256];
  if (detail::readBitmapState(rows, state)) detail::buildLookup(state, lookup);
  std::memset(rowBuffer, 0, static_cast<size_t>(workBitmap->bytesPerLine));
  for (int32_t x = 0; x < workBitmap->width; ++x) {
    detail::storeWidened(rowBuffer, x, targetBits, detail::colourAt(row, x, sourceBits, lookup));
  }
  return FLT_OK;
}

int32_t DIB_CALL bandedSaveEnd(BitmapDescriptor* /*source*/, BitmapDescriptor** workBitmap,
                               uint32_t* /*flags*/, uint8_t** rowBuffer, ColorTableRecord** colorTable) {
  return detail::endHandout(workBitmap, rowBuffer, colorTable);
}

}  // namespace standin
