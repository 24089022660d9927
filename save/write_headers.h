#pragma once

#include <cstdint>

#include "../detect/disk_structures.h"
#include "../interface/formats.h"
#include "../interface/records.h"
#include "header_kind.h"

// The sizes a new file's headers state, all computed without wrapping.
struct HeaderSizes {
  uint32_t paletteEntries;  // 2^depth for 1, 4 and 8 bits, else 0
  uint32_t maskRowSize;     // one bit per pixel, padded to 4 bytes
  uint32_t imageBytes;      // colour rows, and for an icon or cursor the mask rows too
  uint32_t dataOffset;      // bitmap kinds: the first pixel byte
  uint32_t fileSize;        // bitmap kinds: data offset + image bytes
  uint32_t entryImageSize;  // icon and cursor kinds: header + palette + image bytes
};

// The offset of a bitmap kind's first pixel byte: the file header, the info
// header and the palette of `depth`.
uint32_t bitmapDataOffset(HeaderKind kind, int32_t depth);

// FLT_OK, or FLT_E_FORMAT when a size the headers must hold doesn't fit in 32 bits.
int32_t computeHeaderSizes(const BitmapDescriptor* workBitmap, int32_t depth, HeaderKind kind,
                           HeaderSizes* sizes);

// The 40-byte InfoHeader of kinds 1, 4, 5 and 6.
void buildInfoHeader(const BitmapDescriptor* workBitmap, int32_t depth, HeaderKind kind,
                     const HeaderSizes& sizes, uint8_t header[INFO_HEADER_SIZE]);

// One IconDirEntry: 8-bit dimensions, hot spot or planes and bit count 0.
void buildIconEntry(const BitmapDescriptor* workBitmap, const HeaderSizes& sizes, uint32_t imageOffset,
                    uint8_t entry[ICON_ENTRY_SIZE]);

// The palette of depths 1, 4 and 8 from byte 8 of the colour table; nothing for deeper pixels.
// FLT_OK, or FLT_E_WRITE after a short write.
int32_t writePalette(int32_t file, const ColorTableRecord* colorTable, int32_t depth, HeaderKind kind);

// Everything before the first pixel row of a new file, written at the file's
// current position (byte 0). FLT_OK, or FLT_E_WRITE at the first short write.
int32_t writeHeaders(int32_t file, const BitmapDescriptor* workBitmap, int32_t depth, HeaderKind kind,
                     const ColorTableRecord* colorTable);
