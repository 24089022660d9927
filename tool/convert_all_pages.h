// dibtool convert --all-pages ICON -o DIR: every page of an icon or cursor
// file, each written as DIR/<ICON's stem>-page<N><extension of the format>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert_load.h"
#include "convert_save.h"

class FilterLibrary;
struct ToolContext;

struct AllPagesOrder {
  std::string input;
  std::string outputDir;
  OutputFormat format = OutputFormat::Png;
  std::optional<int32_t> bits;
  ImageLoadOptions load;
  bool force = false;  // replace outputs that exist (else they are kept, skipped)
};

// The output of page `page`: DIR/app-page4.png for app.ico.
std::string pageOutputName(const AllPagesOrder& order, int32_t page);

// Writes every page; EXIT_DONE when each was written (or kept), EXIT_FILTER_FAILED
// when any failed, EXIT_USAGE when the input is no icon or cursor file or DIR can't be made.
int convertAllPages(const FilterLibrary& filter, const AllPagesOrder& order, ToolContext& context);
