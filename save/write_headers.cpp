/*
 * Computes the sizes that a new image file states about itself and writes everything that precedes
 * its pixels. writeHeaders runs computeHeaderSizes first, so a size that doesn't fit ends the work
 * before a byte is written. It then writes either a file header or an icon directory with one
 * entry, next the bitmap header of the kind, and last the palette. The build functions fill plain
 * byte arrays at fixed offsets, and their callers write those out.
 */
#include "write_headers.h"

#include "../detect/byte_order.h"
#include "../detect/file_access.h"
#include "../detect/resolution.h"
#include "../detect/sizes.h"
#include "../interface/result_codes.h"
#include "../kernel/services.h"

namespace {

bool isIconKind(HeaderKind kind) { return kind == KIND_ICON || kind == KIND_CURSOR; }

// The totals are 14 + 12 = 26, 14 + 64 = 78 and 14 + 40 = 54 bytes. Icon kinds have no file
// header, and computeHeaderSizes returns before it would ask for theirs.
uint32_t bitmapHeaderBytes(HeaderKind kind) {
  switch (kind) {
    case KIND_OS2_V1: return FILE_HEADER_SIZE + CORE_HEADER_SIZE;
    case KIND_OS2_V2: return FILE_HEADER_SIZE + EXTENDED_HEADER_SIZE;
    default: return FILE_HEADER_SIZE + INFO_HEADER_SIZE;
  }
}

uint32_t paletteEntrySize(HeaderKind kind) {
  return kind == KIND_OS2_V1 ? CORE_PALETTE_ENTRY_SIZE : PALETTE_ENTRY_SIZE;
}

// At most 256 entries of 4 bytes: the palette and the header bytes before it never wrap.
uint32_t paletteBytes(HeaderKind kind, int32_t depth) {
  return paletteEntriesForDepth(depth) * paletteEntrySize(kind);
}

// The entry's colour count: the low 8 bits of 2^bits, so 0 from 8 bits on.
uint8_t entryColorCount(int32_t bitsPerPixel) {
  // The guard also keeps the shift count in range. 4 bits give 16; 8 bits would give 256, whose
  // low byte is the same 0 that is returned here.
  if (bitsPerPixel < 0 || bitsPerPixel >= 8) return 0;
  return static_cast<uint8_t>(1u << bitsPerPixel);
}

uint32_t compressionFor(int32_t depth, HeaderKind kind) {
  if (kind != KIND_WIN_BMP_RLE) return COMPRESSION_NONE;
  return depth == 8 ? COMPRESSION_RLE8 : COMPRESSION_RLE4;
}

// The caller's array is not initialised, so the fields set here must cover all 14 bytes. The same
// holds for the core header, the info header of the 40-byte kinds and the icon entry.
void writeFileHeader(const HeaderSizes& sizes, uint8_t header[FILE_HEADER_SIZE]) {
  writeU16(header + FILE_HEADER_SIGNATURE, SIGNATURE_BM);
  writeU32(header + FILE_HEADER_FILE_SIZE, sizes.fileSize);
  writeU16(header + FILE_HEADER_RESERVED1, 0);
  writeU16(header + FILE_HEADER_RESERVED2, 0);
  writeU32(header + FILE_HEADER_DATA_OFFSET, sizes.dataOffset);
}

void buildCoreHeader(const BitmapDescriptor* workBitmap, int32_t depth, uint8_t header[CORE_HEADER_SIZE]) {
  writeU32(header + CORE_HEADER_SIZE_FIELD, CORE_HEADER_SIZE);
  // The cast keeps the low 16 bits, so 65536 would be stored as 0; checkDepthAndSize refuses
  // source dimensions above 65535 for this format.
  writeU16(header + CORE_HEADER_WIDTH, static_cast<uint16_t>(workBitmap->width));
  writeU16(header + CORE_HEADER_HEIGHT, static_cast<uint16_t>(workBitmap->height));
  writeU16(header + CORE_HEADER_PLANES, 1);
  writeU16(header + CORE_HEADER_BIT_COUNT, static_cast<uint16_t>(depth));
}

}  // namespace

uint32_t bitmapDataOffset(HeaderKind kind, int32_t depth) {
  return bitmapHeaderBytes(kind) + paletteBytes(kind, depth);
}

