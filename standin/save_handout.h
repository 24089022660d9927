// What a save start callback of the stand-in hands the filter: the work
// descriptor at the source's size, row order and resolution; the row buffer,
// long enough for a work row and for a 1-bit mask row; a zeroed colour table.
// Made, handed out and freed here for both save sides (save_side.h, whole
// pictures; banded_save.h, pictures read band by band).
#pragma once

#include <cstdint>

#include "../kernel/services.h"
#include "pixel_codec.h"

namespace standin::detail {

struct SaveHandout {
  BitmapDescriptor* work = nullptr;
  uint8_t* rowBuffer = nullptr;
  ColorTableRecord* table = nullptr;
};

// A descriptor block at `source`'s size, row order and resolution and at
// `bitsPerPixel`, without pixels; null when memory runs out or the kernel
// refuses the size (nothing is then left allocated).
BitmapDescriptor* newWorkDescriptor(const BitmapDescriptor& source, int32_t bitsPerPixel);
// The row buffer of `work`: its bytesPerLine, and at least one 1-bit mask row; null when memory runs out.
uint8_t* newRowBuffer(const BitmapDescriptor& work);
// A colour table of zeros; null when memory runs out.
ColorTableRecord* newColourTable();

// Frees what `made` holds (the work bitmap's pixels too) and clears it.
void releaseHandout(SaveHandout& made);

// Sets the work bitmap's colour count and order for its depth and hands the
// three out through the start callback's pointers.
void handOut(const SaveHandout& made, BitmapDescriptor** workBitmap, uint8_t** rowBuffer,
             ColorTableRecord** colorTable);

// The end callback of both save sides: frees what the pointers hold and nulls
// them; safe with null pointers and after a failed start. FLT_OK.
int32_t endHandout(BitmapDescriptor** workBitmap, uint8_t** rowBuffer, ColorTableRecord** colorTable);

// Pixel x of a 16 (5-5-5), 24 or 32-bit work row from a blue-green-red-alpha word.
inline void storeWidened(uint8_t* row, int32_t x, int32_t bitsPerPixel, uint32_t colour) {
  if (bitsPerPixel == 32) {
    store32(row + 4 * x, colour);
  } else if (bitsPerPixel == 24) {
    store24(row + 3 * x, colour);
  } else {
    store555(row + 2 * x, colour);
  }
}

}  // namespace standin::detail
