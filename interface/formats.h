// Host format codes, flag bits and save-side file layouts.
#pragma once

#include "language.h"

// Host format codes reported by fltInfo and accepted by fltSave.
enum DIB_ENUM_BASE(int32_t) {
  FORMAT_WIN_BMP = 6,
  FORMAT_OS2_V1 = 14,
  FORMAT_OS2_V2 = 74,
  FORMAT_WIN_BMP_RLE = 84,
  FORMAT_ICON = 91,
  FORMAT_CURSOR = 92,
  // Raw pixel data that the caller describes completely.
  FORMAT_RAW = 156,
  FORMAT_RAW_RLE4 = 157,
  FORMAT_RAW_RLE8 = 158,
  FORMAT_RAW_BITFIELDS = 159,
};

// Row order codes of ImageFileInfo.rowOrder and BitmapDescriptor.rowOrder.
enum DIB_ENUM_BASE(int32_t) {
  ROW_ORDER_TOP_FIRST = 1,
  ROW_ORDER_BOTTOM_FIRST = 4,
};

// Colour order codes.
enum DIB_ENUM_BASE(int32_t) {
  COLOR_ORDER_PALETTE = 0,
  COLOR_ORDER_BGR = 1,
};

// Bits of the row callback's rowFlags.
enum DIB_ENUM_BASE(int32_t) {
  ROW_FLAG_ALWAYS_1 = 0x1,
  ROW_FLAG_ALWAYS_2 = 0x2,
  ROW_FLAG_FIRST_STORED = 0x4,
  ROW_FLAG_LAST_DELIVERED = 0x8,
  ROW_FLAG_NOT_RLE = 0x20,
};

// SaveRequest.flags bits.
enum DIB_ENUM_BASE(uint32_t) {
  SAVE_ADD_PAGE = 0x4,
  SAVE_DEEP_PIXELS = 0x1000,  // set by the save driver for depths above 8
};

// FileOptions.saveFlags bits.
enum DIB_ENUM_BASE(uint32_t) {
  SAVE_PAGE_REPLACE = 0x400,
  SAVE_PAGE_INSERT = 0x800,
};

// The colour masks (compression 3, or RAW_HAS_MASKS) the loader takes: red,
// green and blue of 5-5-5 or 5-6-5 pixels at 16 bits, and of 8-8-8 pixels at 32.
enum DIB_ENUM_BASE(uint32_t) {
  MASKS_555_RED = 0x7C00,
  MASKS_555_GREEN = 0x03E0,
  MASKS_555_BLUE = 0x001F,
  MASKS_565_RED = 0xF800,
  MASKS_565_GREEN = 0x07E0,
  MASKS_565_BLUE = 0x001F,
  MASKS_888_RED = 0xFF0000,
  MASKS_888_GREEN = 0x00FF00,
  MASKS_888_BLUE = 0x0000FF,
};

// RawDescription.rawFlags bits.
enum DIB_ENUM_BASE(uint32_t) {
  RAW_HAS_PALETTE = 0x1000,
  RAW_HAS_MASKS = 0x2000,
};
