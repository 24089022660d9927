/*
 * Finds a compact PNG form that holds a picture exactly and repacks its rows into it. A PngSurvey
 * takes in source rows and collects their distinct colours, or just the indexes in use for indexed
 * sources. choosePngForm turns that into a colour type, a depth and lookup tables, and packPngRow
 * converts rows with them. For a palette or grey form every row has to be surveyed before packing,
 * since a colour missing from the palette is stored as entry 0.
 */
#include "png_form.h"

#include <algorithm>

#include "pixel_codec.h"

namespace standin::detail {
namespace {

constexpr uint32_t MAX_PALETTE = 256;
// Open addressing over at most 257 colours: four times as many slots keeps the probes short.
constexpr uint32_t SLOTS = 1024;
constexpr uint32_t SLOT_MASK = SLOTS - 1;

// The shift by 22 leaves the top ten bits of the product, 0 to 1023, so a change of SLOTS needs a
// matching shift.
uint32_t slotOf(uint32_t bgra) { return (bgra * 0x9E3779B1u) >> 22; }

bool isGrey(uint32_t bgra) {
  const uint32_t blue = bgra & 0xFF;
  return ((bgra >> 8) & 0xFF) == blue && ((bgra >> 16) & 0xFF) == blue;
}

// The smallest depth whose levels (multiples of 255 / (2^depth - 1)) hold every grey.
int32_t greyDepthOf(const std::vector<uint32_t>& colours) {
  for (int32_t depth : {1, 2, 4}) {
    // The steps are 255, 85 and 17: greys 0, 85 and 170 fail at one bit and fit two. Only the blue
    // byte is tested, so the colours must already be known to be grey.
    const uint32_t step = 255u / ((1u << depth) - 1u);
    const bool fits =
        std::all_of(colours.begin(), colours.end(), [&](uint32_t c) { return (c & 0xFF) % step == 0; });
    if (fits) return depth;
  }
  return 8;
}

int32_t paletteDepthOf(size_t count) {
  if (count <= 2) return 1;
  if (count <= 4) return 2;
  if (count <= 16) return 4;
  return 8;
}

// Writes value v of pixel x of a row packed at `depth` bits (1, 2, 4 or 8), leftmost pixel highest.
inline void putValue(uint8_t* out, int32_t x, int32_t depth, uint32_t value) {
  if (depth == 8) {
    out[x] = static_cast<uint8_t>(value);
    return;
  }
  // The value is ORed in, so the byte must start out zero and the value must fit the depth. Pixel
  // 1 at two bits is shifted by (4 - 1 - 1) x 2 = 4.
  const int32_t perByte = 8 / depth;
  const int32_t shift = (perByte - 1 - x % perByte) * depth;
  out[x / perByte] = static_cast<uint8_t>(out[x / perByte] | (value << shift));
}

}  // namespace

PngSurvey::PngSurvey(const PngSource& source) : source_(source), slotKeys_(SLOTS, 0), slotUsed_(SLOTS, 0) {}

// The grey and opaque flags are updated before the early return because they still decide the form
// once there are too many colours to list. Colour 257 only sets manyColours_, so at most 256 of
// the 1024 slots fill up and a probe always meets a free one.
void PngSurvey::addColour(uint32_t bgra) {
  if (!isGrey(bgra)) allGrey_ = false;
  if ((bgra >> 24) != OPAQUE_ALPHA_BYTE) allOpaque_ = false;
  if (manyColours_) return;
  uint32_t slot = slotOf(bgra);
  for (; slotUsed_[slot] != 0; slot = (slot + 1) & SLOT_MASK) {
    if (slotKeys_[slot] == bgra) return;
  }
  if (colours_.size() == MAX_PALETTE) {
    manyColours_ = true;
    return;
  }
  slotUsed_[slot] = 1;
  slotKeys_[slot] = bgra;
  colours_.push_back(bgra);
}

void PngSurvey::addRow(const uint8_t* row) {
  const int32_t width = source_.width;
  const int32_t bits = source_.bitsPerPixel;
  if (bits <= 8) {
    if (bits == 8) {
      for (int32_t x = 0; x < width; ++x) usedIndex_[row[x]] = true;
    } else {
      for (int32_t x = 0; x < width; ++x) usedIndex_[indexAt(row, x, bits)] = true;
    }
    return;
  }
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t colour = colourAt(row, x, bits, source_.lookup);
    // Neighbours often share a colour.
    if (haveLast_ && colour == last_) continue;
    last_ = colour;
    haveLast_ = true;
    addColour(colour);
    if (settled()) return;
  }
}

