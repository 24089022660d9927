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
#include "png_pages.h"

class FilterLibrary;

// Writes `page` of `in` to `out`; the pixel limit of `loadOptions` applies to every output.
ConvertOutcome convertPngPage(const FilterLibrary& filter, const std::string& in, const PngPage& page,
                              const std::string& out, OutputFormat format, std::optional<int32_t> bits,
                              const ImageLoadOptions& loadOptions,
                              StagedFile::Existing existing = StagedFile::Existing::Replaced);
