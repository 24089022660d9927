// Saving an image through the filter, as a kernel does, and the kernel's
// record of bytes it could not store. Shared by convert and pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert_load.h"
#include "interface/records.h"
#include "output_formats.h"
#include "staged_file.h"

class FilterLibrary;

// One fltSave of `source` into `path` with the kernel's save callbacks: from
// the source's own rows when the depth asked needs no palette made from the
// whole picture (no second copy of it), else through a work bitmap at that depth.
struct SaveOrder {
  int32_t format = 0;
  int32_t bitsPerPixel = 0;
  uint32_t saveFlags = 0;  // SAVE_PAGE_INSERT, SAVE_PAGE_REPLACE
  int32_t page = 0;
};
int32_t saveThroughFilter(const FilterLibrary& filter, BitmapDescriptor& source, const std::string& path,
                          const SaveOrder& order);

// Takes the kernel's record of `path`: true when the kernel could not store
// everything the filter wrote there (a full disk, an I/O error), which the
// filter may not have seen; `message` then names the failure. Called after every
// save or edit, whatever the filter answered, so that no record is left behind.
bool writesNotStored(const std::string& path, std::string& message);