// Each flag flips at most once, so nothing is left to learn when all have. Only 32-bit pixels can
// be translucent, so other depths do not wait for allOpaque_. Indexed sources never settle, as a
// later row may use a new index.
bool PngSurvey::settled() const {
  if (source_.bitsPerPixel <= 8) return false;
  return manyColours_ && !allGrey_ && (source_.bitsPerPixel != 32 || !allOpaque_);
}

// The indexes a source used become colours once the survey is over.
PngForm choosePngForm(const PngSurvey& survey, const PngSource& source) {
  PngSurvey merged(source);
  const PngSurvey* seen = &survey;
  if (source.bitsPerPixel <= 8) {
    // Only indexes that occur count, and equal lookup entries merge into one colour; 256 indexes
    // cannot overflow the list.
    for (uint32_t i = 0; i < 256; ++i) {
      if (survey.usedIndex(i)) merged.addColour(source.lookup[i]);
    }
    seen = &merged;
  }
  PngForm form;
  const std::vector<uint32_t>& colours = seen->colours();
  const bool opaqueGrey = seen->allGrey() && seen->allOpaque();
  if (!seen->fewColours()) {
    form.colourType = opaqueGrey ? PNG_GREY : (seen->allOpaque() ? PNG_RGB : PNG_RGBA);
    form.bitDepth = 8;
    return form;
  }
  const int32_t paletteDepth = paletteDepthOf(colours.size());
  const int32_t greyDepth = opaqueGrey ? greyDepthOf(colours) : 0;
  // Grey wins a tie because it needs no palette. Greys 0 and 255 become 1-bit grey, while 0 and 10
  // would need 8-bit grey and so take a 1-bit palette.
  if (opaqueGrey && greyDepth <= paletteDepth) {
    form.colourType = PNG_GREY;
    form.bitDepth = greyDepth;
    form.greyStep = static_cast<uint8_t>(255u / ((1u << greyDepth) - 1u));
  } else {
    form.colourType = PNG_PALETTE;
    form.bitDepth = paletteDepth;
    form.palette = colours;
    // Translucent entries first, so that the transparency chunk stops at the last of them.
    std::sort(form.palette.begin(), form.palette.end(), [](uint32_t a, uint32_t b) {
      const bool aOpaque = (a >> 24) == OPAQUE_ALPHA_BYTE;
      const bool bOpaque = (b >> 24) == OPAQUE_ALPHA_BYTE;
      return aOpaque != bOpaque ? bOpaque : a < b;
    });
    form.keys.assign(SLOTS, 0);
    form.indexes.assign(SLOTS, -1);
    // The table is filled after the sort because it records final palette positions.
    for (size_t i = 0; i < form.palette.size(); ++i) {
      uint32_t slot = slotOf(form.palette[i]);
      while (form.indexes[slot] >= 0) slot = (slot + 1) & SLOT_MASK;
      form.keys[slot] = form.palette[i];
      form.indexes[slot] = static_cast<int16_t>(i);
    }
  }
  if (source.bitsPerPixel <= 8) {
    // Lookup entries the picture does not use may be missing from the palette and get 0, which no
    // surveyed row reads.
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t colour = source.lookup[i];
      const int32_t value = form.colourType == PNG_GREY
                                ? static_cast<int32_t>((colour & 0xFF) / form.greyStep)
                                : std::max(form.paletteIndexOf(colour), 0);
      form.valueOfIndex[i] = static_cast<uint8_t>(value);
    }
  }
  return form;
}

