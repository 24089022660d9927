/*
 * Edits the directory and images of an icon or cursor file held wholly in memory. Both edits first
 * pass the bytes through readIconHead, which checks the head, the directory's extent and then each
 * image's place. storeImageInIcon then picks a slot, changes a copy and swaps it in as its last
 * step, while setEntryWords writes in place once its checks have passed.
 */
#include "icon_file_edit.h"

#include <cstddef>

#include "little_endian.h"

namespace {

constexpr int32_t PAGE_AFTER_LAST = -1;
constexpr uint32_t MAX_COUNT = 65535;
// The kernel's file positions are signed 32-bit.
constexpr uint64_t MAX_FILE_BYTES = 0x7FFFFFFF;
constexpr int32_t MAX_SIDE = 256;

// Pages count from 1, so page 1 lies at byte 6 and page 3 at 6 + 16 * 2 = 38. A page below 1 must
// not get here.
size_t entryAt(int32_t page) {
  return ICON_DIRECTORY_BYTES + ICON_ENTRY_BYTES * static_cast<size_t>(page - 1);
}

// Every entry inside the file, every image after the directory and inside the file.
bool checkImages(const std::vector<uint8_t>& file, uint16_t count, std::string& error) {
  // Sizes and offsets are widened to 64 bits, so the sum of two large 32-bit values cannot wrap
  // round and pass the check below.
  const uint64_t directoryEnd = ICON_DIRECTORY_BYTES + uint64_t{ICON_ENTRY_BYTES} * count;
  for (int32_t page = 1; page <= count; ++page) {
    const uint8_t* entry = file.data() + entryAt(page);
    const uint64_t size = loadU32(entry + ICON_ENTRY_SIZE_AT);
    const uint64_t offset = loadU32(entry + ICON_ENTRY_OFFSET_AT);
    if (offset < directoryEnd || offset + size > file.size()) {
      error = "page " + std::to_string(page) + ": its image of " + std::to_string(size) +
              " bytes at offset " + std::to_string(offset) +
              " does not lie between the directory and the end of the file (" + std::to_string(file.size()) +
              " bytes)";
      return false;
    }
  }
  return true;
}

// The page an edit takes, by the rules of the filter's own page edits.
bool chooseSlot(PageEdit edit, int32_t page, uint16_t count, int32_t& slot, std::string& error) {
  const int32_t images = count;
  if (page < PAGE_AFTER_LAST) {
    error = "no page " + std::to_string(page);
    return false;
  }
  // With 3 images, page -1 or 7 becomes slot 4 for an insert and slot 3 for a replacement; page 2
  // stays 2 in both.
  if (page == PAGE_AFTER_LAST || page > images) {
    slot = edit == PageEdit::Insert ? images + 1 : images;
  } else {
    slot = page == 0 ? 1 : page;
  }
  if (slot < 1) {
    error = "the file has no page to replace";
    return false;
  }
  // The count is a 16-bit word, so one more image would wrap it to 0. A replacement leaves the
  // count alone and is allowed in a full directory.
  if (edit == PageEdit::Insert && count == MAX_COUNT) {
    error = "the directory holds 65535 images, the most it can";
    return false;
  }
  return true;
}

}  // namespace

bool readIconHead(const std::vector<uint8_t>& file, uint16_t& type, uint16_t& count, std::string& error) {
  if (file.size() < ICON_DIRECTORY_BYTES) {
    error = "the file ends within its icon directory (" + std::to_string(file.size()) + " bytes)";
    return false;
  }
  type = loadU16(file.data() + ICON_DIRECTORY_TYPE_AT);
  count = loadU16(file.data() + ICON_DIRECTORY_COUNT_AT);
  if (loadU16(file.data()) != 0 || (type != ICON_TYPE_ICON && type != ICON_TYPE_CURSOR)) {
    error = "not an icon or cursor file";
    return false;
  }
  // This has to hold before checkImages runs, because that function reads every entry without
  // testing that the entry itself lies inside the file.
  if (ICON_DIRECTORY_BYTES + ICON_ENTRY_BYTES * size_t{count} > file.size()) {
    error = "its directory of " + std::to_string(count) + " entries runs past the end of the file (" +
            std::to_string(file.size()) + " bytes)";
    return false;
  }
  return checkImages(file, count, error);
}

