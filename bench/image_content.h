// Deterministic picture content for the benchmarks: a photograph-like image
// (smooth gradients plus noise) and a flat-coloured screenshot (windows,
// title bars, lines of text). Rows are produced on demand, top row = y 0.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "interface/records.h"

namespace bench {

enum class Content { Photo, Screen };

const char* contentName(Content content);

struct Rect {
  int32_t left, top, right, bottom;  // right and bottom excluded
  uint8_t fill, border, title;
  bool text;
};

struct Picture {
  Content content;
  int32_t width;
  int32_t height;
  // Photograph: smooth fields separable into column, row and diagonal terms.
  std::vector<int16_t> column, row, diagonal;
  std::vector<int16_t> columnGreen, rowGreen, columnBlue, rowBlue;
  // Screenshot: windows painted in order over the desktop.
  std::vector<Rect> windows;
};

Picture makePicture(Content content, int32_t width, int32_t height);

// Palette of 2^bits entries for the indexed rows of this picture.
std::vector<RgbQuad> paletteFor(const Picture& picture, int32_t bits);

// One row of colour indices, each below 2^bits (bits 1, 4 or 8), one per byte.
void indexRow(const Picture& picture, int32_t bits, int32_t y, uint8_t* indices);

// One row of blue, green, red bytes (3 per pixel).
void colourRow(const Picture& picture, int32_t y, uint8_t* bgr);

}  // namespace bench
