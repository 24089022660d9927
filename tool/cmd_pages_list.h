// dibtool pages list: each image of an icon or cursor file as fltInfo
// describes it, and an image stored as PNG (which the filter does not decode)
// with the size and depth its own header states and the filter's answer.
#pragma once

#include <cstdint>
#include <string>

#include "interface/records.h"

class FilterLibrary;
class KernelFile;
struct ToolContext;

struct PageInfo {
  int32_t result = 0;
  ImageFileInfo info{};
  int32_t pageAsked = 0;
};

// fltInfo for page `page` of the open file.
PageInfo describePage(const FilterLibrary& filter, const KernelFile& file, int32_t page);

// Lists the pages of `path`, readable or as one JSON object per page; the exit status.
int listPages(const FilterLibrary& filter, const std::string& path, bool json, ToolContext& context);
