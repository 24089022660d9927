#include "refusal_cause.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "icon_directory.h"
#include "input_file.h"
#include "interface/formats.h"
#include "interface/result_codes.h"
#include "result_text.h"
#include "standin/file_names.h"

namespace {

constexpr uint32_t FILE_HEADER_BYTES = 14;
constexpr uint32_t ARRAY_HEADER_BYTES = 14;
constexpr uint32_t CORE_HEADER_BYTES = 12;
constexpr uint32_t WINDOWS_HEADER_BYTES = 40;
constexpr uint32_t MASK_BYTES = 12;
constexpr uint32_t COMPRESSION_BITFIELDS = 3;

// The image header the filter reads for a load: where it starts and what it states.
struct SeenHeader {
  uint64_t at = 0;  // offset of the info header
  uint32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;  // rows; an icon's header counts the mask rows too, halved here
  int32_t bits = 0;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  uint64_t dataOffset = 0;  // first pixel byte
  bool icon = false;
};

class FileBytes {
 public:
  explicit FileBytes(const std::string& path) : in_(standin::systemPathFromUtf8(path), std::ios::binary) {
    std::error_code failed;
    size_ = std::filesystem::file_size(standin::systemPathFromUtf8(path), failed);
    if (failed) size_ = 0;
  }
  uint64_t size() const { return size_; }
  bool read(uint64_t offset, uint8_t* into, size_t count) {
    if (!in_ || offset > size_ || count > size_ - offset) return false;
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
    return static_cast<size_t>(in_.gcount()) == count;
  }
  bool u16(uint64_t offset, uint16_t& value) {
    uint8_t b[2];
    if (!read(offset, b, 2)) return false;
    value = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
  }
  bool u32(uint64_t offset, uint32_t& value) {
    uint8_t b[4];
    if (!read(offset, b, 4)) return false;
    value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    return true;
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

std::string depthText(int32_t bits) {
  return std::to_string(bits) + (bits == 1 ? " bit per pixel" : " bits per pixel");
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

uint64_t rowBytes(int32_t bits, int32_t width) {
  return ((static_cast<uint64_t>(bits) * static_cast<uint64_t>(width) + 31) / 32) * 4;
}

// The fields of the info header at `at`, as far as its stated size reaches.
bool readInfoHeader(FileBytes& file, uint64_t at, SeenHeader& header) {
  header.at = at;
  if (!file.u32(at, header.size)) return false;
  uint16_t word = 0;
  if (header.size == CORE_HEADER_BYTES) {
    uint16_t width = 0;
    uint16_t height = 0;
    if (!file.u16(at + 4, width) || !file.u16(at + 6, height) || !file.u16(at + 10, word)) return false;
    header.width = width;
    header.height = height;
    header.bits = word;
    return true;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  if (header.size < 16 || !file.u32(at + 4, width) || !file.u32(at + 8, height) || !file.u16(at + 14, word)) {
    return false;
  }
  header.width = static_cast<int32_t>(width);
  header.height = static_cast<int32_t>(height);
  header.bits = word;
  if (header.size >= 20 && !file.u32(at + 16, header.compression)) return false;
  if (header.size == WINDOWS_HEADER_BYTES) file.u32(at + 32, header.colorsUsed);
  return true;
}

// The header of the image a load reads: the plain file's, the array's first or the page's.
bool findHeader(FileBytes& file, const std::string& path, int32_t page, SeenHeader& header,
                std::string& png) {
  uint16_t signature = 0;
  if (!file.u16(0, signature)) return false;
  if (signature == 0) {
    const InputFile input = InputFile::open(path);
    IconDirectoryListing listing;
    std::string error;
    if (!input.isOpen() || readIconDirectory(input, listing, error) != DirectoryRead::Read) return false;
    const int32_t chosen = clampedPage(page, listing.entries.size());
    PngHeader stated;
    if (inspectPage(input, listing, chosen, stated, error) == PageStorage::Png) {
      png = "page " + std::to_string(chosen) + " is stored as a PNG image (" + std::to_string(stated.width) +
            " x " + std::to_string(stated.height) + ", " + std::to_string(stated.bitsPerPixel) +
            " bits per pixel), which the filter does not decode";
      return false;
    }
    const IconEntry& entry = listing.entries.at(static_cast<size_t>(chosen - 1));
    if (!readInfoHeader(file, entry.imageOffset, header) || header.size != WINDOWS_HEADER_BYTES) return false;
    header.icon = true;
    header.height /= 2;
    const uint32_t entries =
        header.bits <= 8
            ? (header.colorsUsed != 0 && header.colorsUsed <= (1u << header.bits) ? header.colorsUsed
                                                                                  : 1u << header.bits)
            : 0;
    header.dataOffset = uint64_t{entry.imageOffset} + WINDOWS_HEADER_BYTES + 4 * uint64_t{entries};
    return true;
  }
  uint64_t fileHeader = 0;
  if (signature == 0x4142) {  // "BA": the first image's file header follows the array header
    fileHeader = ARRAY_HEADER_BYTES;
  } else if (signature != 0x4D42) {
    return false;
  }
  uint32_t dataOffset = 0;
  if (!file.u32(fileHeader + 10, dataOffset)) return false;
  header.dataOffset = dataOffset;
  return readInfoHeader(file, fileHeader + FILE_HEADER_BYTES, header);
}

// Whether the loader decodes the compression at the depth by what it says.
bool decoded(uint32_t compression, int32_t bits) {
  if (compression == 0) return true;
  if (bits == 4 || bits == 8) return compression != COMPRESSION_BITFIELDS;
  return compression == COMPRESSION_BITFIELDS && bits > 8;
}

std::string compressionCause(const SeenHeader& header) {
  std::string cause = "compression " + std::to_string(header.compression);
  if (header.compression > 9) cause += " (" + hex(header.compression) + ")";
  cause += " at " + depthText(header.bits) + ", which the filter does not decode";
  if (header.compression == COMPRESSION_BITFIELDS) cause += " (in OS/2 files 3 is 1-D Huffman coding)";
  if (header.compression == 4 && header.bits == 24) cause += " (in OS/2 files 4 is 24-bit run-length coding)";
  return cause +
         "; it decodes uncompressed rows, run-length rows (1 and 2) at 4 and 8 bits and colour masks (3) at "
         "16 "
         "and 32 bits";
}

std::string acceptedSets() {
  return "the filter takes " + hex(MASKS_555_RED) + ", " + hex(MASKS_555_GREEN) + ", " + hex(MASKS_555_BLUE) +
         " (5-5-5) or " + hex(MASKS_565_RED) + ", " + hex(MASKS_565_GREEN) + ", " + hex(MASKS_565_BLUE) +
         " (5-6-5) at 16 bits and " + hex(MASKS_888_RED) + ", " + hex(MASKS_888_GREEN) + ", " +
         hex(MASKS_888_BLUE) + " at 32 bits";
}

// Windows headers of these sizes hold the masks as fields of their own; others are followed by them.
uint64_t masksAt(const SeenHeader& header) {
  const uint32_t size = header.size;
  const bool inHeader = size == 52 || size == 56 || size == 108 || size == 124;
  return header.at + (inHeader ? WINDOWS_HEADER_BYTES : size);
}

std::string maskCause(FileBytes& file, const SeenHeader& header) {
  const uint64_t at = masksAt(header);
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
  if (!file.u32(at, red) || !file.u32(at + 4, green) || !file.u32(at + 8, blue)) {
    return "the colour masks are missing: the file ends at byte " + std::to_string(file.size()) +
           ", before the " + std::to_string(MASK_BYTES) + " bytes of masks at byte " + std::to_string(at);
  }
  const std::string found = "colour masks red " + hex(red) + ", green " + hex(green) + ", blue " + hex(blue) +
                            " at " + depthText(header.bits);
  if (header.bits == 24) return found + ", where the filter takes masks only at 16 and 32 bits";
  return found + ", not a set the filter accepts: " + acceptedSets();
}

std::string endedCause(const FileBytes& file, const SeenHeader& header) {
  const int32_t rows = header.height < 0 ? -header.height : header.height;
  if (header.width <= 0) return "";
  const uint64_t pixelEnd =
      header.dataOffset + rowBytes(header.bits, header.width) * static_cast<uint64_t>(rows);
  const uint64_t size = file.size();
  if (size < pixelEnd) {
    return "the file ends at byte " + std::to_string(size) + ", inside the pixel rows, which end at byte " +
           std::to_string(pixelEnd);
  }
  if (!header.icon) return "";
  const uint64_t maskEnd = pixelEnd + rowBytes(1, header.width) * static_cast<uint64_t>(rows);
  if (size < maskEnd) {
    return "the image's AND mask is missing: the file ends at byte " + std::to_string(size) +
           ", inside the mask rows (bytes " + std::to_string(pixelEnd) + " to " + std::to_string(maskEnd) +
           ")";
  }
  return "";
}

}  // namespace

std::string refusalCause(const std::string& path, int32_t page, int32_t code) {
  if (code == FLT_OK) return "";
  FileBytes file(path);
  SeenHeader header;
  std::string png;
  if (!findHeader(file, path, page, header, png)) return png;
  if (code == FLT_E_FORMAT) {
    if (!decoded(header.compression, header.bits)) return compressionCause(header);
    if (header.compression == COMPRESSION_BITFIELDS && header.bits > 8) return maskCause(file, header);
  }
  if (code == FLT_E_READ) {
    if (header.compression == COMPRESSION_BITFIELDS && header.bits > 8) {
      const std::string masks = maskCause(file, header);
      if (masks.rfind("the colour masks are missing", 0) == 0) return masks;
    }
    return endedCause(file, header);
  }
  return "";
}

std::string refusalAnswer(const char* entryPoint, int32_t code, const std::string& path, int32_t page) {
  const std::string cause = refusalCause(path, page, code);
  if (cause.empty()) return filterAnswer(entryPoint, code);
  return std::string(entryPoint) + " answered " + resultCodeText(code) + ": " + cause;
}
