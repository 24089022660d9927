// dibtool pages create OUT INPUT...: one icon or cursor file from pictures,
// each input one page in the order given, or with --sizes each listed size
// made from the largest input (an input of exactly that size is taken as it
// is). Every input is read before anything is written; the file is written to
// a staged file and moved over OUT only when every page was stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "page_storage.h"

class FilterLibrary;
struct ToolContext;

struct CreateOrder {
  std::string output;                                  // .ico or .cur
  std::vector<std::string> inputs;                     // as given: FILE or FILE:N
  std::vector<int32_t> sizes;                          // empty: each input as it is
  std::optional<std::pair<int32_t, int32_t>> hotspot;  // a cursor's, in the largest input's pixels
  PageStore store = PageStore::Best;
  std::optional<int32_t> bits;  // a bitmap page's depth; none: the smallest exact one
  uint64_t maxPixels = 0;
  bool force = false;  // a read-only OUT is replaced (and stays read-only)
};

// "16,32,48,256": sides of 1 to 256, each once; false with a message otherwise.
bool parseSizes(const std::string& text, std::vector<int32_t>& sizes, std::string& error);
// "X,Y": two whole numbers from 0.
bool parseHotspot(const std::string& text, std::pair<int32_t, int32_t>& hotspot, std::string& error);

// Makes the file; the exit status (0, 1 when a page can't be stored or an
// input can't be read by the filter, 2 for a usage error or a file that can't
// be opened or written).
int createIconFile(const FilterLibrary& filter, const CreateOrder& order, ToolContext& context);
