#include "icon_directory.h"

#include <algorithm>
#include <cstring>

#include "input_file.h"

namespace {

constexpr uint32_t DIRECTORY_BYTES = 6;
constexpr uint32_t ENTRY_BYTES = 16;
constexpr uint16_t TYPE_ICON = 1;
constexpr uint16_t TYPE_CURSOR = 2;

uint16_t littleU16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
uint32_t littleU32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

std::string pageText(int32_t page) { return "page " + std::to_string(page); }

// The entry's image lies inside the file (64-bit sums: offset and size are 32-bit each).
bool entryInsideFile(const IconEntry& entry, uint64_t fileSize) {
  return uint64_t{entry.imageOffset} + uint64_t{entry.imageSize} <= fileSize;
}

std::string pastTheEnd(int32_t page, const IconEntry& entry, uint64_t fileSize) {
  return pageText(page) + ": its PNG image of " + std::to_string(entry.imageSize) + " bytes at offset " +
         std::to_string(entry.imageOffset) + " runs past the end of the file (" + std::to_string(fileSize) +
         " bytes)";
}

}  // namespace

DirectoryRead readIconDirectory(const InputFile& input, IconDirectoryListing& listing, std::string& error) {
  listing = IconDirectoryListing{};
  listing.fileSize = input.size();
  uint8_t head[DIRECTORY_BYTES];
  if (!input.readExactly(0, head, sizeof head)) return DirectoryRead::NotDirectory;
  const uint16_t type = littleU16(head + 2);
  const uint16_t count = littleU16(head + 4);
  if (littleU16(head) != 0 || (type != TYPE_ICON && type != TYPE_CURSOR) || count == 0) {
    return DirectoryRead::NotDirectory;
  }
  const uint64_t directoryEnd = DIRECTORY_BYTES + uint64_t{ENTRY_BYTES} * count;
  if (directoryEnd > listing.fileSize) {
    error = input.path() + ": its directory of " + std::to_string(count) +
            " entries runs past the end of the file (" + std::to_string(listing.fileSize) + " bytes)";
    return DirectoryRead::Damaged;
  }
  std::vector<uint8_t> entries(static_cast<size_t>(directoryEnd - DIRECTORY_BYTES));
  if (!input.readExactly(DIRECTORY_BYTES, entries.data(), entries.size())) {
    error = input.path() + ": its directory can't be read";
    return DirectoryRead::Damaged;
  }
  listing.type = type;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = entries.data() + ENTRY_BYTES * i;
    listing.entries.push_back({entry[0], entry[1], littleU32(entry + 8), littleU32(entry + 12)});
  }
  return DirectoryRead::Read;
}

int32_t clampedPage(int32_t page, size_t count) {
  const auto last = static_cast<int32_t>(std::min<size_t>(count, INT32_MAX));
  return std::clamp(page, 1, std::max(last, 1));
}

PageStorage inspectPage(const InputFile& input, const IconDirectoryListing& listing, int32_t page,
                        PngHeader& header, std::string& error) {
  const IconEntry& entry = listing.entries.at(static_cast<size_t>(page - 1));
  uint8_t head[standin::PNG_HEADER_BYTES] = {};
  const size_t wanted = std::min<size_t>(sizeof head, entry.imageSize);
  const uint64_t available =
      listing.fileSize > entry.imageOffset ? listing.fileSize - entry.imageOffset : uint64_t{0};
  const size_t got = static_cast<size_t>(std::min<uint64_t>(wanted, available));
  if (got < standin::PNG_SIGNATURE_BYTES || !input.readExactly(entry.imageOffset, head, got) ||
      !startsWithPngSignature({head, got})) {
    return PageStorage::Bitmap;
  }
  if (!entryInsideFile(entry, listing.fileSize)) {
    error = pastTheEnd(page, entry, listing.fileSize);
    return PageStorage::Damaged;
  }
  std::string why;
  if (!standin::readPngHeader({head, got}, header, why)) {
    error = pageText(page) + ": " + why;
    return PageStorage::Damaged;
  }
  return PageStorage::Png;
}

bool readPageBytes(const InputFile& input, const IconDirectoryListing& listing, int32_t page,
                   std::vector<uint8_t>& bytes, std::string& error) {
  const IconEntry& entry = listing.entries.at(static_cast<size_t>(page - 1));
  if (!entryInsideFile(entry, listing.fileSize)) {
    error = pastTheEnd(page, entry, listing.fileSize);
    return false;
  }
  // Bounded by the file's own size, checked above.
  bytes.assign(entry.imageSize, 0);
  if (!input.readExactly(entry.imageOffset, bytes.data(), bytes.size())) {
    error = pageText(page) + ": its image can't be read";
    return false;
  }
  return true;
}
