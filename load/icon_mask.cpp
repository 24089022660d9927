#include "icon_mask.h"

#include <cstring>

#include "../detect/disk_structures.h"
#include "../detect/sizes.h"
#include "../interface/result_codes.h"
#include "../kernel/services.h"

namespace {

constexpr int32_t MASK_BITS_PER_PIXEL = 1;
constexpr int32_t MASK_PALETTE_ENTRIES = 2;

// Releases the temporary mask bitmap: its pixel storage, then its descriptor.
void releaseMaskBitmap(BitmapDescriptor* mask) {
  // Releases are not checked: a failed one leaves nothing the load could undo.
  krnBitmapFree(mask);
  krnMemFree(mask);
}

}  // namespace

IconMask iconMaskOf(const ImageHeader& header) {
  if (header.signature != SIGNATURE_ICON_FILE) return IconMask::None;
  if (header.bitsPerPixel != 32) return IconMask::Stored;
  uint32_t colourRow = 0;
  uint32_t maskRow = 0;
  // A row too wide to lay out is the row loop's to refuse.
  if (!storedRowSize(32, header.width, &colourRow) || !maskRowSize(header.width, &maskRow)) {
    return IconMask::Stored;
  }
  const auto rows = static_cast<uint64_t>(rowCountOfHeight(header.height));
  const uint64_t withMask = uint64_t{ICON_IMAGE_HEADER_SIZE} + (uint64_t{colourRow} + maskRow) * rows;
  return header.iconImageBytes < withMask ? IconMask::NotStored : IconMask::Stored;
}

int32_t applyIconMask(ApplyMaskService applyMask, IconMask stored, int32_t file, BitmapDescriptor* target,
                      ReadBuffer* buffer) {
  if (applyMask == nullptr) return FLT_E_NULL;

  auto* mask = static_cast<BitmapDescriptor*>(krnMemAlloc(BITMAP_DESCRIPTOR_SIZE));
  if (mask == nullptr) return FLT_E_MEMORY;
  int32_t result =
      krnBitmapInit(mask, BITMAP_DESCRIPTOR_SIZE, target->width, target->height, MASK_BITS_PER_PIXEL);
  if (result != KRN_OK) {
    krnMemFree(mask);
    return result;
  }
  result = krnBitmapAllocate(mask, BITMAP_ALLOCATE_ROWS);
  if (result != KRN_OK) {
    releaseMaskBitmap(mask);
    return result;
  }
  const int32_t rowBytes = mask->bytesPerLine;
  auto* row = static_cast<uint8_t*>(krnMemAlloc(static_cast<uint32_t>(rowBytes > 0 ? rowBytes : 0)));
  if (row == nullptr) {
    releaseMaskBitmap(mask);
    return FLT_E_MEMORY;
  }
  RgbQuad colours[MASK_PALETTE_ENTRIES] = {};
  // Not checked: the mask service reads the mask's bits, not its palette.
  krnStandardPalette(colours, MASK_BITS_PER_PIXEL);
  krnBitmapSetPalette(mask, colours, MASK_PALETTE_ENTRIES);

  // Lock, row writes and unlock are not checked: the mask service answers for a mask it can't use.
  krnBitmapLock(mask);
  const int32_t rows = mask->height;
  // Mask rows that are not stored are all clear: every pixel drawn.
  if (stored == IconMask::NotStored) std::memset(row, 0, static_cast<size_t>(rowBytes > 0 ? rowBytes : 0));
  for (int32_t r = 0; r < rows; ++r) {
    if (stored != IconMask::NotStored && readBlock(file, row, rowBytes, buffer) < rowBytes) {
      // The file ends inside the mask: the target keeps its rows, unmasked.
      krnBitmapUnlock(mask);
      releaseMaskBitmap(mask);
      krnMemFree(row);
      return FLT_E_READ;
    }
    krnBitmapWriteRow(mask, row, r, rowBytes);
  }
  krnBitmapUnlock(mask);

  result = applyMask(target, 0, mask, APPLY_MASK_MODE);
  releaseMaskBitmap(mask);
  krnMemFree(row);
  return result;
}
