// Builders of icon and cursor files for test fixtures: the 6-byte directory,
// 16-byte entries and the images they point to. Entry sizes and offsets follow
// from the images unless a test overrides them to build a broken file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bmp_builder.h"
#include "byte_builder.h"

namespace icon {

inline constexpr uint16_t TYPE_ICON = 1;
inline constexpr uint16_t TYPE_CURSOR = 2;
inline constexpr uint32_t DIRECTORY_BYTES = 6;
inline constexpr uint32_t ENTRY_BYTES = 16;

// The fields of one directory entry; imageSize and imageOffset are computed
// from the images when left empty.
struct Entry {
  uint8_t width = 0;
  uint8_t height = 0;
  uint8_t colorCount = 0;
  uint8_t reserved = 0;
  uint16_t planesOrHotspotX = 1;
  uint16_t bitCountOrHotspotY = 0;
  std::optional<uint32_t> imageSize;
  std::optional<uint32_t> imageOffset;
};

// The pieces of an icon image: a 40-byte info header whose height is twice
// the image height, the colour table, the colour rows and the 1-bit mask rows.
struct Image {
  int32_t width = 16;
  int32_t height = 16;  // image height; the header states twice this
  uint16_t bitCount = 4;
  uint32_t compression = 0;
  int32_t xPixelsPerMetre = 0;
  int32_t yPixelsPerMetre = 0;
  std::optional<uint32_t> headerSize;            // 40 unless a test wants another
  std::optional<int32_t> headerHeight;           // 2 x height unless overridden
  std::optional<std::vector<uint32_t>> palette;  // 0xRRGGBB; a grey ramp for 1 to 8 bits when empty
  std::optional<std::vector<uint8_t>> pixels;    // colour rows; zeros when empty
  std::optional<std::vector<uint8_t>> mask;      // mask rows; zeros (opaque) when empty
};

inline std::vector<uint8_t> imageBytes(const Image& image) {
  ByteBuilder out;
  bmp::InfoHeader header;
  header.size = image.headerSize.value_or(40);
  header.width = image.width;
  header.height = image.headerHeight.value_or(image.height * 2);
  header.bitCount = image.bitCount;
  header.compression = image.compression;
  header.xPixelsPerMetre = image.xPixelsPerMetre;
  header.yPixelsPerMetre = image.yPixelsPerMetre;
  bmp::appendInfoHeader(out, header);
  bmp::appendPalette(out, image.palette.value_or(bmp::greyPalette(image.bitCount)));
  const uint32_t rows = static_cast<uint32_t>(image.height < 0 ? -image.height : image.height);
  const uint32_t width = static_cast<uint32_t>(image.width < 0 ? -image.width : image.width);
  if (image.pixels) {
    out.bytes(*image.pixels);
  } else {
    out.fill(static_cast<size_t>(bmp::rowBytes(image.bitCount, width)) * rows);
  }
  if (image.mask) {
    out.bytes(*image.mask);
  } else {
    out.fill(static_cast<size_t>(bmp::rowBytes(1, width)) * rows);
  }
  return out.data();
}

// A directory entry that matches an image (size fields as the format's writers set them).
inline Entry entryFor(const Image& image) {
  Entry entry;
  entry.width = static_cast<uint8_t>(image.width);
  entry.height = static_cast<uint8_t>(image.height);
  entry.colorCount = image.bitCount < 8 ? static_cast<uint8_t>(1u << image.bitCount) : 0;
  entry.bitCountOrHotspotY = image.bitCount;
  return entry;
}

// A whole icon or cursor file: directory, entries, then each image in order.
class FileBuilder {
 public:
  explicit FileBuilder(uint16_t type = TYPE_ICON) : type_(type) {}
  FileBuilder& type(uint16_t value) {
    type_ = value;
    return *this;
  }
  FileBuilder& reserved(uint16_t value) {
    reserved_ = value;
    return *this;
  }
  // States a count other than the number of images added.
  FileBuilder& count(uint16_t value) {
    count_ = value;
    return *this;
  }
  FileBuilder& add(const Image& image) { return addRaw(imageBytes(image), entryFor(image)); }
  FileBuilder& add(const Image& image, const Entry& entry) { return addRaw(imageBytes(image), entry); }
  // Any bytes as an image, for truncated or foreign image data.
  FileBuilder& addRaw(const std::vector<uint8_t>& bytes, const Entry& entry = {}) {
    images_.push_back(bytes);
    entries_.push_back(entry);
    return *this;
  }
  Entry& entry(size_t index) { return entries_.at(index); }

  std::vector<uint8_t> build() const {
    ByteBuilder out;
    const uint16_t stated = count_.value_or(static_cast<uint16_t>(images_.size()));
    out.u16(reserved_).u16(type_).u16(stated);
    uint32_t offset = DIRECTORY_BYTES + ENTRY_BYTES * static_cast<uint32_t>(images_.size());
    for (size_t i = 0; i < images_.size(); ++i) {
      const Entry& e = entries_[i];
      out.u8(e.width)
          .u8(e.height)
          .u8(e.colorCount)
          .u8(e.reserved)
          .u16(e.planesOrHotspotX)
          .u16(e.bitCountOrHotspotY)
          .u32(e.imageSize.value_or(static_cast<uint32_t>(images_[i].size())))
          .u32(e.imageOffset.value_or(offset));
      offset += static_cast<uint32_t>(images_[i].size());
    }
    for (const std::vector<uint8_t>& image : images_) out.bytes(image);
    return out.data();
  }

 private:
  uint16_t type_;
  uint16_t reserved_ = 0;
  std::optional<uint16_t> count_;
  std::vector<std::vector<uint8_t>> images_;
  std::vector<Entry> entries_;
};

}  // namespace icon
