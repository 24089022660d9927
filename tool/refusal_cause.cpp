#include "refusal_cause.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "icon_directory.h"
#include "input_file.h"
#include "interface/formats.h"
#include "interface/result_codes.h"
#include "little_endian.h"
#include "png_pages.h"
#include "result_text.h"
#include "standin/file_names.h"

namespace {

// The loader's rules that the tool reads a refused file by. The tool may not
// include the filter's detect/ or load/, so it keeps its own copy of these;
// the colour mask sets the loader takes come from interface/formats.h.
constexpr uint32_t FILE_HEADER_BYTES = 14;
constexpr uint32_t ARRAY_HEADER_BYTES = 14;
constexpr uint32_t CORE_HEADER_BYTES = 12;
constexpr uint32_t WINDOWS_HEADER_BYTES = 40;
constexpr uint32_t MASK_BYTES = 12;
constexpr uint32_t COMPRESSION_NONE = 0;
constexpr uint32_t COMPRESSION_BITFIELDS = 3;  // in OS/2 files, 1-D Huffman coding
constexpr uint32_t OS2_COMPRESSION_RLE24 = 4;  // OS/2's 24-bit run-length coding
// Windows headers that hold the colour masks as fields of their own, at byte 40.
constexpr uint32_t HEADERS_WITH_MASK_FIELDS[] = {52, 56, 108, 124};
// The depths at which every compression but 0 and 3 is run-length (the depth picks RLE4 or RLE8).
constexpr int32_t RUN_LENGTH_DEPTHS[] = {4, 8};
// Colour masks (compression 3) are read at the depths above this one.
constexpr int32_t MASKS_ABOVE_BITS = 8;

template <typename Value, size_t Count>
bool listed(const Value (&table)[Count], Value value) {
  return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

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
    uint8_t bytes[2];
    if (!read(offset, bytes, sizeof bytes)) return false;
    value = loadU16(bytes);
    return true;
  }
  bool u32(uint64_t offset, uint32_t& value) {
    uint8_t bytes[4];
    if (!read(offset, bytes, sizeof bytes)) return false;
    value = loadU32(bytes);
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

// A stored row: whole 32-bit words, counted in 64 bits for any width and depth a header states.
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

// The entries of an icon image's colour table: colorsUsed when it names 1 to
// 2^bits of them, else 2^bits; none above 8 bits.
uint32_t iconColourTable(const SeenHeader& header) {
  if (header.bits > 8) return 0;
  const uint32_t full = 1u << header.bits;
  return header.colorsUsed != 0 && header.colorsUsed <= full ? header.colorsUsed : full;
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
    header.dataOffset =
        uint64_t{entry.imageOffset} + WINDOWS_HEADER_BYTES + 4 * uint64_t{iconColourTable(header)};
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

// The loader reads the header's colour masks.
bool readsMasks(uint32_t compression, int32_t bits) {
  return compression == COMPRESSION_BITFIELDS && bits > MASKS_ABOVE_BITS;
}

// Whether the loader decodes the compression at the depth by what it says.
bool decoded(uint32_t compression, int32_t bits) {
  if (compression == COMPRESSION_NONE) return true;
  if (listed(RUN_LENGTH_DEPTHS, bits)) return compression != COMPRESSION_BITFIELDS;
  return readsMasks(compression, bits);
}

std::string compressionCause(const SeenHeader& header) {
  std::string cause = "compression " + std::to_string(header.compression);
  if (header.compression > 9) cause += " (" + hex(header.compression) + ")";
  cause += " at " + depthText(header.bits) + ", which the filter does not decode";
  if (header.compression == COMPRESSION_BITFIELDS) cause += " (in OS/2 files 3 is 1-D Huffman coding)";
  if (header.compression == OS2_COMPRESSION_RLE24 && header.bits == 24)
    cause += " (in OS/2 files 4 is 24-bit run-length coding)";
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

// The masks are fields of some Windows headers; any other header is followed by them.
uint64_t masksAt(const SeenHeader& header) {
  const bool inHeader = listed(HEADERS_WITH_MASK_FIELDS, header.size);
  return header.at + (inHeader ? WINDOWS_HEADER_BYTES : header.size);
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
    if (readsMasks(header.compression, header.bits)) return maskCause(file, header);
  }
  if (code == FLT_E_READ) {
    if (readsMasks(header.compression, header.bits)) {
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
