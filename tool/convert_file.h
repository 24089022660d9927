// Converting one file, as `dibtool convert IN OUT` does and as each file of a
// batch is converted: load through the filter (or the PNG reader), then write
// OUT as a PNG or through fltSave, replacing OUT only on success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert_load.h"
#include "convert_save.h"
#include "staged_file.h"

class FilterLibrary;
class InputFile;

struct ConvertOutcome {
  int status = 0;            // EXIT_DONE, EXIT_FILTER_FAILED or EXIT_USAGE, as the command exits
  std::string message;       // why, when status is not EXIT_DONE; it names the file it is about first
  bool outputTaken = false;  // with StagedFile::Existing::Kept: something was at `out` and was kept
};

// `bits` is the depth asked for, or none for the default of the format and
// the source; not for PNG output. `existing` says what becomes of a file at `out`.
// `in` is opened once for the whole conversion. `threads`: how many cores the
// conversion may use (the PNG writer's).
ConvertOutcome convertFile(const FilterLibrary& filter, const std::string& in, const std::string& out,
                           OutputFormat format, std::optional<int32_t> bits, ImageLoadOptions loadOptions,
                           StagedFile::Existing existing = StagedFile::Existing::Replaced,
                           unsigned threads = 1);
// The same from an input already open (one conversion for each page of an icon, say).
ConvertOutcome convertInput(const FilterLibrary& filter, const InputFile& in, const std::string& out,
                            OutputFormat format, std::optional<int32_t> bits, ImageLoadOptions loadOptions,
                            StagedFile::Existing existing = StagedFile::Existing::Replaced,
                            unsigned threads = 1);

// Saves a loaded picture through fltSave as `out` (not PNG), at `bits` or the
// default depth of the format for `sourceDepth`, replacing `out` only on success.
ConvertOutcome saveConverted(const FilterLibrary& filter, BitmapDescriptor& picture, int32_t sourceDepth,
                             const std::string& out, OutputFormat format, std::optional<int32_t> bits,
                             StagedFile::Existing existing = StagedFile::Existing::Replaced);