bool storeImageInIcon(std::vector<uint8_t>& file, uint16_t newFileType, PageEdit edit, int32_t page,
                      int32_t width, int32_t height, const std::vector<uint8_t>& image, EntryWords words,
                      int32_t& slot, std::string& error) {
  if (width < 1 || width > MAX_SIDE || height < 1 || height > MAX_SIDE) {
    error = "an icon's image is 1 to 256 pixels a side, not " + std::to_string(width) + " x " +
            std::to_string(height);
    return false;
  }
  // The work is done on a copy, so a refusal further down leaves the caller's bytes untouched.
  std::vector<uint8_t> edited = file;
  if (edited.empty()) {
    // A new file starts as a bare head with a count of 0, which readIconHead accepts. For a file
    // that already has bytes, newFileType is ignored and its own type stays.
    edited.assign(ICON_DIRECTORY_BYTES, 0);
    storeU16(edited.data() + ICON_DIRECTORY_TYPE_AT, newFileType);
  }
  uint16_t type = 0;
  uint16_t count = 0;
  if (!readIconHead(edited, type, count, error) || !chooseSlot(edit, page, count, slot, error)) return false;
  const bool insert = edit == PageEdit::Insert;
  const uint64_t newSize = edited.size() + (insert ? ICON_ENTRY_BYTES : 0) + uint64_t{image.size()};
  if (newSize > MAX_FILE_BYTES) {
    error = "the file would grow to " + std::to_string(newSize) + " bytes, past the 2 GiB a file can have";
    return false;
  }
  if (insert) {
    // The new entry pushes every image back by 16 bytes, so an offset of 22 becomes 38. The
    // offsets are changed before the bytes are inserted, while entryAt still finds each entry at
    // its old place.
    for (int32_t other = 1; other <= count; ++other) {
      uint8_t* offset = edited.data() + entryAt(other) + ICON_ENTRY_OFFSET_AT;
      storeU32(offset, loadU32(offset) + static_cast<uint32_t>(ICON_ENTRY_BYTES));
    }
    edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(entryAt(slot)), ICON_ENTRY_BYTES, 0);
    storeU16(edited.data() + ICON_DIRECTORY_COUNT_AT, static_cast<uint16_t>(count + 1));
  }
  // The pointer is taken only now because the insertion above can move the vector's storage.
  uint8_t* entry = edited.data() + entryAt(slot);
  entry[0] = static_cast<uint8_t>(width);  // 256 is stored as 0
  entry[1] = static_cast<uint8_t>(height);
  entry[2] = 0;  // no palette of the directory's own
  entry[3] = 0;
  storeU16(entry + 4, words.first);
  storeU16(entry + 6, words.second);
  storeU32(entry + ICON_ENTRY_SIZE_AT, static_cast<uint32_t>(image.size()));
  // The size before the image is appended is the image's offset. The entry must be complete before
  // that append, which can move the storage and leave the pointer dangling.
  storeU32(entry + ICON_ENTRY_OFFSET_AT, static_cast<uint32_t>(edited.size()));
  edited.insert(edited.end(), image.begin(), image.end());
  file.swap(edited);
  return true;
}

bool setEntryWords(std::vector<uint8_t>& file, int32_t page, EntryWords words, std::string& error) {
  uint16_t type = 0;
  uint16_t count = 0;
  if (!readIconHead(file, type, count, error)) return false;
  // Page numbers are taken literally here: 0, -1 and numbers above the count are refused, not
  // mapped to the first or last page.
  if (page < 1 || page > count) {
    error = "no page " + std::to_string(page);
    return false;
  }
  uint8_t* entry = file.data() + entryAt(page);
  storeU16(entry + 4, words.first);
  storeU16(entry + 6, words.second);
  return true;
}
