// Builders of bitmap files for test fixtures: the file header, the bitmap
// array header, core, info and extended headers of any stated size, the
// colour table, the colour masks and the pixel bytes. Every field can be set,
// so malformed files are as easy to build as good ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "byte_builder.h"
#include "row_bytes.h"

namespace bmp {

inline constexpr uint16_t SIGNATURE_BM = 0x4D42;
inline constexpr uint16_t SIGNATURE_BA = 0x4142;
inline constexpr uint32_t FILE_HEADER_BYTES = 14;
inline constexpr uint32_t ARRAY_HEADER_BYTES = 14;

// Stored row size (testkit::rowBytes) in the builders' unsigned arithmetic.
inline uint32_t rowBytes(uint32_t bitsPerPixel, uint32_t width) {
  return static_cast<uint32_t>(testkit::rowBytes(bitsPerPixel, width));
}

// The fields of an info header. `size` is what the header states and how many
// bytes are written: 12 writes the core layout (u16 width, height, planes,
// bit count); any other size writes the 40-byte layout cut at `size`, and
// bytes past 40 come from `tail` (zero-filled to the size). A size below 4
// still writes the whole size field, so that it can be read back; a size
// above 4096 writes the 40-byte layout and the tail, no padding.
struct InfoHeader {
  uint32_t size = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t planes = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  int32_t xPixelsPerMetre = 0;
  int32_t yPixelsPerMetre = 0;
  uint32_t colorsUsed = 0;
  uint32_t colorsImportant = 0;
  std::vector<uint8_t> tail;  // bytes 40 and on of an extended header
};

inline void appendFileHeader(ByteBuilder& out, uint32_t fileSize, uint32_t dataOffset,
                             uint16_t signature = SIGNATURE_BM) {
  out.u16(signature).u32(fileSize).u16(0).u16(0).u32(dataOffset);
}

inline void appendArrayHeader(ByteBuilder& out, uint32_t headerSize = 40, uint32_t nextOffset = 0,
                              uint16_t displayWidth = 0, uint16_t displayHeight = 0) {
  out.u16(SIGNATURE_BA).u32(headerSize).u32(nextOffset).u16(displayWidth).u16(displayHeight);
}

inline void appendInfoHeader(ByteBuilder& out, const InfoHeader& h) {
  if (h.size == 12) {
    out.u32(12)
        .u16(static_cast<uint32_t>(h.width))
        .u16(static_cast<uint32_t>(h.height))
        .u16(h.planes)
        .u16(h.bitCount);
    return;
  }
  ByteBuilder full;
  full.u32(h.size)
      .i32(h.width)
      .i32(h.height)
      .u16(h.planes)
      .u16(h.bitCount)
      .u32(h.compression)
      .u32(h.imageSize)
      .i32(h.xPixelsPerMetre)
      .i32(h.yPixelsPerMetre)
      .u32(h.colorsUsed)
      .u32(h.colorsImportant)
      .bytes(h.tail);
  // An absurd stated size (above 4096) gets the 40-byte layout and the tail only.
  const size_t wanted = h.size < 4 ? 4 : (h.size > 4096 ? std::max<size_t>(full.size(), 40) : h.size);
  std::vector<uint8_t> bytes = full.data();
  bytes.resize(wanted, 0);
  out.bytes(bytes);
}

// Colour table entries given as 0xRRGGBB; 3-byte entries for a core header.
inline void appendPalette(ByteBuilder& out, const std::vector<uint32_t>& colours, bool coreEntries = false) {
  for (uint32_t rgb : colours) {
    out.u8(rgb).u8(rgb >> 8).u8(rgb >> 16);
    if (!coreEntries) out.u8(0);
  }
}

// A grey ramp of 2^bits entries for 1 to 8 bits, none above.
inline std::vector<uint32_t> greyPalette(uint32_t bitsPerPixel) {
  std::vector<uint32_t> colours;
  if (bitsPerPixel == 0 || bitsPerPixel > 8) return colours;
  const uint32_t count = 1u << bitsPerPixel;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t level = count == 1 ? 0 : i * 255 / (count - 1);
    colours.push_back(level * 0x010101u);
  }
  return colours;
}

