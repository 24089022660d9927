/*
 * Computes two synthetic test pictures row by row: a photograph made of summed waves with noise,
 * and a desktop of overlapping windows. makePicture prepares the waves or the window list once;
 * indexRow and colourRow then derive a row from that and y alone, so rows can be asked for in any
 * order. Seeds are fixed and noise depends on position, so equal content and size give equal
 * pixels, which lets the load benchmarks recompute rows to check a result. Indices from indexRow
 * belong with paletteFor at the same depth.
 */
#include "image_content.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bench {
namespace {

// Every step is reversible (the multipliers are odd), so two different inputs never share a
// result; zero stays zero.
uint32_t mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

// Sensor-like noise in -6..6, the same for the same pixel whatever the order of rows.
int32_t noise(int32_t x, int32_t y, uint32_t channel) {
  // The separate multipliers keep the inputs from cancelling in the XOR: without them every pixel
  // with x equal to y would get the same noise.
  uint32_t h = mix(static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^
                   channel * 0xC2B2AE3Du);
  return static_cast<int32_t>(h % 13u) - 6;
}

uint8_t clampByte(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

std::vector<int16_t> wave(int32_t count, double cycles, double phase, double amplitude, double offset) {
  std::vector<int16_t> values(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    double t = 2.0 * std::numbers::pi * cycles * i / count + phase;
    values[static_cast<size_t>(i)] = static_cast<int16_t>(
        std::lround(offset + amplitude * std::sin(t) + amplitude * 0.3 * std::sin(3.1 * t)));
  }
  return values;
}

struct Xorshift {
  // Must start non-zero: from zero, the shifts and XORs yield zero for ever.
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int32_t range(int32_t low, int32_t high) {  // low..high inclusive
    // Needs high >= low. For 0..0 the divisor is 1 and the result 0, but a draw is still used up.
    return low + static_cast<int32_t>(next() % static_cast<uint32_t>(high - low + 1));
  }
};

// Screenshot colours: the 16 of a classic desktop, then a blue ramp for title bars.
constexpr uint8_t SCREEN_BLACK = 0, SCREEN_DESKTOP = 3, SCREEN_GREY = 7, SCREEN_DARK_GREY = 8,
                  SCREEN_BLUE = 9, SCREEN_WHITE = 15, SCREEN_RAMP_FIRST = 16;

// One window per 512 x 512 pixels, at least 3 and at most 40: 2048 x 2048 gives 16. The list is in
// painting order, later windows covering earlier ones.
std::vector<Rect> layoutWindows(int32_t width, int32_t height) {
  Xorshift random{0x2545F491u};
  std::vector<Rect> windows;
  int32_t count = std::max(3, width * height / (512 * 512));
  count = std::min(count, 40);
  for (int32_t i = 0; i < count; ++i) {
    // All draws come from one sequence, so adding, dropping or reordering one changes the windows
    // that follow.
    int32_t w = random.range(width / 12 + 8, width / 3 + 8);
    int32_t h = random.range(height / 12 + 8, height / 3 + 8);
    int32_t left = random.range(0, std::max(0, width - w));
    int32_t top = random.range(0, std::max(0, height - h));
    bool dialog = random.next() % 3 == 0;
    // A window can come out larger than a small picture (at width 9, w is 8..11), so its far edges
    // are cut here; the painting does not clip.
    windows.push_back(Rect{left, top, std::min(width, left + w), std::min(height, top + h),
                           dialog ? SCREEN_GREY : SCREEN_WHITE, SCREEN_DARK_GREY, SCREEN_BLUE, true});
  }
  // The task bar along the bottom edge.
  int32_t bar = std::max(2, height / 128);
  windows.push_back(Rect{0, height - bar, width, height, SCREEN_GREY, SCREEN_WHITE, SCREEN_GREY, false});
  return windows;
}

// 64 glyphs of 5 x 7 pixels; glyph 0 is a blank.
struct GlyphTable {
  // One byte per glyph row, bit 0 being the leftmost of the five columns.
  std::array<std::array<uint8_t, 7>, 64> rows{};
  GlyphTable() {
    Xorshift random{0x1234567u};
    for (size_t g = 1; g < rows.size(); ++g)
      for (auto& r : rows[g]) r = static_cast<uint8_t>(random.next() & 0x1F);
  }
};
const GlyphTable& glyphs() {
  static const GlyphTable table;
  return table;
}

constexpr int32_t TITLE_HEIGHT = 18, LINE_HEIGHT = 14, CELL_WIDTH = 7;

// Paints one row of a window into the full picture row. The caller must pass a y from top to
// bottom - 1.
void paintWindowRow(const Rect& window, int32_t y, uint8_t* indices, uint32_t windowNumber) {
  int32_t width = window.right - window.left;
  uint8_t* row = indices + window.left;
  bool edge = y == window.top || y == window.bottom - 1;
  if (edge) {
    std::fill(row, row + width, window.border);
    return;
  }
  int32_t inner = y - window.top;
  // Rows 1 to 18 are the title bar. Its ramp runs from index 16 at the left to 16 + 239 = 255 at
  // the right.
  if (inner <= TITLE_HEIGHT && window.text) {
    for (int32_t x = 0; x < width; ++x)
      row[x] = static_cast<uint8_t>(SCREEN_RAMP_FIRST + x * 239 / std::max(1, width - 1));
  } else {
    std::fill(row, row + width, window.fill);
    int32_t body = inner - TITLE_HEIGHT - 6;
    if (window.text && body >= 0) {
      int32_t line = body / LINE_HEIGHT, glyphRow = body % LINE_HEIGHT;
      // Hashed from the line number, not y, so that the seven separately painted rows of a line
      // agree on its length and glyphs.
      uint32_t lineHash = mix(windowNumber * 7919u + static_cast<uint32_t>(line));
      int32_t lineLength =
          static_cast<int32_t>(lineHash % static_cast<uint32_t>(std::max(1, width / CELL_WIDTH)));
      if (glyphRow < 7 && lineHash % 5 != 0) {
        // Keeps glyphs inside the window: at width 200, lineLength is at most 27, the last cell 25
        // and its last pixel 179.
        for (int32_t cell = 1; cell < lineLength - 1; ++cell) {
          uint32_t glyph = mix(lineHash + static_cast<uint32_t>(cell)) % 64u;
          if (glyph < 10) continue;  // the space between words
          uint8_t bits = glyphs().rows[glyph][static_cast<size_t>(glyphRow)];
          for (int32_t b = 0; b < 5; ++b)
            if (bits & (1 << b)) row[cell * CELL_WIDTH + b] = SCREEN_BLACK;
        }
      }
    }
  }
  row[0] = window.border;
  row[width - 1] = window.border;
}

void screenRow(const Picture& picture, int32_t y, uint8_t* indices) {
  std::fill(indices, indices + picture.width, SCREEN_DESKTOP);
  uint32_t number = 0;
  for (const Rect& window : picture.windows) {
    // Counts windows that miss this row too; otherwise a window's number, and so its text, would
    // change from row to row.
    ++number;
    if (y >= window.top && y < window.bottom) paintWindowRow(window, y, indices, number);
  }
}

// The photograph's brightness, 0..255 before noise.
int32_t photoLevel(const Picture& picture, int32_t x, int32_t y) {
  // With makePicture's amplitudes the sum is within 1..254, but noise can push it past a byte, so
  // callers clamp.
  return picture.column[static_cast<size_t>(x)] + picture.row[static_cast<size_t>(y)] +
         picture.diagonal[static_cast<size_t>(x + y)];
}

constexpr std::array<uint8_t, 16> BAYER4 = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

}  // namespace

const char* contentName(Content content) { return content == Content::Photo ? "photo" : "screen"; }

Picture makePicture(Content content, int32_t width, int32_t height) {
  // Only the members for the chosen content are filled; the others stay empty, so the row
  // functions must test the content before indexing them.
  Picture picture{content, width, height, {}, {}, {}, {}, {}, {}, {}, {}};
  if (content == Content::Photo) {
    picture.column = wave(width, 1.3, 0.4, 45, 60);
    picture.row = wave(height, 0.9, 1.9, 40, 55);
    // Indexed by x + y, which reaches width + height - 2.
    picture.diagonal = wave(width + height, 2.2, 0.0, 12, 12);
    picture.columnGreen = wave(width, 0.7, 2.5, 60, 110);
    picture.rowGreen = wave(height, 1.6, 0.3, 35, 20);
    picture.columnBlue = wave(width, 2.1, 1.1, 40, 70);
    picture.rowBlue = wave(height, 0.5, 2.8, 55, 60);
  } else {
    picture.windows = layoutWindows(width, height);
  }
  return picture;
}

std::vector<RgbQuad> paletteFor(const Picture& picture, int32_t bits) {
  size_t count = size_t{1} << bits;
  std::vector<RgbQuad> colours(count);
  if (picture.content == Content::Photo) {
    // A warm ramp, as an 8-bit palette of a sunset might hold.
    for (size_t i = 0; i < count; ++i) {
      // Spreads the indices over 0..255 at each depth: at 4 bits, index 5 gives level 85, hence
      // blue 24, green 76, red 125.
      int32_t level = static_cast<int32_t>(i * 255 / (count - 1));
      colours[i] =
          RgbQuad{clampByte(level * level / 300), clampByte(level * 9 / 10), clampByte(40 + level), 0};
    }
    return colours;
  }
  // Listed as red, green, blue and reversed when copied, because RgbQuad starts with blue.
  static constexpr std::array<std::array<uint8_t, 3>, 16> classic = {{{0, 0, 0},
                                                                      {128, 0, 0},
                                                                      {0, 128, 0},
                                                                      {0, 128, 128},
                                                                      {128, 0, 0},
                                                                      {128, 0, 128},
                                                                      {128, 128, 0},
                                                                      {192, 192, 192},
                                                                      {128, 128, 128},
                                                                      {0, 0, 255},
                                                                      {0, 255, 0},
                                                                      {0, 255, 255},
                                                                      {255, 0, 0},
                                                                      {255, 0, 255},
                                                                      {255, 255, 0},
                                                                      {255, 255, 255}}};
  if (bits == 1) {
    colours[0] = RgbQuad{0, 0, 0, 0};
    colours[1] = RgbQuad{255, 255, 255, 0};
    return colours;
  }
  for (size_t i = 0; i < count; ++i) {
    if (i < classic.size()) {
      colours[i] = RgbQuad{classic[i][2], classic[i][1], classic[i][0], 0};
    } else {
      // At 8 bits, step runs over 0..239, from pure blue to blue 255, green 200, red 120.
      int32_t step = static_cast<int32_t>(i - SCREEN_RAMP_FIRST);
      colours[i] = RgbQuad{255, clampByte(step * 200 / 239), clampByte(step * 120 / 239), 0};
    }
  }
  return colours;
}

// Writes one byte per pixel at every depth, so indices needs room for width bytes.
void indexRow(const Picture& picture, int32_t bits, int32_t y, uint8_t* indices) {
  int32_t width = picture.width;
  if (picture.content == Content::Photo) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t level = photoLevel(picture, x, y) + noise(x, y, 0);
      if (bits == 8) {
        indices[x] = clampByte(level);
      } else {
        // Ordered dither, as a scanner reducing the photograph would do.
        int32_t threshold = BAYER4[static_cast<size_t>((y & 3) * 4 + (x & 3))];
        int32_t levels = (1 << bits) - 1;
        // Works in sixteenths of a step. At 4 bits, level 100 scales to 94, or 5 and 14/16:
        // thresholds 0 and 1 give index 5, the other fourteen give 6, which averages to the true
        // level.
        int32_t scaled = std::clamp(level, 0, 255) * levels * 16 / 255 + threshold;
        indices[x] = static_cast<uint8_t>(std::min(levels, scaled / 16));
      }
    }
    return;
  }
  screenRow(picture, y, indices);
  if (bits == 8) return;
  for (int32_t x = 0; x < width; ++x) {
    uint8_t index = indices[x];
    if (bits == 4) {
      // The 16-colour palette has no ramp, so title bars become plain blue.
      indices[x] = index >= SCREEN_RAMP_FIRST ? SCREEN_BLUE : index;
    } else {
      // Dark colours become 0 and light ones 1, matching the black and white of the 1-bit palette,
      // so text still stands out from its window.
      indices[x] = (index == SCREEN_BLACK || index == SCREEN_DARK_GREY || index >= SCREEN_RAMP_FIRST) ? 0 : 1;
    }
  }
}

