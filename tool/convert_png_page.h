// Converting a page of an icon or cursor file that stores its image as PNG,
// which the filter does not decode: to a PNG output its bytes are written
// unchanged, to any other output they are decoded with libpng (the kernel's
// PNG reader) and the picture saved through the filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert_file.h"
#include "icon_directory.h"

class FilterLibrary;
class InputFile;

struct PngPage {
  int32_t page = 0;  // the page described, after the clamp fltInfo applies
  PngHeader header;
  std::vector<uint8_t> bytes;  // the stored PNG, as it is in the file
};

enum class PngPageFound {
  No,       // not an icon or cursor file, or the page stores no PNG: the filter's business
  Yes,      // `page` holds the PNG
  Damaged,  // a PNG image that runs past the file or whose header is broken; `message` says why
};

// Looks for a PNG image at page `pageAsked` of `in` (clamped as fltInfo clamps it).
PngPageFound findPngPage(const InputFile& in, int32_t pageAsked, PngPage& page, std::string& message);

// Writes `page` of `in` to `out`; the pixel limit of `loadOptions` applies to every output.
ConvertOutcome convertPngPage(const FilterLibrary& filter, const std::string& in, const PngPage& page,
                              const std::string& out, OutputFormat format, std::optional<int32_t> bits,
                              const ImageLoadOptions& loadOptions,
                              StagedFile::Existing existing = StagedFile::Existing::Replaced);