inline void appendMasks(ByteBuilder& out, uint32_t red, uint32_t green, uint32_t blue) {
  out.u32(red).u32(green).u32(blue);
}

struct ColorMasks {
  uint32_t red;
  uint32_t green;
  uint32_t blue;
};

// A whole bitmap file: file header, info header, colour table, masks, pixel
// bytes. Sizes and the data offset follow from the parts unless overridden.
class FileBuilder {
 public:
  FileBuilder& header(const InfoHeader& h) {
    header_ = h;
    return *this;
  }
  InfoHeader& header() { return header_; }
  // The header's width, height (negative: top-down) and bits per pixel.
  FileBuilder& image(int32_t width, int32_t height, uint16_t bitCount) {
    header_.width = width;
    header_.height = height;
    header_.bitCount = bitCount;
    return *this;
  }
  FileBuilder& palette(const std::vector<uint32_t>& colours) {
    palette_ = colours;
    return *this;
  }
  FileBuilder& masks(uint32_t red, uint32_t green, uint32_t blue) {
    masks_ = ColorMasks{red, green, blue};
    return *this;
  }
  FileBuilder& pixels(const std::vector<uint8_t>& bytes) {
    pixels_ = bytes;
    return *this;
  }
  // Zero pixel bytes for every row of the header's width, height and depth.
  // Refuses (std::length_error) sizes beyond 64 MiB, which no fixture needs.
  FileBuilder& blankPixels() {
    const uint64_t rows = header_.height < 0 ? -static_cast<int64_t>(header_.height) : header_.height;
    const uint64_t width = header_.width < 0 ? -static_cast<int64_t>(header_.width) : header_.width;
    const uint64_t bytes =
        static_cast<uint64_t>(testkit::rowBytes(header_.bitCount, static_cast<int64_t>(width))) * rows;
    if (bytes > (64u << 20)) throw std::length_error("fixture pixels too large");
    pixels_.assign(static_cast<size_t>(bytes), 0);
    return *this;
  }
  FileBuilder& signature(uint16_t value) {
    signature_ = value;
    return *this;
  }
  FileBuilder& dataOffset(uint32_t value) {
    dataOffset_ = value;
    return *this;
  }
  FileBuilder& fileSize(uint32_t value) {
    fileSize_ = value;
    return *this;
  }
  // Wraps the bitmap as the first entry of an OS/2 bitmap array ("BA").
  FileBuilder& asArray(bool value = true) {
    asArray_ = value;
    return *this;
  }

  std::vector<uint8_t> build() const {
    ByteBuilder body;
    appendInfoHeader(body, header_);
    appendPalette(body, palette_, header_.size == 12);
    if (masks_) appendMasks(body, masks_->red, masks_->green, masks_->blue);
    const uint32_t prefix = FILE_HEADER_BYTES + (asArray_ ? ARRAY_HEADER_BYTES : 0);
    const uint32_t offset = dataOffset_.value_or(prefix + static_cast<uint32_t>(body.size()));
    const uint32_t total = prefix + static_cast<uint32_t>(body.size() + pixels_.size());
    ByteBuilder out;
    if (asArray_) appendArrayHeader(out, 40, 0);
    appendFileHeader(out, fileSize_.value_or(total), offset, signature_);
    out.bytes(body.data()).bytes(pixels_);
    return out.data();
  }

 private:
  InfoHeader header_;
  std::vector<uint32_t> palette_;
  std::optional<ColorMasks> masks_;
  std::vector<uint8_t> pixels_;
  uint16_t signature_ = SIGNATURE_BM;
  std::optional<uint32_t> dataOffset_;
  std::optional<uint32_t> fileSize_;
  bool asArray_ = false;
};

}  // namespace bmp
