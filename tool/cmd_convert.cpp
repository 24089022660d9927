// dibtool convert: loads a file through the filter into a 32-bit target, as a
// kernel does, and writes the picture as a PNG.
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#include "arguments.h"
#include "command.h"
#include "convert_load.h"
#include "filter_library.h"
#include "standin/png_io.h"

namespace {

int runConvert(const std::vector<std::string>& arguments, ToolContext& context);

}  // namespace

extern const Command convertCommand;
const Command convertCommand = {
    "convert",
    "[--page N] [--max-pixels N] IN OUT.png",
    "load IN through the filter and write its picture as a PNG",
    "Describes IN with fltInfo, loads it with fltLoad into a 32-bit target bitmap\n"
    "of its size (rows placed by the kernel, an icon's mask applied) and writes\n"
    "OUT.png: RGBA when any pixel is transparent, RGB otherwise. OUT.png is\n"
    "replaced only when the whole conversion succeeds.\n"
    "  --page N        image of an icon or cursor file, counted from 1 (default 0)\n"
    "  --max-pixels N  refuse images of more than N pixels before any bitmap is\n"
    "                  made (default 268435456)\n"
    "Exit status: 0 when the picture was written; 1 when the filter refuses the\n"
    "file or the image is above the pixel limit; 2 for a usage error, a file\n"
    "that cannot be opened or an output that cannot be written.",
    runConvert,
};

namespace {

// Writes the PNG beside OUT first, so that a failed write leaves OUT as it was.
bool writePicture(const LoadedImage& image, const std::string& out, std::string& error) {
  const std::string temporary = out + ".dibtool-partial";
  std::string pngError;
  if (standin::writePng(temporary, image.target.descriptor, &pngError) != standin::PNG_OK) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    error = out + ": " + (pngError.empty() ? "the PNG could not be written" : pngError);
    return false;
  }
  std::error_code renamed;
  std::filesystem::rename(temporary, out, renamed);
  if (renamed) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    error = out + ": " + renamed.message();
    return false;
  }
  return true;
}

int runConvert(const std::vector<std::string>& arguments, ToolContext& context) {
  static constexpr OptionSpec options[] = {{"--page", true}, {"--max-pixels", true}};
  ParsedArguments parsed;
  std::string error;
  if (!parseArguments(arguments, options, parsed, error)) return usageError(convertCommand, context, error);
  if (parsed.positional.size() != 2) {
    return usageError(convertCommand, context, parsed.positional.size() < 2 ? "IN and OUT.png are needed"
                                                                            : "more than IN and OUT.png given");
  }
  ImageLoadOptions loadOptions;
  if (const auto text = parsed.value("--page"); text && !parseInt32(*text, loadOptions.page)) {
    return usageError(convertCommand, context, "--page needs a whole number, not '" + *text + "'");
  }
  if (const auto text = parsed.value("--max-pixels"); text && !parsePixelLimit(*text, loadOptions.maxPixels)) {
    return usageError(convertCommand, context, "--max-pixels needs a whole number of pixels, not '" + *text + "'");
  }
  if (!standin::pngAvailable()) return cannotRun(convertCommand, context, "this build has no PNG support");
  const std::string& in = parsed.positional[0];
  const std::string& out = parsed.positional[1];

  const FilterLibrary* filter = context.filter(context);
  if (filter == nullptr) return EXIT_USAGE;
  LoadedImage image;
  switch (loadIntoTarget(*filter, in, loadOptions, image, error)) {
    case LoadOutcome::Loaded: break;
    case LoadOutcome::FilterFailed:
    case LoadOutcome::TooLarge: context.err << "dibtool convert: " << error << "\n"; return EXIT_FILTER_FAILED;
    case LoadOutcome::NotLoadable: return cannotRun(convertCommand, context, error);
  }
  if (!writePicture(image, out, error)) return cannotRun(convertCommand, context, error);
  return EXIT_DONE;
}

}  // namespace
