// BMP -> PNG and BMP -> BMP without holding the picture whole: a plain or
// bit-field bitmap is loaded by the filter in bands (band loads of a few
// megabytes, from the top of the picture for a PNG, in the save's own row order
// for a bitmap), and each band goes to the PNG writer or to the filter's save
// as it comes. A picture of a few megabytes is one band.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert_file.h"

class FilterLibrary;
class InputFile;

// Converts `in` as convertFile does, when it is a bitmap to convert in bands:
// not run-length encoded, not an icon or cursor, and for a bitmap output a
// depth that needs no palette made from the whole picture. Nothing (and
// nothing written) when it is not; the caller then converts the whole picture.
std::optional<ConvertOutcome> convertInBands(const FilterLibrary& filter, const InputFile& in,
                                             const std::string& out, OutputFormat format,
                                             std::optional<int32_t> bits, const ImageLoadOptions& options,
                                             StagedFile::Existing existing, unsigned threads);
