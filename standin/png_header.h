// How every PNG file starts: the 8-byte signature, then the header chunk
// (IHDR) first, 13 bytes long, with fields PNG allows. One rule for the hosts'
// PNG reader (which refuses any other start before libpng sees the file) and
// for the tool's reading of the PNG images an icon stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "../kernel/services.h"

namespace standin {

inline constexpr size_t PNG_SIGNATURE_BYTES = 8;
// Signature, then the IHDR chunk: length, type, 13 bytes of data, CRC.
inline constexpr size_t PNG_HEADER_BYTES = PNG_SIGNATURE_BYTES + 4 + 4 + 13 + 4;

// What a PNG's header chunk states.
struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bitDepth = 0;
  uint8_t colourType = 0;
  uint8_t interlace = 0;     // 0 none, 1 Adam7
  int32_t bitsPerPixel = 0;  // bit depth times the channels of the colour type
};

// True when `bytes` start with the PNG signature.
DIBKRN_API bool startsWithPngSignature(std::span<const uint8_t> bytes);

// The signature, then an IHDR chunk of 13 bytes as the first chunk, with a size
// of 1 to 2^31 - 1 pixels each way, a colour type and bit depth PNG has, and
// compression, filter and interlace methods it defines; false with the reason otherwise.
DIBKRN_API bool readPngHeader(std::span<const uint8_t> bytes, PngHeader& header, std::string& error);

}  // namespace standin
