#include "load_raw.h"

#include <cstring>

#include "../detect/file_access.h"
#include "../detect/sizes.h"
#include "../interface/formats.h"
#include "../interface/result_codes.h"
#include "../kernel/services.h"
#include "color_masks.h"
#include "decode_rows.h"

namespace {

uint32_t compressionForRawFormat(int32_t format) {
  switch (format) {
    case FORMAT_RAW_RLE4: return COMPRESSION_RLE4;
    case FORMAT_RAW_RLE8: return COMPRESSION_RLE8;
    case FORMAT_RAW_BITFIELDS: return COMPRESSION_BITFIELDS;
    default: return COMPRESSION_NONE;
  }
}

// The caller's palette is copied whole into the table.
static_assert(sizeof(RawDescription::palette) == sizeof(RgbQuad) * PALETTE_CAPACITY);

// The caller's colour count, kept within the table it indexes.
int32_t paletteEntriesToSet(int32_t colorCount) {
  if (colorCount < 0) return 0;
  return colorCount < PALETTE_CAPACITY ? colorCount : PALETTE_CAPACITY;
}

}  // namespace

int32_t loadRaw(LoadRequest* request, int32_t width, int32_t height, int32_t bitsPerPixel) {
  const RawDescription* raw = request->rawDescription;
  RgbQuad colours[PALETTE_CAPACITY] = {};
  if (bitsPerPixel <= 8) {
    if ((raw->rawFlags & RAW_HAS_PALETTE) != 0) {
      std::memcpy(colours, raw->palette, sizeof(colours));
    } else {
      // Not checked: a depth without a standard palette leaves the cleared one.
      krnStandardPalette(colours, bitsPerPixel);
    }
  }
  const uint32_t compression = compressionForRawFormat(request->fileInfo->format);
  if (bitsPerPixel <= 8) {
    // Not checked: the palette is the kernel's to keep, and a load goes on without it.
    krnBitmapSetPalette(request->bitmap, colours, paletteEntriesToSet(request->bitmap->colorCount));
  }

  const int32_t file = krnFileOpen(request->fileName, FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  if (file == FILE_INVALID_HANDLE) return FLT_E_OPEN_READ;
  const uint32_t start = request->useRawOffset != 0 ? raw->dataOffset : 0;
  // Past 2 GiB the kernel refuses the seek and the rows would be read from byte 0.
  if (!askForPosition(file, start)) {
    krnFileClose(file);
    return FLT_E_SEEK;
  }

  // The masks, not the format code, decide the 16-bit layout.
  int32_t layout16 = LAYOUT_555;
  if ((raw->rawFlags & RAW_HAS_MASKS) != 0 && bitsPerPixel == 16) {
    layout16 = layoutForColorMasks(bitsPerPixel, raw->redMask, raw->greenMask, raw->blueMask);
    if (layout16 == MASKS_NOT_ACCEPTED) {
      krnFileClose(file);
      return FLT_E_FORMAT;
    }
  }

  // Raw pixel data has no mask behind it.
  const int32_t result = decodeRows(
      request, file, {width, height, bitsPerPixel, compression, layout16, IconMask::None, nullptr, width});
  // Not checked: a read-only file has nothing left to lose at its close.
  krnFileClose(file);
  return result;
}
