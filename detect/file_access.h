// Exact file access: each helper succeeds only when the kernel moved exactly
// what was asked, so that no read, save or edit goes on after a positioning,
// read or write that fell short.
#pragma once

#include <cstdint>

#include "../kernel/services.h"

inline bool seekTo(int32_t file, uint32_t offset) {
  if (offset > static_cast<uint32_t>(INT32_MAX)) return false;
  const int32_t position = static_cast<int32_t>(offset);
  return krnFileSeek(file, position, SEEK_FROM_START) == position;
}

inline bool readExact(int32_t file, void* buffer, uint32_t count) {
  if (count > static_cast<uint32_t>(INT32_MAX)) return false;
  return krnFileRead(file, buffer, static_cast<int32_t>(count)) == static_cast<int32_t>(count);
}

inline bool writeExact(int32_t file, const void* buffer, uint32_t count) {
  if (count > static_cast<uint32_t>(INT32_MAX)) return false;
  return krnFileWrite(file, buffer, static_cast<int32_t>(count)) == static_cast<int32_t>(count);
}

// The current position, or -1 when the kernel can't tell it.
inline int32_t filePosition(int32_t file) { return krnFileSeek(file, 0, SEEK_FROM_CURRENT); }

// The file's length, or -1 when the kernel can't position at its end.
inline int32_t fileLength(int32_t file) { return krnFileSeek(file, 0, SEEK_FROM_END); }

// Ends the file at the current position: the kernel's write of 0 bytes.
inline bool endFileHere(int32_t file) {
  const uint8_t none = 0;
  return krnFileWrite(file, &none, 0) == 0;
}
