// Writes the benchmark's files: Windows bitmaps of every stored kind, and an
// icon file of many pages. The bytes are laid out here, field by field, so
// that the files do not depend on the filter that is being measured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_content.h"

namespace bench {

enum class Kind { Bpp1, Bpp4, Bpp8, Rle4, Rle8, Bf555, Bf565, Bpp24, Bpp32 };
inline constexpr Kind ALL_KINDS[] = {Kind::Bpp1,  Kind::Bpp4,  Kind::Bpp8,  Kind::Rle4, Kind::Rle8,
                                     Kind::Bf555, Kind::Bf565, Kind::Bpp24, Kind::Bpp32};

struct KindInfo {
  const char* name;
  int32_t bitsPerPixel;
  int32_t compression;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
};
KindInfo kindInfo(Kind kind);

// Picture row y (0 = top) as the stored bytes of an uncompressed kind, padded
// to the stored row size; run-length kinds give the row at their depth.
void storedRow(const Picture& picture, Kind kind, int32_t y, uint8_t* row);

// Writes the picture as a bottom-up Windows bitmap of the kind; returns false on an I/O failure.
bool writeBitmapFile(const std::string& path, const Picture& picture, Kind kind);

// One image of an icon or cursor file: side x side pixels at 1, 4, 8, 24 or
// 32 bits with its mask, the picture's rows taken from rowShift on (wrapping).
struct IconImage {
  int32_t side;
  int32_t bitsPerPixel;
  int32_t rowShift;
};

// An icon file (or a cursor file, hot spot in the middle) of the images, drawn from the content.
bool writeIconFamilyFile(const std::string& path, bool cursor, const std::vector<IconImage>& images,
                         Content content);

// An icon file of `pages` images, each side x side pixels at 24 bits with its mask.
bool writeIconFile(const std::string& path, int32_t pages, int32_t side);

}  // namespace bench
