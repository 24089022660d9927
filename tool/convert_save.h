// Saving an image through the filter, as a kernel does: the output formats
// the tool offers, their depths, and writes that replace a file only when
// the whole save succeeded. Shared by convert and pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert_load.h"
#include "staged_file.h"

class FilterLibrary;
class InputFile;

enum class OutputFormat { Bmp, BmpRle, Os2, Os2v2, Ico, Cur, Png };

// "bmp", "bmp-rle", "os2", "os2v2", "ico", "cur", "png".
std::optional<OutputFormat> parseOutputFormat(const std::string& name);
// From OUT's extension: .bmp and .dib, .ico, .cur, .png; nothing for any other.
std::optional<OutputFormat> formatFromExtension(const std::string& path);
// The host format code fltSave is asked for (0 for PNG, which the kernel writes).
int32_t hostFormatCode(OutputFormat format);
// The source's depth when the format takes it, else the nearest depth it takes.
int32_t defaultDepth(OutputFormat format, int32_t sourceDepth);

// True when the file starts with the PNG signature.
bool isPngFile(const InputFile& input);
bool isPngFile(const std::string& path);

// Loads IN into a 32-bit source bitmap: a PNG through the kernel's PNG reader
// (its depth counts as 32 with transparency, else 24), any other file through
// fltInfo and fltLoad. `sourceDepth` gets the depth the image had.
LoadOutcome loadSourceImage(const FilterLibrary& filter, const InputFile& input,
                            const ImageLoadOptions& options, LoadedImage& image, int32_t& sourceDepth,
                            std::string& message);
// The same, opening `path` first.
LoadOutcome loadSourceImage(const FilterLibrary& filter, const std::string& path,
                            const ImageLoadOptions& options, LoadedImage& image, int32_t& sourceDepth,
                            std::string& message);

// One fltSave of `source` into `path` with the kernel's save callbacks.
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
