#include "container_writer.h"

#include "../detect/byte_order.h"
#include "../detect/disk_structures.h"
#include "../detect/sizes.h"
#include "../interface/result_codes.h"
#include "../kernel/services.h"
#include "../pages/check_icon_directory.h"
#include "../pages/file_access.h"
#include "../pages/move_file_block.h"
#include "check_work_bitmap.h"
#include "icon_mask_save.h"
#include "row_range.h"
#include "save_session.h"
#include "write_headers.h"

namespace {

constexpr uint16_t MAX_ICON_COUNT = 65535;
constexpr int32_t PAGE_AFTER_LAST = -1;

// The file is closed before the mask is released, and the end callback comes last.
int32_t finish(SaveSession& save, int32_t result) {
  krnFileClose(save.file);
  releaseIconMask(save.mask);
  callSaveEnd(save);
  return result;
}

// Adds 16 to the image offset of every old entry, around the new entry's slot.
int32_t raiseImageOffsets(int32_t file, int32_t slot, int32_t oldCount) {
  uint8_t entry[ICON_ENTRY_SIZE];
  for (int32_t n = 1; n <= oldCount + 1; ++n) {
    if (n == slot) continue;
    const uint32_t position = static_cast<uint32_t>(iconEntryOffset(n));
    if (!seekTo(file, position) || !readExact(file, entry, ICON_ENTRY_SIZE)) return FLT_E_WRITE;
    writeU32(entry + ICON_ENTRY_IMAGE_OFFSET, readU32(entry + ICON_ENTRY_IMAGE_OFFSET) + ICON_ENTRY_SIZE);
    if (!seekTo(file, position) || !writeExact(file, entry, ICON_ENTRY_SIZE)) return FLT_E_WRITE;
  }
  return FLT_OK;
}

// Opens the 16-byte gap for the new entry and counts it in the directory.
int32_t openDirectorySlot(int32_t file, int32_t slot, int32_t oldCount) {
  const uint32_t entryPosition = static_cast<uint32_t>(iconEntryOffset(slot));
  if (moveFileBlock(file, entryPosition, entryPosition + ICON_ENTRY_SIZE) != FLT_OK) return FLT_E_WRITE;
  if (raiseImageOffsets(file, slot, oldCount) != FLT_OK) return FLT_E_WRITE;
  uint8_t directory[ICON_DIRECTORY_SIZE];
  if (!seekTo(file, 0) || !readExact(file, directory, ICON_DIRECTORY_SIZE)) return FLT_E_WRITE;
  writeU16(directory + ICON_DIRECTORY_COUNT,
           static_cast<uint16_t>(readU16(directory + ICON_DIRECTORY_COUNT) + 1));
  if (!seekTo(file, 0) || !writeExact(file, directory, ICON_DIRECTORY_SIZE)) return FLT_E_WRITE;
  return FLT_OK;
}

// The new entry at its slot, then the image's header and palette at the end of
// the file, whose length is known from the directory check and the move.
int32_t writeEntryAndHeader(SaveSession& save, int32_t slot, uint32_t expectedEnd, const HeaderSizes& sizes) {
  const int32_t depth = save.request->bitsPerPixel;
  const int32_t end = fileLength(save.file);
  uint32_t newEnd = 0;
  if (end < 0 || static_cast<uint32_t>(end) != expectedEnd ||
      !checkedAdd(expectedEnd, sizes.entryImageSize, &newEnd) || newEnd > static_cast<uint32_t>(INT32_MAX)) {
    return FLT_E_WRITE;
  }
  uint8_t entry[ICON_ENTRY_SIZE];
  buildIconEntry(save.workBitmap, sizes, static_cast<uint32_t>(end), entry);
  if (!seekTo(save.file, static_cast<uint32_t>(iconEntryOffset(slot))) ||
      !writeExact(save.file, entry, ICON_ENTRY_SIZE)) {
    return FLT_E_WRITE;
  }
  uint8_t header[INFO_HEADER_SIZE];
  buildInfoHeader(save.workBitmap, depth, KIND_ICON, sizes, header);
  if (!seekTo(save.file, static_cast<uint32_t>(end)) || !writeExact(save.file, header, INFO_HEADER_SIZE)) {
    return FLT_E_WRITE;
  }
  return writePalette(save.file, save.colorTable, depth, KIND_ICON);
}

// The colour rows from the row callback, bottom row first. Starts from the
// start callback's result, so that with no rows a result above 1 stands.
int32_t writeColorRows(SaveSession& save, const RowRange& rows, int32_t startResult) {
  SaveRequest* request = save.request;
  int32_t status = startResult;
  for (int32_t row = rows.first; row != rows.end; row += rows.step) {
    status = request->saveRowCallback(request->bitmap, save.workBitmap, save.rowBuffer, row, 1, save.flags,
                                      request->callbackData, request->callbackData2, save.colorTable);
    if (status != 1) return status;
    if (!writeExact(save.file, save.rowBuffer, static_cast<uint32_t>(save.workBitmap->bytesPerLine))) {
      return FLT_E_WRITE;
    }
  }
  return status;
}

}  // namespace

