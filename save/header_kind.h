// The file layout a save writes, chosen by the save driver from the format code.
#pragma once

#include <cstdint>

enum HeaderKind : int32_t {
  KIND_WIN_BMP = 1,
  KIND_OS2_V1 = 2,
  KIND_OS2_V2 = 3,
  KIND_WIN_BMP_RLE = 4,
  KIND_CURSOR = 5,
  KIND_ICON = 6,
};