void colourRow(const Picture& picture, int32_t y, uint8_t* bgr) {
  int32_t width = picture.width;
  if (picture.content == Content::Photo) {
    int32_t redRow = picture.row[static_cast<size_t>(y)];
    int32_t greenRow = picture.rowGreen[static_cast<size_t>(y)];
    int32_t blueRow = picture.rowBlue[static_cast<size_t>(y)];
    for (int32_t x = 0; x < width; ++x) {
      size_t column = static_cast<size_t>(x);
      int32_t diagonal = picture.diagonal[static_cast<size_t>(x + y)];
      // Noise channels 1 to 3 vary the colours independently; indexRow uses channel 0.
      bgr[3 * column + 0] = clampByte(picture.columnBlue[column] + blueRow + noise(x, y, 3));
      bgr[3 * column + 1] = clampByte(picture.columnGreen[column] + greenRow + diagonal + noise(x, y, 2));
      bgr[3 * column + 2] = clampByte(picture.column[column] + redRow + 2 * diagonal + noise(x, y, 1));
    }
    return;
  }
  std::vector<uint8_t> indices(static_cast<size_t>(width));
  screenRow(picture, y, indices.data());
  // Taken at 8 bits whatever depth is being written, so the title ramp survives and the colours
  // equal those of the 8-bit picture.
  std::vector<RgbQuad> colours = paletteFor(picture, 8);
  for (size_t x = 0; x < indices.size(); ++x) {
    const RgbQuad& colour = colours[indices[x]];
    bgr[3 * x + 0] = colour.blue;
    bgr[3 * x + 1] = colour.green;
    bgr[3 * x + 2] = colour.red;
  }
}

}  // namespace bench
