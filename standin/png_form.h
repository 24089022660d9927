// How a picture is stored as PNG: the survey of its pixels, the colour type
// and bit depth that hold them exactly in the fewest bits, and the packing of
// a source row (a bitmap row of 1 to 32 bits) into a row of that form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin::detail {

// Source rows as the kernel stores them: 1, 2, 4 or 8-bit indexes into
// `lookup` (blue-green-red-alpha words), 16-bit 5-5-5, 24-bit blue-green-red,
// or 32-bit blue-green-red-alpha.
struct PngSource {
  int32_t width = 0;
  int32_t bitsPerPixel = 0;
  uint32_t lookup[256] = {};
};

// What the pixels seen so far need: their distinct colours (alpha included)
// while there are at most 256, whether all are grey and whether all are opaque.
struct PngForm;
class PngSurvey;
PngForm choosePngForm(const PngSurvey& survey, const PngSource& source);

class PngSurvey {
 public:
  explicit PngSurvey(const PngSource& source);
  void addRow(const uint8_t* row);
  // True when more rows can no longer change the form.
  bool settled() const;
  bool fewColours() const { return !manyColours_; }
  bool allGrey() const { return allGrey_; }
  bool allOpaque() const { return allOpaque_; }
  const std::vector<uint32_t>& colours() const { return colours_; }
  bool usedIndex(uint32_t index) const { return usedIndex_[index]; }

 private:
  friend PngForm choosePngForm(const PngSurvey& survey, const PngSource& source);
  void addColour(uint32_t bgra);
  const PngSource& source_;
  bool usedIndex_[256] = {};
  std::vector<uint32_t> slotKeys_;  // open addressing over the colours seen
  std::vector<uint8_t> slotUsed_;
  std::vector<uint32_t> colours_;
  bool manyColours_ = false;
  bool allGrey_ = true;
  bool allOpaque_ = true;
  uint32_t last_ = 0;
  bool haveLast_ = false;
};

enum PngColourType : uint8_t { PNG_GREY = 0, PNG_RGB = 2, PNG_PALETTE = 3, PNG_RGBA = 6 };

// The form chosen for a surveyed picture, with what packing needs.
struct PngForm {
  PngColourType colourType = PNG_RGB;
  int32_t bitDepth = 8;
  std::vector<uint32_t> palette;  // PNG_PALETTE: blue-green-red-alpha entries, the translucent ones first
  // For indexed sources: the palette index or grey level of each source index.
  uint8_t valueOfIndex[256] = {};
  // For deeper sources and PNG_PALETTE: colour -> palette index, open addressing.
  std::vector<uint32_t> keys;
  std::vector<int16_t> indexes;  // -1: an empty slot
  uint8_t greyShift = 0;         // PNG_GREY below 8 bits: level = grey / (255 / (2^depth - 1))
  uint8_t greyStep = 1;

  size_t rowBytes(int32_t width) const;  // packed bytes of one row
  size_t pixelBytes() const;             // distance to the same channel of the pixel to the left
  bool filtered() const { return bitDepth == 8 && colourType != PNG_PALETTE; }
  int32_t paletteIndexOf(uint32_t bgra) const;
};

// The smallest exact form: a palette or grey levels when the colours allow,
// else RGB, or RGBA when any pixel is translucent.
PngForm choosePngForm(const PngSurvey& survey, const PngSource& source);

// Packs one source row into `out` (form.rowBytes(source.width) bytes).
void packPngRow(const PngForm& form, const PngSource& source, const uint8_t* row, uint8_t* out);

}  // namespace standin::detail
