/*
 * Checks the fixed start of a PNG, its signature and header chunk, and extracts the picture's size
 * and pixel format. The tests run from the outer layout inwards, and the first that fails sets the
 * error text and ends the reading. No pixel data is decoded.
 */
#include "png_header.h"

#include <cstring>

namespace standin {
namespace {

constexpr uint8_t PNG_SIGNATURE[PNG_SIGNATURE_BYTES] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Two 4-byte sizes and five 1-byte fields.
constexpr uint32_t IHDR_DATA_BYTES = 13;
// Sizes up to this limit also fit a signed 32-bit integer.
constexpr uint32_t PNG_MAX_DIMENSION = 0x7FFFFFFF;
constexpr uint8_t INTERLACE_ADAM7 = 1;

// PNG's integers are big-endian.
uint32_t bigU32(const uint8_t* bytes) {
  // Each byte is widened before its shift, so a top byte of 0x80 or more cannot overflow int. The
  // bytes 00 00 01 2C give 300.
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

// Channels of a colour type with the bit depths it allows; 0 for a combination PNG does not have.
int32_t channelsOf(uint8_t colourType, uint8_t bitDepth) {
  const bool eightOrSixteen = bitDepth == 8 || bitDepth == 16;
  switch (colourType) {
    case 0: return (bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || eightOrSixteen) ? 1 : 0;
    case 2: return eightOrSixteen ? 3 : 0;
    // Palette indexes stop at 8 bits, since a palette has at most 256 entries.
    case 3: return (bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8) ? 1 : 0;
    case 4: return eightOrSixteen ? 2 : 0;
    case 6: return eightOrSixteen ? 4 : 0;
    default: return 0;
  }
}

}  // namespace

bool startsWithPngSignature(std::span<const uint8_t> bytes) {
  return bytes.size() >= PNG_SIGNATURE_BYTES &&
         std::memcmp(bytes.data(), PNG_SIGNATURE, PNG_SIGNATURE_BYTES) == 0;
}

bool readPngHeader(std::span<const uint8_t> bytes, PngHeader& header, std::string& error) {
  if (!startsWithPngSignature(bytes)) {
    error = "no PNG signature";
    return false;
  }
  // The reads below go up to byte 8 + 8 + 12 = 28 of the input and rely on this check.
  if (bytes.size() < PNG_HEADER_BYTES) {
    error = "the PNG ends within its header (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  const uint8_t* chunk = bytes.data() + PNG_SIGNATURE_BYTES;
  // PNG puts IHDR first; a chunk before it (even an ancillary one) makes no PNG.
  if (bigU32(chunk) != IHDR_DATA_BYTES || std::memcmp(chunk + 4, "IHDR", 4) != 0) {
    error = "the PNG does not start with a header chunk (IHDR) of 13 bytes";
    return false;
  }
  const uint8_t* data = chunk + 8;
  // The fields are stored before they are checked, so after a failure the header may hold refused
  // values.
  header.width = bigU32(data);
  header.height = bigU32(data + 4);
  header.bitDepth = data[8];
  header.colourType = data[9];
  header.interlace = data[12];
  if (header.width == 0 || header.height == 0 || header.width > PNG_MAX_DIMENSION ||
      header.height > PNG_MAX_DIMENSION) {
    error = "the PNG states a size of " + std::to_string(header.width) + " x " +
            std::to_string(header.height) + " pixels";
    return false;
  }
  const int32_t channels = channelsOf(header.colourType, header.bitDepth);
  if (channels == 0) {
    error = "the PNG states colour type " + std::to_string(header.colourType) + " with " +
            std::to_string(header.bitDepth) + " bits, which PNG does not have";
    return false;
  }
  // Compression and filter method 0 are the only ones PNG defines.
  if (data[10] != 0 || data[11] != 0 || header.interlace > INTERLACE_ADAM7) {
    error = "the PNG states compression method " + std::to_string(data[10]) + ", filter method " +
            std::to_string(data[11]) + " and interlace method " + std::to_string(header.interlace) +
            ", which PNG does not define";
    return false;
  }
  // 16-bit RGBA gives 4 x 16 = 64; a palette picture counts the bits of its index, not of its
  // colours.
  header.bitsPerPixel = channels * header.bitDepth;
  return true;
}

}  // namespace standin
