// Writing one picture as a page of an icon or cursor file that is being made
// or edited: stored as PNG by the tool (icon_file_edit.h), or as a bitmap by
// the filter (fltSave with the page flags) at the smallest depth that holds its
// colours exactly, its mask from the alpha. Shared by pages create and the
// page edits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "icon_file_edit.h"
#include "page_storage.h"
#include "rgba_picture.h"

class FilterLibrary;

struct IconPageOrder {
  int32_t containerFormat = 0;  // FORMAT_ICON or FORMAT_CURSOR: a new file's kind
  PageStore store = PageStore::Best;
  std::optional<int32_t> bits;  // a bitmap page's depth; none: the smallest exact one
  PageEdit edit = PageEdit::Insert;
  int32_t page = -1;       // as the page edits count it (-1: after the last)
  std::string name;        // the page in messages: "page 2 (logo.png)"
  std::string besidePath;  // the output the work file becomes: scratch files go beside it
};

struct IconPageOutcome {
  int status = 0;            // EXIT_DONE, EXIT_FILTER_FAILED or EXIT_USAGE
  std::string message;       // why, when status is not EXIT_DONE
  std::string warning;       // what was lost on the way (partial alpha cut to a mask), or empty
  bool png = false;          // stored as PNG
  int32_t bitsPerPixel = 0;  // the stored depth (32 for PNG)
};

// Stores `picture` in the icon or cursor file at `workPath` (empty or missing
// for a new file) as the order says.
IconPageOutcome writeIconPage(const FilterLibrary& filter, const std::string& workPath, RgbaPicture picture,
                              const IconPageOrder& order);
