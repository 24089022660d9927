// The save side of the host: the start, row and end callbacks that prepare the
// image the filter writes. Not counted, logged or faulted by the test controls;
// the bitmaps and blocks they make count as live until the end callback.
#pragma once

#include <cstdint>

#include "../kernel/services.h"
#include "host_bitmaps.h"
#include "save_request.h"

namespace standin {

// Context of the save callbacks, passed by address as SaveRequest.callbackData
// (callbackDataOf). A null callbackData works as a default context.
struct SavePreparation {
  // Testing aid: make the start callback fail as if its nth own allocation
  // (1 work descriptor, 2 its pixels, 3 the row buffer, 4 the colour table) ran out.
  int32_t failAllocation = 0;
  // Filled in by the callbacks.
  int32_t startCalls = 0;
  int32_t rowCalls = 0;
  int32_t paletteColours = 0;  // entries the work bitmap's palette uses (depths 1, 4, 8)
  bool quantized = false;      // the palette came from libimagequant
};
inline uint32_t callbackDataOf(SavePreparation& preparation) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&preparation));
}

// True when this build reduces colours with libimagequant (else: exact palettes
// when the colours fit, the standard palette otherwise).
DIBKRN_API bool haveImagequant();

// SaveStartCallback: makes the work bitmap at `bitsPerPixel` from the source:
// the same depth is copied; a deeper one is expanded (through the palette for
// 1, 4 and 8 bits); 16 bits is 5-5-5; 8, 4 and 1 bits from more colours than
// they hold get a palette from libimagequant (no dithering), and an image with
// few enough colours keeps exactly its own. The work bitmap has the source's
// size, row order and resolution. Also makes the row buffer (the work bitmap's
// bytesPerLine, and at least one 1-bit mask row) and a ColorTableRecord whose
// entries from byte 8 are the work palette. 1, or -27 for a depth it can't
// make, -13 for null arguments, -1 when memory runs out; on failure nothing is
// left allocated and the three pointers are null.
DIBKRN_API int32_t DIB_CALL saveStart(BitmapDescriptor* source, BitmapDescriptor** workBitmap,
                                      int32_t bitsPerPixel, uint32_t* flags, uint8_t** rowBuffer,
                                      int32_t rowsPerFetch, uint32_t callbackData, uint32_t callbackData2,
                                      ColorTableRecord** colorTable);
// SaveRowCallback: copies storage row `rowIndex` of the work bitmap into the row
// buffer (bytesPerLine bytes). 1, or HOST_E_PLACE_ROW for a row it can't give.
DIBKRN_API int32_t DIB_CALL saveRow(BitmapDescriptor* source, BitmapDescriptor* workBitmap,
                                    uint8_t* rowBuffer, int32_t rowIndex, int32_t rowCount, uint32_t flags,
                                    uint32_t callbackData, uint32_t callbackData2,
                                    ColorTableRecord* colorTable);
// SaveEndCallback: frees the work bitmap, the row buffer and the colour table
// and nulls the three pointers; safe with null pointers and after a failed start.
DIBKRN_API int32_t DIB_CALL saveEnd(BitmapDescriptor* source, BitmapDescriptor** workBitmap, uint32_t* flags,
                                    uint8_t** rowBuffer, ColorTableRecord** colorTable);

// A request to save `bitmap` as `fileName` through the three save callbacks
// above, with `preparation` as their context.
inline SaveRequest saveRequestThroughCallbacks(const char* fileName, BitmapDescriptor* bitmap,
                                               int32_t bitsPerPixel, int32_t format,
                                               SavePreparation& preparation, FileOptions* options) {
  return saveRequestWith(fileName, bitmap, bitsPerPixel, format, {saveStart, saveRow, saveEnd},
                         callbackDataOf(preparation), options);
}

}  // namespace standin