int32_t PngForm::paletteIndexOf(uint32_t bgra) const {
  // Valid only for a palette form, whose tables are filled; an empty slot ends the search.
  for (uint32_t slot = slotOf(bgra); indexes[slot] >= 0; slot = (slot + 1) & SLOT_MASK) {
    if (keys[slot] == bgra) return indexes[slot];
  }
  return -1;
}

size_t PngForm::rowBytes(int32_t width) const {
  const size_t channels = colourType == PNG_RGB ? 3 : (colourType == PNG_RGBA ? 4 : 1);
  return (static_cast<size_t>(width) * channels * static_cast<size_t>(bitDepth) + 7) / 8;
}

size_t PngForm::pixelBytes() const {
  if (colourType == PNG_RGB) return 3;
  if (colourType == PNG_RGBA) return 4;
  return 1;
}

void packPngRow(const PngForm& form, const PngSource& source, const uint8_t* row, uint8_t* out) {
  const int32_t width = source.width;
  const int32_t bits = source.bitsPerPixel;
  const int32_t depth = form.bitDepth;
  if (bits <= 8 && (form.colourType == PNG_PALETTE || form.colourType == PNG_GREY)) {
    if (bits == 8 && depth == 8) {
      for (int32_t x = 0; x < width; ++x) out[x] = form.valueOfIndex[row[x]];
      return;
    }
    // putValue needs a cleared row, and this also leaves the padding bits of the last byte zero.
    std::fill(out, out + form.rowBytes(width), uint8_t{0});
    for (int32_t x = 0; x < width; ++x) putValue(out, x, depth, form.valueOfIndex[indexAt(row, x, bits)]);
    return;
  }
  if (form.colourType == PNG_RGB && bits == 24) {
    for (int32_t x = 0; x < width; ++x, row += 3, out += 3) {
      out[0] = row[2];
      out[1] = row[1];
      out[2] = row[0];
    }
    return;
  }
  if ((form.colourType == PNG_RGB || form.colourType == PNG_RGBA) && bits == 32) {
    const bool alpha = form.colourType == PNG_RGBA;
    for (int32_t x = 0; x < width; ++x, row += 4) {
      *out++ = row[2];
      *out++ = row[1];
      *out++ = row[0];
      // An RGB form means the survey found no translucent pixel, so the fourth byte can be
      // dropped.
      if (alpha) *out++ = row[3];
    }
    return;
  }
  if (form.colourType == PNG_RGB || form.colourType == PNG_RGBA) {
    const bool alpha = form.colourType == PNG_RGBA;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t colour = colourAt(row, x, bits, source.lookup);
      *out++ = static_cast<uint8_t>(colour >> 16);
      *out++ = static_cast<uint8_t>(colour >> 8);
      *out++ = static_cast<uint8_t>(colour);
      if (alpha) *out++ = static_cast<uint8_t>(colour >> 24);
    }
    return;
  }
  if (form.colourType == PNG_GREY && depth == 8) {
    for (int32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(colourAt(row, x, bits, source.lookup));
    return;
  }
  if (depth < 8) std::fill(out, out + form.rowBytes(width), uint8_t{0});
  // Pixel 0 is read before the loop, so the width must be at least 1.
  uint32_t last = colourAt(row, 0, bits, source.lookup);
  uint32_t lastValue = 0;
  bool haveLast = false;
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t colour = colourAt(row, x, bits, source.lookup);
    // A run of one colour reuses its value and saves the palette search; haveLast makes the first
    // pixel compute one.
    if (!haveLast || colour != last) {
      lastValue = form.colourType == PNG_GREY
                      ? (colour & 0xFF) / form.greyStep
                      : static_cast<uint32_t>(std::max(form.paletteIndexOf(colour), 0));
      last = colour;
      haveLast = true;
    }
    putValue(out, x, depth, lastValue);
  }
}

}  // namespace standin::detail
