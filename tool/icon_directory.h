// The tool's own reading of an icon or cursor file's directory and of the
// images it stores as PNG (as most icons made since 2007 store their largest
// image), which the filter does not decode: where each image lies, every
// offset and size checked against the file, and the size and depth a PNG
// image's header states.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "standin/png_header.h"

class InputFile;

struct IconEntry {
  uint8_t width = 0;   // 0 stands for 256
  uint8_t height = 0;  // 0 stands for 256
  uint32_t imageSize = 0;
  uint32_t imageOffset = 0;
};

struct IconDirectoryListing {
  uint16_t type = 0;  // 1 icon, 2 cursor
  std::vector<IconEntry> entries;
  uint64_t fileSize = 0;
};

enum class DirectoryRead {
  Read,          // an icon or cursor directory whose entries all lie inside the file
  NotDirectory,  // the file does not start with an icon or cursor directory
  Damaged,       // a directory whose entries run past the end of the file, or a read error
};

// Reads the directory of `input` as the filter recognises one (reserved 0, type 1 or 2, a count from 1).
DirectoryRead readIconDirectory(const InputFile& input, IconDirectoryListing& listing, std::string& error);

// The page fltInfo describes for a page asked for: above the count the last, below 1 the first.
int32_t clampedPage(int32_t page, size_t count);

// A PNG image's header (signature, then IHDR first) is read by the one rule of standin/png_header.h.
using standin::PngHeader;
using standin::startsWithPngSignature;

// How a page of a directory stores its image.
enum class PageStorage {
  Bitmap,   // anything but PNG: the filter's business
  Png,      // a PNG image whose bytes lie inside the file and whose header is well formed
  Damaged,  // a PNG image that runs past the end of the file, or whose header is broken
};

// The first bytes of page `page` (1 to the count): enough to tell PNG and read its header.
PageStorage inspectPage(const InputFile& input, const IconDirectoryListing& listing, int32_t page,
                        PngHeader& header, std::string& error);

// The whole stored image of page `page` (1 to the count), its size checked against the file.
bool readPageBytes(const InputFile& input, const IconDirectoryListing& listing, int32_t page,
                   std::vector<uint8_t>& bytes, std::string& error);
