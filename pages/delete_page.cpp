#include "delete_page.h"

#include "../detect/byte_order.h"
#include "../detect/disk_structures.h"
#include "../detect/file_access.h"
#include "../interface/result_codes.h"
#include "check_icon_directory.h"
#include "move_file_block.h"

namespace {

int32_t closeWith(int32_t file, int32_t result) {
  krnFileClose(file);
  return result;
}

// Lowers the image offset of every entry by the 16 bytes the directory lost.
int32_t lowerImageOffsets(int32_t file, uint32_t count) {
  uint8_t entry[ICON_ENTRY_SIZE];
  for (uint32_t n = 1; n <= count; ++n) {
    const uint32_t position = static_cast<uint32_t>(iconEntryOffset(static_cast<int32_t>(n)));
    if (!seekTo(file, position) || !readExact(file, entry, ICON_ENTRY_SIZE)) return FLT_E_WRITE;
    writeU32(entry + ICON_ENTRY_IMAGE_OFFSET, readU32(entry + ICON_ENTRY_IMAGE_OFFSET) - ICON_ENTRY_SIZE);
    if (!seekTo(file, position) || !writeExact(file, entry, ICON_ENTRY_SIZE)) return FLT_E_WRITE;
  }
  return FLT_OK;
}

}  // namespace

int32_t deletePage(DeleteRequest* request) {
  if (request->fileName == nullptr) return FLT_E_NULL;
  const int32_t file = krnFileOpen(request->fileName, FILE_OPEN_READ_WRITE, FILE_PERMISSION_READ);
  if (file == FILE_INVALID_HANDLE) return FLT_E_OPEN_WRITE;

  IconDirectoryHead head = {};
  const int32_t checked = checkIconDirectory(file, &head);
  // An empty file has no directory to edit.
  if (checked != FLT_OK) return closeWith(file, FLT_E_FORMAT);

  const int32_t page = request->page;
  const int32_t count = head.count;
  if (page == 1 && count == 1) return closeWith(file, FLT_E_ONLY_PAGE);
  if (page > count || page < 1) return closeWith(file, FLT_E_PAGE_RANGE);

  const uint32_t entryPosition = static_cast<uint32_t>(iconEntryOffset(page));
  if (moveFileBlock(file, entryPosition + ICON_ENTRY_SIZE, entryPosition) != FLT_OK) {
    return closeWith(file, FLT_E_WRITE);
  }

  uint8_t directory[ICON_DIRECTORY_SIZE];
  if (!seekTo(file, 0) || !readExact(file, directory, ICON_DIRECTORY_SIZE)) {
    return closeWith(file, FLT_E_WRITE);
  }
  const uint16_t newCount = static_cast<uint16_t>(readU16(directory + ICON_DIRECTORY_COUNT) - 1);
  writeU16(directory + ICON_DIRECTORY_COUNT, newCount);
  if (!seekTo(file, 0) || !writeExact(file, directory, ICON_DIRECTORY_SIZE)) {
    return closeWith(file, FLT_E_WRITE);
  }
  if (lowerImageOffsets(file, newCount) != FLT_OK) return closeWith(file, FLT_E_WRITE);
  return closeWith(file, FLT_OK);
}
