// dibtool convert for many files: inputs that are files or folders, outputs
// named after them in one output folder, converted by several workers at
// once, with progress on stderr and a summary at the end. The batch is
// planned (batch_plan.h), run (batch_run.h) and reported (batch_report.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch_inputs.h"
#include "convert_load.h"
#include "convert_save.h"

class FilterLibrary;
struct ToolContext;

struct BatchOrder {
  std::vector<std::string> inputs;  // files, or folders whose picture files are taken
  std::vector<std::string> listed;  // files (--files-from), each written under its listed path in outputDir
  std::optional<Shard> shard;       // convert only the shard's share of the inputs
  std::string outputDir;
  bool recursive = false;  // descend into the folders' sub-folders (kept as sub-folders of outputDir)
  bool force = false;      // replace outputs that exist
  bool quiet = false;      // no progress and no failure lines
  unsigned workers = 1;
  OutputFormat format = OutputFormat::Png;
  std::optional<int32_t> bits;
  ImageLoadOptions load;
};

// The extension the outputs of a format get: ".bmp", ".ico", ".cur" or ".png".
std::string outputExtension(OutputFormat format);

// Runs the batch; returns EXIT_DONE when every file converted (or was kept),
// EXIT_FILTER_FAILED when any failed, EXIT_USAGE when the output folder can't be made.
int runBatch(const FilterLibrary& filter, const BatchOrder& order, ToolContext& context);
