/*
 * Makes, passes out and takes back the three blocks a save works with: a work bitmap, a row buffer
 * and a colour table. Each maker answers null when its allocation fails. handOut takes the blocks
 * gathered in a SaveHandout, completes the bitmap's colour fields and gives the pointers to the
 * caller; endHandout later collects those pointers again and frees them through releaseHandout.
 */
#include "save_handout.h"

#include <algorithm>
#include <cstring>

#include "../interface/formats.h"
#include "../interface/result_codes.h"
#include "kernel_internal.h"

namespace standin::detail {

BitmapDescriptor* newWorkDescriptor(const BitmapDescriptor& source, int32_t bitsPerPixel) {
  auto* work = static_cast<BitmapDescriptor*>(allocateBlock(sizeof(BitmapDescriptor)));
  if (work == nullptr) return nullptr;
  if (initBitmap(work, BITMAP_DESCRIPTOR_SIZE, source.width, source.height, bitsPerPixel) != 1) {
    freeBitmap(work);
    freeBlock(work);
    return nullptr;
  }
  work->rowOrder = source.rowOrder;
  work->xResolution = source.xResolution;
  work->yResolution = source.yResolution;
  return work;
}

// Large enough for a pixel row or a mask row of the same width, whichever is longer.
uint8_t* newRowBuffer(const BitmapDescriptor& work) {
  const int32_t bytes = std::max(work.bytesPerLine, maskRowBytes(work.width));
  return static_cast<uint8_t*>(allocateBlock(static_cast<uint32_t>(bytes)));
}

ColorTableRecord* newColourTable() {
  auto* table = static_cast<ColorTableRecord*>(allocateBlock(sizeof(ColorTableRecord)));
  if (table != nullptr) std::memset(table, 0, sizeof(ColorTableRecord));
  return table;
}

void releaseHandout(SaveHandout& made) {
  if (made.work != nullptr) {
    // The bitmap's contents go first, while the descriptor that leads to them still exists.
    freeBitmap(made.work);
    freeBlock(made.work);
  }
  freeBlock(made.rowBuffer);
  freeBlock(made.table);
  made = SaveHandout{};
}

void handOut(const SaveHandout& made, BitmapDescriptor** workBitmap, uint8_t** rowBuffer,
             ColorTableRecord** colorTable) {
  const int32_t bits = made.work->bitsPerPixel;
  // A 4-bit bitmap gets 1 << 4 = 16 colours, a 24-bit one 0.
  made.work->colorCount = bits <= 8 ? 1 << bits : 0;
  made.work->colorOrder = bits > 8 ? COLOR_ORDER_BGR : COLOR_ORDER_PALETTE;
  *workBitmap = made.work;
  *rowBuffer = made.rowBuffer;
  *colorTable = made.table;
}

int32_t endHandout(BitmapDescriptor** workBitmap, uint8_t** rowBuffer, ColorTableRecord** colorTable) {
  SaveHandout made;
  if (workBitmap != nullptr) made.work = *workBitmap;
  if (rowBuffer != nullptr) made.rowBuffer = *rowBuffer;
  if (colorTable != nullptr) made.table = *colorTable;
  releaseHandout(made);
  // Cleared so that the caller is left with no pointer to freed memory.
  if (workBitmap != nullptr) *workBitmap = nullptr;
  if (rowBuffer != nullptr) *rowBuffer = nullptr;
  if (colorTable != nullptr) *colorTable = nullptr;
  return FLT_OK;
}

}  // namespace standin::detail
