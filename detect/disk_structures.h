// The on-disk structures of the bitmap family: sizes, field offsets from the
// start of each structure, signatures and codes. All multi-byte fields are
// little-endian and are read and written through detect/byte_order.h.
#pragma once

#include <cstdint>

// Signatures, read as a little-endian u16 of the first two bytes.
inline constexpr uint16_t SIGNATURE_BM = 0x4D42;  // "BM", 19778
inline constexpr uint16_t SIGNATURE_BA = 0x4142;  // "BA", 16706
static_assert(SIGNATURE_BM == 19778 && SIGNATURE_BA == 16706);
// An icon or cursor file starts with the directory's reserved 0 where the others have a signature.
inline constexpr uint16_t SIGNATURE_ICON_FILE = 0;

// FileHeader: 14 bytes at the start of a plain bitmap file.
inline constexpr uint32_t FILE_HEADER_SIZE = 14;
inline constexpr uint32_t FILE_HEADER_SIGNATURE = 0;     // u16
inline constexpr uint32_t FILE_HEADER_FILE_SIZE = 2;     // u32
inline constexpr uint32_t FILE_HEADER_RESERVED1 = 6;     // u16
inline constexpr uint32_t FILE_HEADER_RESERVED2 = 8;     // u16
inline constexpr uint32_t FILE_HEADER_DATA_OFFSET = 10;  // u32, first pixel byte from the file start

// ArrayHeader: 14 bytes at the start of an OS/2 bitmap array, followed by
// the first entry's FileHeader and that entry's info header.
inline constexpr uint32_t ARRAY_HEADER_SIZE = 14;
inline constexpr uint32_t ARRAY_HEADER_SIGNATURE = 0;        // u16
inline constexpr uint32_t ARRAY_HEADER_HEADER_SIZE = 2;      // u32
inline constexpr uint32_t ARRAY_HEADER_NEXT_OFFSET = 6;      // u32
inline constexpr uint32_t ARRAY_HEADER_DISPLAY_WIDTH = 10;   // u16
inline constexpr uint32_t ARRAY_HEADER_DISPLAY_HEIGHT = 12;  // u16

// Where the file header and the info header that follows it start, in a plain file and in a bitmap array.
inline constexpr uint32_t PLAIN_FILE_HEADER_OFFSET = 0;
inline constexpr uint32_t PLAIN_INFO_HEADER_OFFSET = FILE_HEADER_SIZE;
inline constexpr uint32_t ARRAY_FILE_HEADER_OFFSET = ARRAY_HEADER_SIZE;
inline constexpr uint32_t ARRAY_INFO_HEADER_OFFSET = ARRAY_HEADER_SIZE + FILE_HEADER_SIZE;
static_assert(PLAIN_FILE_HEADER_OFFSET + FILE_HEADER_SIZE == PLAIN_INFO_HEADER_OFFSET &&
              ARRAY_FILE_HEADER_OFFSET + FILE_HEADER_SIZE == ARRAY_INFO_HEADER_OFFSET);
static_assert(ARRAY_INFO_HEADER_OFFSET == 28);

// Info-header sizes; the header's first u32 is its own size and selects the variant.
inline constexpr uint32_t CORE_HEADER_SIZE = 12;      // OS/2 1.x CoreInfoHeader
inline constexpr uint32_t INFO_HEADER_SIZE = 40;      // Windows InfoHeader
inline constexpr uint32_t EXTENDED_HEADER_SIZE = 64;  // OS/2 2.x ExtendedInfoHeader in full
inline constexpr uint32_t MIN_INFO_HEADER_SIZE = CORE_HEADER_SIZE;
// An extended header carries each field only when its stated size reaches past it.
inline constexpr uint32_t EXTENDED_SIZE_WITH_BIT_COUNT = 16;
inline constexpr uint32_t EXTENDED_SIZE_WITH_COMPRESSION = 20;
inline constexpr uint32_t EXTENDED_SIZE_WITH_RESOLUTION = 32;

// CoreInfoHeader fields (12 bytes, all u16 after the size).
inline constexpr uint32_t CORE_HEADER_SIZE_FIELD = 0;  // u32
inline constexpr uint32_t CORE_HEADER_WIDTH = 4;       // u16
inline constexpr uint32_t CORE_HEADER_HEIGHT = 6;      // u16, always bottom row first
inline constexpr uint32_t CORE_HEADER_PLANES = 8;      // u16
inline constexpr uint32_t CORE_HEADER_BIT_COUNT = 10;  // u16

// InfoHeader fields, also the first 40 bytes of ExtendedInfoHeader.
inline constexpr uint32_t INFO_HEADER_SIZE_FIELD = 0;         // u32
inline constexpr uint32_t INFO_HEADER_WIDTH = 4;              // i32
inline constexpr uint32_t INFO_HEADER_HEIGHT = 8;             // i32, negative: top row first
inline constexpr uint32_t INFO_HEADER_PLANES = 12;            // u16
inline constexpr uint32_t INFO_HEADER_BIT_COUNT = 14;         // u16
inline constexpr uint32_t INFO_HEADER_COMPRESSION = 16;       // u32
inline constexpr uint32_t INFO_HEADER_IMAGE_SIZE = 20;        // u32
inline constexpr uint32_t INFO_HEADER_X_RESOLUTION = 24;      // i32, pixels per metre
inline constexpr uint32_t INFO_HEADER_Y_RESOLUTION = 28;      // i32, pixels per metre
inline constexpr uint32_t INFO_HEADER_COLORS_USED = 32;       // u32
inline constexpr uint32_t INFO_HEADER_COLORS_IMPORTANT = 36;  // u32

