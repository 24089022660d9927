/*
 * Turns the comma-separated text of --raw into a RawLayout. Four leading parts are required, three
 * numbers and a format; the parts after them are options, taken in order. Parsing stops at the
 * first part it can't take and puts the message in `error`. `layout` may then be partly filled, so
 * it is of use only after true.
 */
#include "raw_description.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "arguments.h"
#include "interface/formats.h"
#include "standin/file_names.h"

namespace {

// An empty part between commas is kept, one after a last comma is not: "8,8,24,raw," gives four
// parts. A palette path with a comma in it would be cut here.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, ',')) parts.push_back(part);
  return parts;
}

bool parseRawFormat(const std::string& text, int32_t& format) {
  if (text == "raw")
    format = FORMAT_RAW;
  else if (text == "rle4")
    format = FORMAT_RAW_RLE4;
  else if (text == "rle8")
    format = FORMAT_RAW_RLE8;
  else if (text == "bitfields")
    format = FORMAT_RAW_BITFIELDS;
  else if (!parseInt32(text, format))
    return false;
  // This bounds a format given as a number: 160 parses, yet is refused.
  return format >= FORMAT_RAW && format <= FORMAT_RAW_BITFIELDS;
}

}  // namespace

bool parseRawLayout(const std::string& text, RawLayout& layout, std::string& error) {
  const std::vector<std::string> parts = splitList(text);
  if (parts.size() < 4 || !parseInt32(parts[0], layout.width) || !parseInt32(parts[1], layout.height) ||
      !parseInt32(parts[2], layout.bits)) {
    error = "--raw needs W,H,BITS,FORMAT as whole numbers, not '" + text + "'";
    return false;
  }
  if (!parseRawFormat(parts[3], layout.format)) {
    error = "--raw FORMAT is 156 to 159 (or raw, rle4, rle8, bitfields), not '" + parts[3] + "'";
    return false;
  }
  for (size_t i = 4; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.rfind("offset=", 0) == 0) {
      if (!parseUint32(part.substr(7), layout.offset)) {
        error = "--raw offset= needs a whole number of bytes, not '" + part.substr(7) + "'";
        return false;
      }
      // Kept apart from the value, so that offset=0 differs from no offset at all.
      layout.useOffset = true;
    } else if (part == "masks=555") {
      layout.flags |= RAW_HAS_MASKS;
      // Red, green, blue: bits 10 to 14, 5 to 9 and 0 to 4 of a 16-bit pixel.
      layout.masks[0] = 0x7C00;
      layout.masks[1] = 0x3E0;
      layout.masks[2] = 0x1F;
    } else if (part == "masks=565") {
      layout.flags |= RAW_HAS_MASKS;
      // Green has six bits here, 5 to 10, which moves red up to 11 to 15.
      layout.masks[0] = 0xF800;
      layout.masks[1] = 0x7E0;
      layout.masks[2] = 0x1F;
    } else if (part.rfind("palette=", 0) == 0) {
      const std::string path = part.substr(8);
      std::ifstream in(standin::systemPathFromUtf8(path), std::ios::binary);
      if (!in) {
        error = "--raw palette file '" + path + "' cannot be read";
        return false;
      }
      // The loop below takes whole entries: 10 bytes give two, and the last 2 bytes are dropped.
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Entries of 4 bytes (blue, green, red, reserved), at most 256.
      for (size_t at = 0; at + 4 <= bytes.size() && layout.palette.size() < 256; at += 4) {
        layout.palette.push_back(RgbQuad{static_cast<uint8_t>(bytes[at]), static_cast<uint8_t>(bytes[at + 1]),
                                         static_cast<uint8_t>(bytes[at + 2]),
                                         static_cast<uint8_t>(bytes[at + 3])});
      }
      layout.flags |= RAW_HAS_PALETTE;
    } else {
      error = "--raw does not know '" + part + "' (offset=N, masks=555|565, palette=FILE)";
      return false;
    }
  }
  return true;
}
