// Exact file access: each helper succeeds only when the kernel moved exactly
// what was asked, so that no read, save or edit goes on after a positioning,
// read or write that fell short. File offsets, lengths and counts are
// uint32_t everywhere in the filter; these helpers are the one place where they
// meet the kernel's signed 32-bit positions and counts.
#pragma once

#include <cstdint>

#include "../kernel/services.h"

// Whether an offset or count is one that the kernel's signed 32-bit file interface can take.
constexpr bool fitsFileInterface(uint32_t value) { return value <= static_cast<uint32_t>(INT32_MAX); }

inline bool seekTo(int32_t file, uint32_t offset) {
  if (!fitsFileInterface(offset)) return false;
  const auto position = static_cast<int32_t>(offset);
  return krnFileSeek(file, position, SEEK_FROM_START) == position;
}

// A lenient positioning: true unless the kernel refuses the seek. An offset
// past 2 GiB is handed on as the negative position the kernel refuses.
inline bool seekLeniently(int32_t file, uint32_t offset) {
  return krnFileSeek(file, static_cast<int32_t>(offset), SEEK_FROM_START) >= 0;
}

// Asks for the position without checking the answer: a position the file
// lacks reads short, and the reads after it answer for that. False, with no
// call made, for an offset the kernel's positions can't hold.
inline bool askForPosition(int32_t file, uint32_t offset) {
  if (!fitsFileInterface(offset)) return false;
  krnFileSeek(file, static_cast<int32_t>(offset), SEEK_FROM_START);
  return true;
}

// The same for a move of `count` bytes from the current position, either way.
inline bool askToMoveBy(int32_t file, int64_t count) {
  if (count < INT32_MIN || count > INT32_MAX) return false;
  krnFileSeek(file, static_cast<int32_t>(count), SEEK_FROM_CURRENT);
  return true;
}

// Moves count bytes on from the current position; only a refused seek fails.
inline bool skipForward(int32_t file, uint32_t count) {
  if (!fitsFileInterface(count)) return false;
  return krnFileSeek(file, static_cast<int32_t>(count), SEEK_FROM_CURRENT) >= 0;
}

inline bool readExact(int32_t file, void* buffer, uint32_t count) {
  if (!fitsFileInterface(count)) return false;
  return krnFileRead(file, buffer, static_cast<int32_t>(count)) == static_cast<int32_t>(count);
}

// A lenient read: true when the kernel delivered any of the `count` bytes asked for.
inline bool readAny(int32_t file, void* buffer, uint32_t count) {
  if (!fitsFileInterface(count)) return false;
  return krnFileRead(file, buffer, static_cast<int32_t>(count)) > 0;
}

inline bool writeExact(int32_t file, const void* buffer, uint32_t count) {
  if (!fitsFileInterface(count)) return false;
  return krnFileWrite(file, buffer, static_cast<int32_t>(count)) == static_cast<int32_t>(count);
}

// The current position into *position; false when the kernel can't tell it.
inline bool filePosition(int32_t file, uint32_t* position) {
  const int32_t answer = krnFileSeek(file, 0, SEEK_FROM_CURRENT);
  if (answer < 0) return false;
  *position = static_cast<uint32_t>(answer);
  return true;
}

// The file's length into *length (the position is left at the end); false
// when the kernel can't position there.
inline bool fileLength(int32_t file, uint32_t* length) {
  const int32_t answer = krnFileSeek(file, 0, SEEK_FROM_END);
  if (answer < 0) return false;
  *length = static_cast<uint32_t>(answer);
  return true;
}

// Ends the file at the current position: the kernel's write of 0 bytes.
inline bool endFileHere(int32_t file) {
  const uint8_t none = 0;
  return krnFileWrite(file, &none, 0) == 0;
}
