#pragma once

#include <cstdint>

// The head of an icon or cursor file, read and checked before an edit.
struct IconDirectoryHead {
  uint16_t type;
  uint16_t count;
  uint32_t fileLength;
};

// Reads the directory of an open icon or cursor file and checks that an
// in-place edit can trust it: the 6-byte head read whole, reserved 0, type 1
// or 2 (a count of 0 is an empty directory), every entry inside the file and every image after the directory
// and inside the file. FLT_OK; FLT_E_OPEN_WRITE when the file is empty (0 bytes); FLT_E_FORMAT for anything
// else. Reads only; the position is left anywhere.
int32_t checkIconDirectory(int32_t file, IconDirectoryHead* head);
