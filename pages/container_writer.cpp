/*
 * Puts one image into an icon or cursor file in place, as a new page or over an existing one.
 * addImageToFile prepares the request and hands it to saveIntoContainer, which checks the
 * directory, picks the slot, starts the save, makes the mask and only then edits the file. Entry,
 * header and palette go out before the colour rows, and the mask rows come last. A SaveSession
 * carries the open file, the bitmaps and the row buffer through these steps. A replaced image
 * loses only its directory entry, since the new data goes to the end of the file.
 */
#include "container_writer.h"

#include "../detect/byte_order.h"
#include "../detect/disk_structures.h"
#include "../detect/file_access.h"
#include "../detect/sizes.h"
#include "../interface/result_codes.h"
#include "../kernel/services.h"
#include "../save/icon_mask_save.h"
#include "../save/row_range.h"
#include "../save/save_driver.h"
#include "../save/save_session.h"
#include "../save/write_headers.h"
#include "check_icon_directory.h"
#include "directory_edit.h"

namespace {

// The directory holds its count in 16 bits, so one image more would wrap the stored count to 0.
constexpr uint16_t MAX_ICON_COUNT = 65535;
// Inserting, this page means a slot behind the last image; replacing, it means the last image
// itself.
constexpr int32_t PAGE_AFTER_LAST = -1;

// The new entry at its slot, then the image's header and palette at the end of
// the file, whose length is known from the directory check and the move.
int32_t writeEntryAndHeader(SaveSession& save, int32_t slot, uint32_t expectedEnd, const HeaderSizes& sizes) {
  const int32_t depth = save.request->bitsPerPixel;
  uint32_t end = 0;
  uint32_t newEnd = 0;
  // The entry records this length as the image's offset, so a length other than the expected one
  // stops the save before the entry is written.
  if (!fileLength(save.file, &end) || end != expectedEnd || !checkedAdd(end, sizes.entryImageSize, &newEnd) ||
      !fitsFileInterface(newEnd)) {
    return FLT_E_WRITE;
  }
  uint8_t entry[ICON_ENTRY_SIZE];
  buildIconEntry(save.workBitmap, sizes, end, entry);
  if (!seekTo(save.file, iconEntryOffset(slot)) || !writeExact(save.file, entry, ICON_ENTRY_SIZE)) {
    return FLT_E_WRITE;
  }
  uint8_t header[INFO_HEADER_SIZE];
  buildInfoHeader(save.workBitmap, depth, KIND_ICON, sizes, header);
  // The entry write left the position inside the directory, so the header needs its own seek back
  // to the end.
  if (!seekTo(save.file, end) || !writeExact(save.file, header, INFO_HEADER_SIZE)) {
    return FLT_E_WRITE;
  }
  return writePalette(save.file, save.colorTable, depth, KIND_ICON);
}

}  // namespace

// Insertion wins when insert and replace bits are both set. A page past the last is clamped: with
// 3 images, page 5 becomes slot 4 for an insertion and slot 3 for a replacement.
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
  // Only a replacement in an empty directory fails here: page 1 gives slot 0, and page 0 gives
  // slot 1, above the count of 0.
  if (slot < 1 || (!insert && slot > images)) return FLT_E_PAGE_RANGE;
  if (insert && count == MAX_ICON_COUNT) return FLT_E_PAGE_RANGE;
  *choice = {slot, insert};
  return FLT_OK;
}

int32_t saveIntoContainer(SaveRequest* request, MaskFromBitmapService maskFromBitmap) {
  SaveSession save =
      beginSaveSession(request, krnFileOpen(request->fileName, FILE_OPEN_READ_WRITE, FILE_PERMISSION_READ));
  if (save.file == FILE_INVALID_HANDLE) return FLT_E_OPEN_WRITE;

  // Nothing is changed and no callback is called until the directory and the page are known to be sound.
  IconDirectoryHead head = {};
  const int32_t checked = checkIconDirectory(save.file, &head);
  ContainerSlot choice = {};
  const int32_t chosen = checked == FLT_OK ? chooseContainerSlot(request->flags, request->options->saveFlags,
                                                                 request->options->page, head.count, &choice)
                                           : checked;
  // An empty file arrives here with FLT_E_OPEN_WRITE from the directory check, which
  // addImageToFile treats like a file that can't be opened.
  if (chosen != FLT_OK) {
    // Not checked: nothing was written, so the close has nothing to lose.
    krnFileClose(save.file);
    return chosen;
  }

  const BitmapDescriptor* source = request->bitmap;
  HeaderSizes sizes;
  // From here on each exit goes through closeSave or endThenCloseSave, no longer through a bare
  // close.
  const int32_t started = startSave(save, KIND_ICON, &sizes);
  if (started < SAVE_GO_ON) return closeSave(save, started);

  // Made before the directory is edited, so a mask that can't be made stops the save before the
  // gap is opened.
  save.mask = createIconMask(source, maskFromBitmap);
  if (save.mask == nullptr) return endThenCloseSave(save, FLT_E_MEMORY);

  if (choice.insert && insertDirectoryEntry(save.file, choice.slot, head.count) != FLT_OK) {
    return closeSave(save, FLT_E_WRITE);
  }
  // A file of 1000 bytes is now 1016 long after an insertion and still 1000 for a replacement. The
  // sum can't wrap, because the move behind the insertion has already checked it.
  const uint32_t expectedEnd = head.fileLength + (choice.insert ? ICON_ENTRY_SIZE : 0);
  if (writeEntryAndHeader(save, choice.slot, expectedEnd, sizes) != FLT_OK)
    return closeSave(save, FLT_E_WRITE);

  const RowRange rows = storedRowRange(source->rowOrder, source->height);
  const int32_t status = writeImageRows(save, KIND_ICON, rows, started);
  if (status != SAVE_GO_ON) return closeSave(save, status);
  // The mask takes the same row range as the colours, so both are stored in the same order. It
  // reuses the row buffer, which the colour rows no longer need.
  if (writeMaskRows(save.file, save.mask, save.rowBuffer, rows.first, rows.end, rows.step) != FLT_OK) {
    return closeSave(save, FLT_E_WRITE);
  }
  return closeSave(save, FLT_OK);
}

// Without an insert or replace bit only a page above 1 counts, so pages -1, 0 and 1 give false.
bool addsToExistingFile(const SaveRequest* request) {
  return isIconFormat(request->format) && request->options != nullptr &&
         ((request->options->saveFlags & (SAVE_PAGE_INSERT | SAVE_PAGE_REPLACE)) != 0 ||
          request->options->page > 1);
}

int32_t addImageToFile(SaveRequest* request) {
  ServiceTable services;
  const int32_t prepared = prepareSave(request, &services);
  if (prepared != FLT_OK) return prepared;
  const int32_t added = saveIntoContainer(request, services.svcMaskFromBitmap);
  // Success and every other failure end here, so a file refused for its format or page isn't
  // replaced by a new one.
  if (added != FLT_E_OPEN_WRITE) return added;
  // No file to add to: a new one-image file in its place.
  return saveNewFile(request, services);
}
