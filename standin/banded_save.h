// Save callbacks for a picture read band by band (BandSource): the filter
// asks for the work bitmap's rows one at a time, and each comes from the band
// that holds it, read when the row is first asked for. The same callbacks
// save a picture held whole (saveRequestFromHeld) from its own rows, where
// they are. The work bitmap has no pixels of its own. It is at the source's
// depth, or at 16, 24 or 32 bits from any source; a reduction to a palette
// needs the whole picture and is the whole-picture callbacks' (save_side.h).
// Not counted, logged or faulted by the test controls.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "../kernel/services.h"
#include "band_source.h"
#include "host_bitmaps.h"
#include "save_request.h"

namespace standin {

// Context of the banded save callbacks, passed by address as SaveRequest.callbackData.
struct BandedSave {
  // Where the rows come from: `source`, read band by band, or, when `held` is
  // set, the bitmap of this kernel that holds the whole picture (the save's
  // source), whose rows are read where they are.
  const BandSource* source = nullptr;
  const BitmapDescriptor* held = nullptr;
  // A failed band read: its code (which the callback returned, so the save
  // ended with it) and its message.
  int32_t failure = 1;
  std::string error;
  // The band in hand.
  OwnedBitmap band;
  int32_t bandTop = 0;
  int32_t bandCount = 0;
};

// True when a banded save can prepare `bitsPerPixel` from a source of `sourceBits`.
DIBKRN_API bool bandedSaveDepth(int32_t sourceBits, int32_t bitsPerPixel);
// True when `held`, a bitmap of this kernel with its pixels, can be saved at
// `bitsPerPixel` from its own rows (saveRequestFromHeld): a depth of
// bandedSaveDepth, and no transparency mask attached (an icon load's, which
// the whole-picture callbacks turn into alpha).
DIBKRN_API bool heldSaveDepth(const BitmapDescriptor& held, int32_t bitsPerPixel);

DIBKRN_API int32_t DIB_CALL bandedSaveStart(BitmapDescriptor* source, BitmapDescriptor** workBitmap,
                                            int32_t bitsPerPixel, uint32_t* flags, uint8_t** rowBuffer,
                                            int32_t rowsPerFetch, uint32_t callbackData,
                                            uint32_t callbackData2, ColorTableRecord** colorTable);
DIBKRN_API int32_t DIB_CALL bandedSaveRow(BitmapDescriptor* source, BitmapDescriptor* workBitmap,
                                          uint8_t* rowBuffer, int32_t rowIndex, int32_t rowCount,
                                          uint32_t flags, uint32_t callbackData, uint32_t callbackData2,
                                          ColorTableRecord* colorTable);
DIBKRN_API int32_t DIB_CALL bandedSaveEnd(BitmapDescriptor* source, BitmapDescriptor** workBitmap,
                                          uint32_t* flags, uint8_t** rowBuffer,
                                          ColorTableRecord** colorTable);

// The descriptor a banded save names as its source: the picture's size, depth,
// row order and resolution, no pixels (the filter reads no more of it).
inline BitmapDescriptor bandedSaveShape(const BandSource& source, int32_t rowOrder, int32_t xResolution,
                                        int32_t yResolution) {
  BitmapDescriptor shape;
  std::memset(static_cast<void*>(&shape), 0, sizeof shape);
  shape.width = source.width;
  shape.height = source.height;
  shape.bitsPerPixel = source.bitsPerPixel;
  shape.rowOrder = rowOrder;
  shape.xResolution = xResolution;
  shape.yResolution = yResolution;
  return shape;
}

// A request to save the picture of `context.source` as `fileName` through the banded callbacks.
inline SaveRequest saveRequestFromBands(const char* fileName, BitmapDescriptor* shape, int32_t bitsPerPixel,
                                        int32_t format, BandedSave& context, FileOptions* options) {
  return saveRequestWith(fileName, shape, bitsPerPixel, format,
                         {bandedSaveStart, bandedSaveRow, bandedSaveEnd},
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&context)), options);
}

// A request to save `held` as `fileName` through the banded callbacks, every
// row read from `held` itself: the file the whole-picture callbacks write
// (saveRequestThroughCallbacks), without a work bitmap of the picture's size.
// Only for depths heldSaveDepth accepts; the start callback refuses others.
inline SaveRequest saveRequestFromHeld(const char* fileName, BitmapDescriptor* held, int32_t bitsPerPixel,
                                       int32_t format, BandedSave& context, FileOptions* options) {
  context.source = nullptr;
  context.held = held;
  return saveRequestWith(fileName, held, bitsPerPixel, format,
                         {bandedSaveStart, bandedSaveRow, bandedSaveEnd},
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&context)), options);
}

}  // namespace standin
