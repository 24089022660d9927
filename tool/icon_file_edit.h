// Edits of an icon or cursor file's bytes that the tool makes itself, for the
// images the filter does not write (PNG images), by the filter's own page
// rules and layout. An inserted image opens a 16-byte entry in the directory
// (every image offset grows by 16) and goes to the end of the file; a replaced
// page's entry points to the new image at the end, and the old image's bytes
// stay in the file, unreferenced. Every offset and size is checked first: a
// refused edit leaves the bytes as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "icon_layout.h"

enum class PageEdit { Insert, Replace };

// The two words at bytes 4 and 6 of an entry: planes and bits per pixel of an
// icon's image, the hot spot of a cursor's.
struct EntryWords {
  uint16_t first = 0;
  uint16_t second = 0;
};

// Stores `image` (width x height, 1 to 256 each) as page `page` of `file`:
// Insert before that page (-1 or above the count: after the last; 0: first),
// Replace that page (-1 or above the count: the last; 0: the first). An empty
// `file` becomes a new file of `newFileType` (ICON_TYPE_ICON or _CURSOR).
// `slot` gets the page the image became. False with `error` when the file's
// directory can't be trusted, the page is out of range, the directory is full
// or the file would pass the 2 GiB that 32-bit positions reach.
bool storeImageInIcon(std::vector<uint8_t>& file, uint16_t newFileType, PageEdit edit, int32_t page,
                      int32_t width, int32_t height, const std::vector<uint8_t>& image, EntryWords words,
                      int32_t& slot, std::string& error);

// Sets the two words of page `page`'s entry (1 to the count).
bool setEntryWords(std::vector<uint8_t>& file, int32_t page, EntryWords words, std::string& error);

// The directory's count and type, checked as storeImageInIcon checks them.
bool readIconHead(const std::vector<uint8_t>& file, uint16_t& type, uint16_t& count, std::string& error);
