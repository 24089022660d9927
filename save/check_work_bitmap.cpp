/*
 * Compares the work bitmap with the source and the requested depth, then leaves the header sizes
 * to computeHeaderSizes. Pointers are tested before anything is read through them.
 */
#include "check_work_bitmap.h"

#include "../detect/sizes.h"
#include "../interface/result_codes.h"

int32_t checkWorkBitmap(const BitmapDescriptor* source, const BitmapDescriptor* workBitmap, int32_t depth,
                        HeaderKind kind, const uint8_t* rowBuffer, const ColorTableRecord* colorTable,
                        HeaderSizes* sizes) {
  if (workBitmap == nullptr || rowBuffer == nullptr) return FLT_E_NULL;
  // A missing colour table is accepted only at depths without palette entries.
  if (colorTable == nullptr && paletteEntriesForDepth(depth) != 0) return FLT_E_NULL;
  // Negative dimensions are refused before a row size is computed from them.
  if (workBitmap->width != source->width || workBitmap->height != source->height ||
      workBitmap->bitsPerPixel != depth || workBitmap->width < 0 || workBitmap->height < 0 || depth < 1) {
    return FLT_E_FORMAT;
  }
  uint32_t rowSize = 0;
  if (!storedRowSize(depth, workBitmap->width, &rowSize) ||
      workBitmap->bytesPerLine != static_cast<int32_t>(rowSize)) {
    return FLT_E_FORMAT;
  }
  return computeHeaderSizes(workBitmap, depth, kind, sizes);
}
