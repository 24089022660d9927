#include "icon_mask_save.h"

#include <cstring>

#include "../detect/file_access.h"
#include "../detect/sizes.h"
#include "../interface/result_codes.h"
#include "../kernel/services.h"

namespace {

constexpr int32_t MASK_BITS_PER_PIXEL = 1;

// The mask rows are read into the caller's row buffer and counted in the
// headers at one bit per pixel, so a mask of any other shape can't be used.
bool hasMaskShape(const BitmapDescriptor* mask, const BitmapDescriptor* source) {
  uint32_t rowSize = 0;
  return mask->width == source->width && mask->height == source->height &&
         maskRowSize(source->width, &rowSize) && mask->bytesPerLine == static_cast<int32_t>(rowSize);
}

}  // namespace

BitmapDescriptor* createIconMask(const BitmapDescriptor* source, MaskFromBitmapService maskFromBitmap) {
  auto* mask = static_cast<BitmapDescriptor*>(krnMemAlloc(BITMAP_DESCRIPTOR_SIZE));
  if (mask == nullptr) return nullptr;
  std::memset(mask, 0, sizeof *mask);

  if (maskFromBitmap != nullptr) {
    if (maskFromBitmap(const_cast<BitmapDescriptor*>(source), mask, BITMAP_DESCRIPTOR_SIZE) != KRN_OK) {
      krnMemFree(mask);
      return nullptr;
    }
  } else {
    const RgbQuad blackAndWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    if (krnBitmapCreate(mask, BITMAP_DESCRIPTOR_SIZE, BITMAP_KIND_WITH_STORAGE, source->width, source->height,
                        MASK_BITS_PER_PIXEL, 0, blackAndWhite, source->rowOrder, 0, 0) != KRN_OK) {
      krnMemFree(mask);
      return nullptr;
    }
    // Not checked: a fresh bitmap of the shape checked below takes a fill.
    krnBitmapFill(mask, FILL_PALETTE_INDEX_1);
  }
  if (!hasMaskShape(mask, source)) {
    krnBitmapFree(mask);
    krnMemFree(mask);
    return nullptr;
  }
  krnBitmapLock(mask);
  return mask;
}

int32_t writeMaskRows(int32_t file, BitmapDescriptor* mask, uint8_t* rowBuffer, int32_t first, int32_t end,
                      int32_t step) {
  const int32_t rowBytes = mask->bytesPerLine;
  for (int32_t row = first; row != end; row += step) {
    // Not checked: the mask was locked with the shape of these rows when it was made.
    krnBitmapReadRow(mask, rowBuffer, row, rowBytes);
    for (int32_t i = 0; i < rowBytes; ++i) rowBuffer[i] = static_cast<uint8_t>(~rowBuffer[i]);
    if (!writeExact(file, rowBuffer, static_cast<uint32_t>(rowBytes))) return FLT_E_WRITE;
  }
  return FLT_OK;
}

void releaseIconMask(BitmapDescriptor* mask) {
  if (mask == nullptr) return;
  // Releases are not checked: a failed one leaves nothing the save could undo.
  krnBitmapUnlock(mask);
  krnBitmapFree(mask);
  krnMemFree(mask);
}