int32_t computeHeaderSizes(const BitmapDescriptor* workBitmap, int32_t depth, HeaderKind kind,
                           HeaderSizes* sizes) {
  *sizes = {};
  sizes->paletteEntries = paletteEntriesForDepth(depth);
  // Negative values must be refused before the casts to unsigned below, where -1 would become
  // 4294967295.
  if (workBitmap->width < 0 || workBitmap->height < 0 || workBitmap->bytesPerLine < 0) return FLT_E_FORMAT;
  // An icon image's header states twice its height.
  if (isIconKind(kind) && workBitmap->height > INT32_MAX / 2) return FLT_E_FORMAT;
  const uint32_t rowBytes = static_cast<uint32_t>(workBitmap->bytesPerLine);
  // One bit per pixel, padded to 4 bytes: a width of 33 takes 8 bytes. It is computed for bitmap
  // kinds too, so a width that fails here is refused for them as well.
  if (!maskRowSize(workBitmap->width, &sizes->maskRowSize)) return FLT_E_FORMAT;

  uint32_t storedRow = rowBytes;
  // Each icon row counts its colour bytes and its mask bytes together. A 32 x 32 icon at 4 bits
  // with 16-byte colour rows gives 16 + 4 = 20, times 32 rows = 640 image bytes.
  if (isIconKind(kind) && !checkedAdd(rowBytes, sizes->maskRowSize, &storedRow)) return FLT_E_FORMAT;
  if (!storedImageSize(storedRow, workBitmap->height, &sizes->imageBytes)) return FLT_E_FORMAT;

  // For that icon the entry states 40 + 64 + 640 = 744 bytes. dataOffset and fileSize stay 0 for
  // these kinds, since they have no file header to state them.
  if (isIconKind(kind)) {
    return checkedAdd(INFO_HEADER_SIZE + paletteBytes(kind, depth), sizes->imageBytes, &sizes->entryImageSize)
               ? FLT_OK
               : FLT_E_FORMAT;
  }
  // An 8-bit Windows bitmap starts its pixels at 54 + 256 * 4 = 1078.
  sizes->dataOffset = bitmapDataOffset(kind, depth);
  return checkedAdd(sizes->dataOffset, sizes->imageBytes, &sizes->fileSize) ? FLT_OK : FLT_E_FORMAT;
}

void buildInfoHeader(const BitmapDescriptor* workBitmap, int32_t depth, HeaderKind kind,
                     const HeaderSizes& sizes, uint8_t header[INFO_HEADER_SIZE]) {
  const bool icon = isIconKind(kind);
  // An icon image's height counts its colour rows and its mask rows.
  const uint32_t height = static_cast<uint32_t>(workBitmap->height) * (icon ? 2u : 1u);
  writeU32(header + INFO_HEADER_SIZE_FIELD, INFO_HEADER_SIZE);
  writeI32(header + INFO_HEADER_WIDTH, workBitmap->width);
  writeU32(header + INFO_HEADER_HEIGHT, height);
  writeU16(header + INFO_HEADER_PLANES, 1);
  writeU16(header + INFO_HEADER_BIT_COUNT, static_cast<uint16_t>(depth));
  writeU32(header + INFO_HEADER_COMPRESSION, compressionFor(depth, kind));
  // For a run-length file this is still the plain size, which finishRleFile corrects once the rows
  // are encoded.
  writeU32(header + INFO_HEADER_IMAGE_SIZE, sizes.imageBytes);
  writeU32(header + INFO_HEADER_X_RESOLUTION,
           icon ? 0 : pixelsPerMetreFromDotsPerInch(workBitmap->xResolution));
  writeU32(header + INFO_HEADER_Y_RESOLUTION,
           icon ? 0 : pixelsPerMetreFromDotsPerInch(workBitmap->yResolution));
  // In this header 0 stands for the full 2^depth colours, which is the number of entries
  // writePalette writes.
  writeU32(header + INFO_HEADER_COLORS_USED, 0);
  writeU32(header + INFO_HEADER_COLORS_IMPORTANT, 0);
}

void buildIconEntry(const BitmapDescriptor* workBitmap, const HeaderSizes& sizes, uint32_t imageOffset,
                    uint8_t entry[ICON_ENTRY_SIZE]) {
  entry[ICON_ENTRY_WIDTH] = static_cast<uint8_t>(workBitmap->width);
  entry[ICON_ENTRY_HEIGHT] = static_cast<uint8_t>(workBitmap->height);
  entry[ICON_ENTRY_COLOR_COUNT] = entryColorCount(workBitmap->bitsPerPixel);
  entry[ICON_ENTRY_RESERVED] = 0;
  // Planes and bit count stay 0 (readers take the depth from the image), a cursor's hot spot is (0, 0).
  writeU16(entry + ICON_ENTRY_PLANES, 0);
  writeU16(entry + ICON_ENTRY_BIT_COUNT, 0);
  writeU32(entry + ICON_ENTRY_IMAGE_SIZE, sizes.entryImageSize);
  writeU32(entry + ICON_ENTRY_IMAGE_OFFSET, imageOffset);
}

