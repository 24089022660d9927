// Finds the image a load decodes (the plain image, the first image of a
// bitmap array, or the chosen image of an icon or cursor file) and takes what
// the load needs from its headers.
#pragma once

#include <cstdint>

#include "../interface/records.h"

// Which info header the image has; it decides how the colour table is stored
// and which resolutions are taken.
enum class InfoHeaderKind : int32_t {
  Windows,   // 40 bytes; also every icon or cursor image
  Core,      // 12 bytes, OS/2 1.x
  Extended,  // any other size, OS/2 2.x
};

struct ImageHeader {
  uint16_t signature;  // first two bytes of the file; 0 for an icon or cursor file
  InfoHeaderKind kind;
  uint32_t headerSize;
  int32_t width;
  int32_t height;  // as stored: negative means top row first (icons: half the header's height)
  int32_t bitsPerPixel;
  uint32_t compression;
  uint32_t colorsUsed;  // Windows kind only
  int32_t xPixelsPerMetre;
  int32_t yPixelsPerMetre;
  uint32_t pixelDataOffset;
};

// Colour-table entries an image stores: the colours-used value when it is
// given and within 2^bits, else 2^bits; none above 8 bits per pixel.
uint32_t storedColorEntries(int32_t bitsPerPixel, uint32_t colorsUsed);

// Reads the signature, directory and headers from byte 0 of file and leaves
// the file right after the info header. Returns FLT_OK or a failure code.
int32_t readImageHeader(int32_t file, const FileOptions* options, ImageHeader* header);
