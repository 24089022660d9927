#include "check_icon_directory.h"

#include "../detect/byte_order.h"
#include "../detect/disk_structures.h"
#include "../detect/file_access.h"
#include "../detect/image_header.h"
#include "../interface/result_codes.h"

namespace {

constexpr uint32_t ENTRIES_PER_READ = 64;

}  // namespace

int32_t checkIconDirectory(int32_t file, IconDirectoryHead* head) {
  if (!fileLength(file, &head->fileLength)) return FLT_E_FORMAT;
  if (head->fileLength == 0) return FLT_E_OPEN_WRITE;

  uint8_t directory[ICON_DIRECTORY_SIZE];
  if (!seekTo(file, 0) || !readExact(file, directory, ICON_DIRECTORY_SIZE)) return FLT_E_FORMAT;
  // An edit can add an image to a directory that holds none.
  if (!isIconDirectoryHead(directory, EmptyDirectory::Accepted)) return FLT_E_FORMAT;
  head->type = readU16(directory + ICON_DIRECTORY_TYPE);
  head->count = readU16(directory + ICON_DIRECTORY_COUNT);

  // The directory ends where an entry after its last would start.
  const uint32_t directoryEnd = iconEntryOffset(int32_t{head->count} + 1);
  if (directoryEnd > head->fileLength) return FLT_E_FORMAT;

  uint8_t entries[ENTRIES_PER_READ * ICON_ENTRY_SIZE];
  for (uint32_t first = 0; first < head->count; first += ENTRIES_PER_READ) {
    const uint32_t left = head->count - first;
    const uint32_t batch = left < ENTRIES_PER_READ ? left : ENTRIES_PER_READ;
    if (!seekTo(file, iconEntryOffset(static_cast<int32_t>(first) + 1)) ||
        !readExact(file, entries, batch * ICON_ENTRY_SIZE)) {
      return FLT_E_FORMAT;
    }
    for (uint32_t i = 0; i < batch; ++i) {
      const uint8_t* entry = entries + i * ICON_ENTRY_SIZE;
      const uint64_t offset = readU32(entry + ICON_ENTRY_IMAGE_OFFSET);
      const uint64_t size = readU32(entry + ICON_ENTRY_IMAGE_SIZE);
      // Offsets are moved by 16 with the directory, so an image inside it can't be edited around.
      if (offset < directoryEnd || offset + size > head->fileLength) return FLT_E_FORMAT;
    }
  }
  return FLT_OK;
}