int32_t chooseContainerSlot(uint32_t requestFlags, uint32_t saveFlags, int32_t page, uint16_t count,
                            ContainerSlot* choice) {
  if (page < PAGE_AFTER_LAST) return FLT_E_PAGE_RANGE;
  const bool addPage = (requestFlags & SAVE_ADD_PAGE) != 0;
  const bool insertFlag = (saveFlags & SAVE_PAGE_INSERT) != 0;
  const bool replaceFlag = (saveFlags & SAVE_PAGE_REPLACE) != 0;
  bool insert = addPage || insertFlag;
  // With no page bit at all, a page above 1 appends.
  if (!addPage && !insertFlag && !replaceFlag && page > 1) {
    page = PAGE_AFTER_LAST;
    insert = true;
  }
  const int32_t images = count;
  int32_t slot = 0;
  if (page == PAGE_AFTER_LAST || page > images) {
    slot = insert ? images + 1 : images;
  } else {
    slot = page == 0 ? 1 : page;
  }
  if (slot < 1 || (!insert && slot > images)) return FLT_E_PAGE_RANGE;
  if (insert && count == MAX_ICON_COUNT) return FLT_E_PAGE_RANGE;
  *choice = {slot, insert};
  return FLT_OK;
}

int32_t saveIntoContainer(SaveRequest* request, [[maybe_unused]] HeaderKind kind) {
  if (request->options == nullptr) return FLT_E_NULL;
  SaveSession save = {request, FILE_INVALID_HANDLE, nullptr, nullptr, nullptr, request->flags, nullptr};
  save.file = krnFileOpen(request->fileName, FILE_OPEN_READ_WRITE, FILE_PERMISSION_READ);
  if (save.file == FILE_INVALID_HANDLE) return FLT_E_OPEN_WRITE;

  // Nothing is changed and no callback is called until the directory and the page are known to be sound.
  IconDirectoryHead head = {};
  const int32_t checked = checkIconDirectory(save.file, &head);
  ContainerSlot choice = {};
  const int32_t chosen = checked == FLT_OK ? chooseContainerSlot(request->flags, request->options->saveFlags,
                                                                 request->options->page, head.count, &choice)
                                           : checked;
  if (chosen != FLT_OK) {
    krnFileClose(save.file);
    return chosen;
  }

  const BitmapDescriptor* source = request->bitmap;
  const int32_t depth = request->bitsPerPixel;
  const int32_t startResult =
      request->saveStartCallback(request->bitmap, &save.workBitmap, depth, &save.flags, &save.rowBuffer, 1,
                                 request->callbackData, request->callbackData2, &save.colorTable);
  request->flags = save.flags;
  if (startResult < 1) return finish(save, startResult);

  HeaderSizes sizes;
  const int32_t usable =
      checkWorkBitmap(source, save.workBitmap, depth, KIND_ICON, save.rowBuffer, save.colorTable, &sizes);
  if (usable != FLT_OK) return finish(save, usable);

  save.mask = createIconMask(source);
  if (save.mask == nullptr) {
    // The end callback comes before the close on this way out.
    callSaveEnd(save);
    krnFileClose(save.file);
    return FLT_E_MEMORY;
  }

  if (choice.insert && openDirectorySlot(save.file, choice.slot, head.count) != FLT_OK) {
    return finish(save, FLT_E_WRITE);
  }
  const uint32_t expectedEnd = head.fileLength + (choice.insert ? ICON_ENTRY_SIZE : 0);
  if (writeEntryAndHeader(save, choice.slot, expectedEnd, sizes) != FLT_OK) return finish(save, FLT_E_WRITE);

  const RowRange rows = storedRowRange(source->rowOrder, source->height);
  const int32_t status = writeColorRows(save, rows, startResult);
  if (status != 1) return finish(save, status);
  if (writeMaskRows(save.file, save.mask, save.rowBuffer, rows.first, rows.end, rows.step) != FLT_OK) {
    return finish(save, FLT_E_WRITE);
  }
  return finish(save, FLT_OK);
}
