// The load side of the host: the read buffer it asks for, and the row callback
// that places delivered rows into a target bitmap. Not counted, logged or
// faulted by the test controls.
#pragma once

#include <cstdint>

#include "../interface/formats.h"
#include "../kernel/services.h"
#include "host_bitmaps.h"

namespace standin {

// Capacity of the read buffer a host asks the filter for when it has no reason to pick another.
// 1 MiB: a large file then takes few kernel reads (the benchmarks' read buffer sizes show it).
inline constexpr int32_t DEFAULT_READ_BUFFER_SIZE = 1 << 20;

// Context of placeRow, passed by address as LoadRequest.callbackData
// (callbackDataOf). A null callbackData places as a default context would.
struct LoadPlacement {
  // Storage row of the target that receives rowIndex 0: 0 for a whole image, or
  // the first stored row of a band when the target holds the whole image
  // (bandFirstStoredRow); rows are placed at firstStoredRow + rowIndex.
  int32_t firstStoredRow = 0;
  // Depth and width of the delivered rows; 0 takes them from the ImageFileInfo
  // (the target's own for the raw formats 156 to 159, or when the record has none).
  int32_t sourceBits = 0;
  int32_t sourceWidth = 0;
  // Filled in by placeRow.
  int32_t rowsPlaced = 0;
  int32_t lastRowFlags = 0;
};
inline uint32_t callbackDataOf(LoadPlacement& placement) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&placement));
}

// The first stored row of a band, as the filter computes it: for a bitmap whose
// stored row 0 is the bottom row (rowOrder 4), height - count - topRow; else firstRow.
inline int32_t bandFirstStoredRow(int32_t rowOrder, int32_t height, int32_t firstRow, int32_t topRow,
                                  int32_t rowCount) {
  return rowOrder == ROW_ORDER_BOTTOM_FIRST ? height - rowCount - topRow : firstRow;
}

// The row callback (LoadRowCallback): places one delivered row into the target
// at the target's own depth, in the target's storage order (the filter sets
// bitmap.rowOrder to the file's, so storage row r is stored row r of the file).
// Same depth: copied. 1, 2, 4 and 8-bit rows expand through the target's
// palette; 16-bit rows are 5-5-5; 24 and 32-bit rows are blue, green, red(, x).
// On a 32-bit target alpha is 255, except that the rows of an icon or cursor
// (format 91, 92) keep their fourth bytes until svcApplyMask decides: an image
// whose fourth bytes are not all 0 keeps them as its alpha, any other gets
// alpha 0 where the AND mask is 1. Rows placed after the mask (the filter applies
// it before it delivers the last stored row) are masked the same way.
// Returns HOST_ROW_PLACED, or HOST_E_PLACE_ROW.
DIBKRN_API int32_t DIB_CALL placeRow(ImageFileInfo* fileInfo, BitmapDescriptor* bitmap, uint8_t* row,
                                     int32_t rowFlags, int32_t rowIndex, int32_t rowCount,
                                     uint32_t callbackData);

}  // namespace standin
