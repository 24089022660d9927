// The tool's own reading of an icon or cursor file's directory: its type and
// where each image lies, every offset and size checked against the file. The
// images stored as PNG are read by png_pages.*.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// FORMAT_CURSOR for a cursor's directory, FORMAT_ICON for an icon's.
int32_t formatOfDirectory(const IconDirectoryListing& listing);

// The page fltInfo describes for a page asked for: above the count the last, below 1 the first.
int32_t clampedPage(int32_t page, size_t count);
