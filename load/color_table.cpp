/*
 * Reads what the file stores after the info header, as the depth decides: a palette at 8 bits or
 * fewer, colour masks above. The file must already stand at that data, since nothing here seeks.
 * Masks are checked through layoutForColorMasks, and the resulting layout later tells the row
 * decoder whether to convert 5-6-5 words.
 */
#include "color_table.h"

#include "../detect/byte_order.h"
#include "../detect/disk_structures.h"
#include "../detect/file_access.h"
#include "../interface/result_codes.h"
#include "../kernel/services.h"
#include "color_masks.h"
#include "decode_rows.h"

namespace {

// Core and extended tables are read whole into a temporary block, then copied
// entry by entry; the reserved byte stays 0.
int32_t readConvertedTable(int32_t file, uint32_t entries, uint32_t entrySize, RgbQuad* colours) {
  const uint32_t bytes = entries * entrySize;
  auto* block = static_cast<uint8_t*>(krnMemAlloc(bytes));
  if (block == nullptr) return FLT_E_MEMORY;
  if (!readExact(file, block, bytes)) {
    krnMemFree(block);
    return FLT_E_READ;
  }
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* entry = block + i * entrySize;
    colours[i].blue = entry[0];
    colours[i].green = entry[1];
    colours[i].red = entry[2];
  }
  krnMemFree(block);
  return FLT_OK;
}

int32_t readPalette(int32_t file, const ImageHeader* header, RgbQuad* colours) {
  // The caller sends only depths up to 8 here, so this is at most 256 entries; 4 bits gives 16.
  const uint32_t full = 1u << header->bitsPerPixel;
  switch (header->kind) {
    case InfoHeaderKind::Windows: {
      // Entries beyond the stored ones stay black.
      const uint32_t stored = storedColorEntries(header->bitsPerPixel, header->colorsUsed);
      if (!readExact(file, colours, stored * PALETTE_ENTRY_SIZE)) return FLT_E_READ;
      // The read put the file's fourth byte of each entry into reserved. With 10 entries stored at
      // 4 bits, all 16 are reset, and 10 to 15 keep the caller's zeros.
      for (uint32_t i = 0; i < full; ++i) colours[i].reserved = 0;
      return FLT_OK;
    }
    case InfoHeaderKind::Core: return readConvertedTable(file, full, CORE_PALETTE_ENTRY_SIZE, colours);
    case InfoHeaderKind::Extended: return readConvertedTable(file, full, PALETTE_ENTRY_SIZE, colours);
  }
  return FLT_E_FORMAT;
}

int32_t readColorMasks(int32_t file, const ImageHeader* header, int32_t* layout16) {
  *layout16 = LAYOUT_555;
  // Without compression 3 a 16-bit image is 5-5-5 and no masks are stored.
  if (header->compression != COMPRESSION_BITFIELDS) return FLT_OK;
  uint32_t red = header->redMask;
  uint32_t green = header->greenMask;
  uint32_t blue = header->blueMask;
  // Masks held in the header need no read; otherwise reading them also moves the file past them.
  if (!header->masksInHeader) {
    uint8_t masks[COLOR_MASKS_SIZE];
    if (!readExact(file, masks, COLOR_MASKS_SIZE)) return FLT_E_READ;
    red = readU32(masks + COLOR_MASK_RED);
    green = readU32(masks + COLOR_MASK_GREEN);
    blue = readU32(masks + COLOR_MASK_BLUE);
  }
  const int32_t layout = layoutForColorMasks(header->bitsPerPixel, red, green, blue);
  // Compared with the named value because LAYOUT_555 is 0 and a valid answer.
  if (layout == MASKS_NOT_ACCEPTED) return FLT_E_FORMAT;
  *layout16 = layout;
  return FLT_OK;
}

}  // namespace

int32_t readColorTable(int32_t file, const ImageHeader* header, RgbQuad* colours, int32_t* layout16) {
  // Paletted rows get LAYOUT_555 so that the decoder leaves their bytes unconverted.
  if (header->bitsPerPixel <= 8) {
    *layout16 = LAYOUT_555;
    return readPalette(file, header, colours);
  }
  return readColorMasks(file, header, layout16);
}