int32_t writePalette(int32_t file, const ColorTableRecord* colorTable, int32_t depth, HeaderKind kind) {
  const uint32_t entries = paletteEntriesForDepth(depth);
  // Returns before the colour table is read, so deeper pixels need none.
  if (entries == 0) return FLT_OK;
  if (kind != KIND_OS2_V1) {
    // The entries go out in one write exactly as they lie in memory, so RgbQuad must keep the
    // file's 4-byte layout.
    return writeExact(file, colorTable->entries, entries * PALETTE_ENTRY_SIZE) ? FLT_OK : FLT_E_WRITE;
  }
  // OS/2 1.x keeps blue, green, red without the reserved byte.
  for (uint32_t i = 0; i < entries; ++i) {
    const RgbQuad& colour = colorTable->entries[i];
    const uint8_t triple[CORE_PALETTE_ENTRY_SIZE] = {colour.blue, colour.green, colour.red};
    if (!writeExact(file, triple, CORE_PALETTE_ENTRY_SIZE)) return FLT_E_WRITE;
  }
  return FLT_OK;
}

int32_t writeHeaders(int32_t file, const BitmapDescriptor* workBitmap, int32_t depth, HeaderKind kind,
                     const ColorTableRecord* colorTable) {
  HeaderSizes sizes;
  const int32_t computed = computeHeaderSizes(workBitmap, depth, kind, &sizes);
  if (computed != FLT_OK) return computed;

  if (isIconKind(kind)) {
    uint8_t directory[ICON_DIRECTORY_SIZE];
    writeU16(directory + ICON_DIRECTORY_RESERVED, 0);
    writeU16(directory + ICON_DIRECTORY_TYPE, kind == KIND_CURSOR ? ICON_TYPE_CURSOR : ICON_TYPE_ICON);
    writeU16(directory + ICON_DIRECTORY_COUNT, 1);
    if (!writeExact(file, directory, ICON_DIRECTORY_SIZE)) return FLT_E_WRITE;
    uint8_t entry[ICON_ENTRY_SIZE];
    // The single image follows directly, at offset 6 + 16 = 22.
    buildIconEntry(workBitmap, sizes, ICON_DIRECTORY_SIZE + ICON_ENTRY_SIZE, entry);
    if (!writeExact(file, entry, ICON_ENTRY_SIZE)) return FLT_E_WRITE;
  } else {
    uint8_t fileHeader[FILE_HEADER_SIZE];
    writeFileHeader(sizes, fileHeader);
    if (!writeExact(file, fileHeader, FILE_HEADER_SIZE)) return FLT_E_WRITE;
  }

  if (kind == KIND_OS2_V1) {
    uint8_t core[CORE_HEADER_SIZE];
    buildCoreHeader(workBitmap, depth, core);
    if (!writeExact(file, core, CORE_HEADER_SIZE)) return FLT_E_WRITE;
  } else if (kind == KIND_OS2_V2) {
    // The extended header is written in full; bytes 40 to 63 are all 0.
    uint8_t extended[EXTENDED_HEADER_SIZE] = {};
    buildInfoHeader(workBitmap, depth, kind, sizes, extended);
    // Must come after buildInfoHeader, which fills the first 40 bytes and puts its own size of 40
    // in this field.
    writeU32(extended + INFO_HEADER_SIZE_FIELD, EXTENDED_HEADER_SIZE);
    if (!writeExact(file, extended, EXTENDED_HEADER_SIZE)) return FLT_E_WRITE;
  } else {
    uint8_t info[INFO_HEADER_SIZE];
    buildInfoHeader(workBitmap, depth, kind, sizes, info);
    if (!writeExact(file, info, INFO_HEADER_SIZE)) return FLT_E_WRITE;
  }
  // The palette comes last, so the file position is now at the first pixel row, matching
  // dataOffset for bitmap kinds.
  return writePalette(file, colorTable, depth, kind);
}
