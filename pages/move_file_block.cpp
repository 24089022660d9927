/*
 * Shifts the tail of a file in place through a small buffer. moveFileBlock measures the file and
 * picks the direction. The old and new places of the tail can overlap, so the copy runs front to
 * back towards the start and back to front towards the end; the other order would overwrite bytes
 * not yet read.
 */
#include "move_file_block.h"

#include "../detect/file_access.h"
#include "../detect/sizes.h"
#include "../interface/result_codes.h"

namespace {

constexpr uint32_t MOVE_BUFFER_SIZE = 1024;

// Towards the start: copy from the front, reading ahead of the writing position.
int32_t moveTowardsStart(int32_t file, uint32_t source, uint32_t destination, uint32_t length) {
  uint8_t buffer[MOVE_BUFFER_SIZE];
  // Can't wrap, since moveFileBlock refuses a source past the end. At 0 nothing is copied and the
  // file is only cut.
  uint32_t remaining = length - source;
  while (remaining > 0) {
    const uint32_t piece = remaining < MOVE_BUFFER_SIZE ? remaining : MOVE_BUFFER_SIZE;
    // Reading and writing share one file position, so each needs its own seek.
    if (!seekTo(file, source) || !readExact(file, buffer, piece)) return FLT_E_WRITE;
    if (!seekTo(file, destination) || !writeExact(file, buffer, piece)) return FLT_E_WRITE;
    source += piece;
    destination += piece;
    remaining -= piece;
  }
  // The file ends just behind the last byte moved.
  if (!seekTo(file, destination) || !endFileHere(file)) return FLT_E_WRITE;
  return FLT_OK;
}

// Towards the end: lengthen the file by the distance, then copy from the end backwards.
int32_t moveTowardsEnd(int32_t file, uint32_t source, uint32_t destination, uint32_t length) {
  const uint32_t distance = destination - source;
  uint32_t newLength = 0;
  // Tested before the first write, so a file that would grow too long is left as it was.
  if (!checkedAdd(length, distance, &newLength) || !fitsFileInterface(newLength)) {
    return FLT_E_WRITE;
  }
  uint8_t buffer[MOVE_BUFFER_SIZE] = {};
  if (!seekTo(file, length)) return FLT_E_WRITE;
  for (uint32_t left = distance; left > 0;) {
    const uint32_t piece = left < MOVE_BUFFER_SIZE ? left : MOVE_BUFFER_SIZE;
    if (!writeExact(file, buffer, piece)) return FLT_E_WRITE;
    left -= piece;
  }
  uint32_t readPosition = length;
  uint32_t writePosition = newLength;
  // Moving from 22 to 38 in a file of 3000 bytes copies 1024 bytes from 1976 to 1992, 1024 from
  // 952 to 968, then the last 930 from 22 to 38.
  while (readPosition > source) {
    const uint32_t gap = readPosition - source;
    const uint32_t piece = gap < MOVE_BUFFER_SIZE ? gap : MOVE_BUFFER_SIZE;
    readPosition -= piece;
    writePosition -= piece;
    if (!seekTo(file, readPosition) || !readExact(file, buffer, piece)) return FLT_E_WRITE;
    if (!seekTo(file, writePosition) || !writeExact(file, buffer, piece)) return FLT_E_WRITE;
  }
  return FLT_OK;
}

}  // namespace

int32_t moveFileBlock(int32_t file, uint32_t source, uint32_t destination) {
  if (source == destination) return FLT_OK;
  uint32_t length = 0;
  if (!fileLength(file, &length) || source > length) return FLT_E_WRITE;
  if (source > destination) return moveTowardsStart(file, source, destination, length);
  return moveTowardsEnd(file, source, destination, length);
}
