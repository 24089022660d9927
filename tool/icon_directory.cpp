/*
 * Reads an icon or cursor directory from an open input into a listing, and turns that listing's
 * type and count into a format and a page number. The six-byte head is judged first, so a file of
 * another kind is answered NotDirectory with no error text.
 */
#include "icon_directory.h"

#include <algorithm>

#include "icon_layout.h"
#include "input_file.h"
#include "interface/formats.h"
#include "little_endian.h"

DirectoryRead readIconDirectory(const InputFile& input, IconDirectoryListing& listing, std::string& error) {
  listing = IconDirectoryListing{};
  listing.fileSize = input.size();
  uint8_t head[ICON_DIRECTORY_BYTES];
  if (!input.readExactly(0, head, sizeof head)) return DirectoryRead::NotDirectory;
  const uint16_t type = loadU16(head + ICON_DIRECTORY_TYPE_AT);
  const uint16_t count = loadU16(head + ICON_DIRECTORY_COUNT_AT);
  if (loadU16(head) != 0 || (type != ICON_TYPE_ICON && type != ICON_TYPE_CURSOR) || count == 0) {
    return DirectoryRead::NotDirectory;
  }
  // Three entries, for example, end at 6 + 16 * 3 = 54. Comparing this with the file size first
  // means the entry buffer is allocated only for a directory the file can hold.
  const uint64_t directoryEnd = ICON_DIRECTORY_BYTES + uint64_t{ICON_ENTRY_BYTES} * count;
  if (directoryEnd > listing.fileSize) {
    error = input.path() + ": its directory of " + std::to_string(count) +
            " entries runs past the end of the file (" + std::to_string(listing.fileSize) + " bytes)";
    return DirectoryRead::Damaged;
  }
  std::vector<uint8_t> entries(static_cast<size_t>(directoryEnd - ICON_DIRECTORY_BYTES));
  if (!input.readExactly(ICON_DIRECTORY_BYTES, entries.data(), entries.size())) {
    error = input.path() + ": its directory can't be read";
    return DirectoryRead::Damaged;
  }
  listing.type = type;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = entries.data() + ICON_ENTRY_BYTES * i;
    listing.entries.push_back(
        {entry[0], entry[1], loadU32(entry + ICON_ENTRY_SIZE_AT), loadU32(entry + ICON_ENTRY_OFFSET_AT)});
  }
  return DirectoryRead::Read;
}

int32_t formatOfDirectory(const IconDirectoryListing& listing) {
  return listing.type == ICON_TYPE_CURSOR ? FORMAT_CURSOR : FORMAT_ICON;
}

int32_t clampedPage(int32_t page, size_t count) {
  // The count is capped before the cast so it cannot turn negative, and the upper bound is at
  // least 1 because std::clamp needs ordered bounds. Of 4 pages, 9 gives 4 and -1 gives 1; a count
  // of 0 gives 1.
  const auto last = static_cast<int32_t>(std::min<size_t>(count, INT32_MAX));
  return std::clamp(page, 1, std::max(last, 1));
}
