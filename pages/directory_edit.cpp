#include "directory_edit.h"

#include "../detect/byte_order.h"
#include "../detect/disk_structures.h"
#include "../detect/file_access.h"
#include "../interface/result_codes.h"
#include "move_file_block.h"

namespace {

enum class Step : int32_t { OneMore, OneFewer };

// Adds 16 to (or takes 16 from) the image offset of entries 1 to `last`, all but `skipped`.
int32_t shiftImageOffsets(int32_t file, int32_t last, int32_t skipped, Step step) {
  uint8_t entry[ICON_ENTRY_SIZE];
  for (int32_t n = 1; n <= last; ++n) {
    if (n == skipped) continue;
    const uint32_t position = iconEntryOffset(n);
    if (!seekTo(file, position) || !readExact(file, entry, ICON_ENTRY_SIZE)) return FLT_E_WRITE;
    const uint32_t offset = readU32(entry + ICON_ENTRY_IMAGE_OFFSET);
    writeU32(entry + ICON_ENTRY_IMAGE_OFFSET,
             step == Step::OneMore ? offset + ICON_ENTRY_SIZE : offset - ICON_ENTRY_SIZE);
    if (!seekTo(file, position) || !writeExact(file, entry, ICON_ENTRY_SIZE)) return FLT_E_WRITE;
  }
  return FLT_OK;
}

// Rewrites the directory's count one up or down, as read again from the file; *count gets the new value.
int32_t stepImageCount(int32_t file, Step step, uint16_t* count) {
  uint8_t directory[ICON_DIRECTORY_SIZE];
  if (!seekTo(file, 0) || !readExact(file, directory, ICON_DIRECTORY_SIZE)) return FLT_E_WRITE;
  const uint16_t stored = readU16(directory + ICON_DIRECTORY_COUNT);
  *count = static_cast<uint16_t>(step == Step::OneMore ? stored + 1 : stored - 1);
  writeU16(directory + ICON_DIRECTORY_COUNT, *count);
  if (!seekTo(file, 0) || !writeExact(file, directory, ICON_DIRECTORY_SIZE)) return FLT_E_WRITE;
  return FLT_OK;
}

}  // namespace

int32_t insertDirectoryEntry(int32_t file, int32_t slot, uint16_t count) {
  const uint32_t position = iconEntryOffset(slot);
  if (moveFileBlock(file, position, position + ICON_ENTRY_SIZE) != FLT_OK) return FLT_E_WRITE;
  // The old entries now run to count + 1, around the gap at the slot.
  if (shiftImageOffsets(file, count + 1, slot, Step::OneMore) != FLT_OK) return FLT_E_WRITE;
  uint16_t newCount = 0;
  return stepImageCount(file, Step::OneMore, &newCount);
}

int32_t removeDirectoryEntry(int32_t file, int32_t page) {
  const uint32_t position = iconEntryOffset(page);
  if (moveFileBlock(file, position + ICON_ENTRY_SIZE, position) != FLT_OK) return FLT_E_WRITE;
  uint16_t newCount = 0;
  if (stepImageCount(file, Step::OneFewer, &newCount) != FLT_OK) return FLT_E_WRITE;
  // The entries are renumbered by the move: each of the new count is corrected.
  return shiftImageOffsets(file, newCount, 0, Step::OneFewer);
}