// Windows info headers of 52, 56, 108 and 124 bytes carry the colour masks as fields
// of their own, red, green and blue at 40, 44 and 48; no masks follow such a header.
inline constexpr uint32_t INFO_HEADER_RED_MASK = 40;    // u32
inline constexpr uint32_t INFO_HEADER_GREEN_MASK = 44;  // u32
inline constexpr uint32_t INFO_HEADER_BLUE_MASK = 48;   // u32
constexpr bool carriesColorMasks(uint32_t headerSize) {
  return headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124;
}
static_assert(carriesColorMasks(124) && !carriesColorMasks(64) && !carriesColorMasks(40));

// ExtendedInfoHeader bytes 40 to 63; an OS/2 header's bytes there mean something else.
inline constexpr uint32_t EXTENDED_HEADER_RESOLUTION_UNITS = 40;     // u16
inline constexpr uint32_t EXTENDED_HEADER_RESERVED = 42;             // u16
inline constexpr uint32_t EXTENDED_HEADER_RECORDING_ORDER = 44;      // u16
inline constexpr uint32_t EXTENDED_HEADER_RENDERING_ALGORITHM = 46;  // u16
inline constexpr uint32_t EXTENDED_HEADER_RENDERING_SIZE1 = 48;      // u32
inline constexpr uint32_t EXTENDED_HEADER_RENDERING_SIZE2 = 52;      // u32
inline constexpr uint32_t EXTENDED_HEADER_COLOR_ENCODING = 56;       // u32
inline constexpr uint32_t EXTENDED_HEADER_APPLICATION_ID = 60;       // u32

// The bit counts an info header may state, for every variant.
constexpr bool isSupportedBitCount(int32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Compression field values.
inline constexpr uint32_t COMPRESSION_NONE = 0;
inline constexpr uint32_t COMPRESSION_RLE8 = 1;
inline constexpr uint32_t COMPRESSION_RLE4 = 2;
inline constexpr uint32_t COMPRESSION_BITFIELDS = 3;

// Run-length streams (RLE8 and RLE4): a code is two bytes, a count and a
// value; a count of 0 escapes, and the second byte then says what follows:
// an end code, a delta, or from 3 on the pixel count of an absolute run.
enum : uint8_t {
  RLE_ESCAPE = 0,
  RLE_END_OF_LINE = 0,
  RLE_END_OF_BITMAP = 1,
  RLE_DELTA = 2,
};
inline constexpr uint32_t RLE_CODE_SIZE = 2;

// Colour table entries: blue, green, red after a core header; blue, green,
// red, reserved after every other header.
inline constexpr uint32_t CORE_PALETTE_ENTRY_SIZE = 3;
inline constexpr uint32_t PALETTE_ENTRY_SIZE = 4;
// Colour masks (compression 3): red, green, blue u32s right after the info header.
inline constexpr uint32_t COLOR_MASKS_SIZE = 12;
inline constexpr uint32_t COLOR_MASK_RED = 0;
inline constexpr uint32_t COLOR_MASK_GREEN = 4;
inline constexpr uint32_t COLOR_MASK_BLUE = 8;

// IconDirectory: 6 bytes at the start of an icon or cursor file.
inline constexpr uint32_t ICON_DIRECTORY_SIZE = 6;
inline constexpr uint32_t ICON_DIRECTORY_RESERVED = 0;  // u16, 0
inline constexpr uint32_t ICON_DIRECTORY_TYPE = 2;      // u16
inline constexpr uint32_t ICON_DIRECTORY_COUNT = 4;     // u16, at least 1
inline constexpr uint16_t ICON_TYPE_ICON = 1;
inline constexpr uint16_t ICON_TYPE_CURSOR = 2;

// IconDirEntry: 16 bytes per image, right after the directory.
inline constexpr uint32_t ICON_ENTRY_SIZE = 16;
inline constexpr uint32_t ICON_ENTRY_WIDTH = 0;        // u8
inline constexpr uint32_t ICON_ENTRY_HEIGHT = 1;       // u8
inline constexpr uint32_t ICON_ENTRY_COLOR_COUNT = 2;  // u8
inline constexpr uint32_t ICON_ENTRY_RESERVED = 3;     // u8
inline constexpr uint32_t ICON_ENTRY_PLANES = 4;       // u16; hot-spot x of a cursor
inline constexpr uint32_t ICON_ENTRY_HOTSPOT_X = 4;
inline constexpr uint32_t ICON_ENTRY_BIT_COUNT = 6;  // u16; hot-spot y of a cursor
inline constexpr uint32_t ICON_ENTRY_HOTSPOT_Y = 6;
inline constexpr uint32_t ICON_ENTRY_IMAGE_SIZE = 8;     // u32
inline constexpr uint32_t ICON_ENTRY_IMAGE_OFFSET = 12;  // u32, from the start of the file

// An icon image is a 40-byte InfoHeader whose height counts the colour rows
// and the 1-bit mask rows that follow them together.
inline constexpr uint32_t ICON_IMAGE_HEADER_SIZE = INFO_HEADER_SIZE;
inline constexpr int32_t ICON_HEIGHT_DIVISOR = 2;

// File offset of the directory entry of `page` (counted from 1): 16 x page - 10.
// Pages run from 1 to 65535 (one more while an entry is inserted), so the offset always fits.
constexpr uint32_t iconEntryOffset(int32_t page) {
  return ICON_DIRECTORY_SIZE + static_cast<uint32_t>(page - 1) * ICON_ENTRY_SIZE;
}
static_assert(iconEntryOffset(1) == 6 && iconEntryOffset(3) == 16 * 3 - 10);
static_assert(iconEntryOffset(65535) == 16 * 65535 - 10);
