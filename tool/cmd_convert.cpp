// dibtool convert: loads a file through the filter into a 32-bit target, as a
// kernel does, and writes the picture as a PNG, or saves it through the filter
// in any format the filter writes.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include "arguments.h"
#include "command.h"
#include "convert_load.h"
#include "convert_save.h"
#include "filter_library.h"
#include "standin/file_names.h"
#include "standin/png_io.h"

namespace {

int runConvert(const std::vector<std::string>& arguments, ToolContext& context);

}  // namespace

extern const Command convertCommand;
const Command convertCommand = {
    "convert",
    "[--format bmp|bmp-rle|os2|os2v2|ico|cur|png] [--bits N] [--page N] [--max-pixels N] IN OUT",
    "load IN (any file the filter loads, or a PNG) and write it as OUT",
    "Describes IN with fltInfo, loads it with fltLoad into a 32-bit target bitmap\n"
    "of its size (rows placed by the kernel, an icon's mask applied) and writes\n"
    "OUT.png: RGBA when any pixel is transparent, RGB otherwise. IN may also be a\n"
    "PNG. Any other format is written by fltSave from that picture, the depth\n"
    "prepared by the kernel (palettes of 8, 4 and 1 bits reduced when needed, an\n"
    "icon's or cursor's mask from the transparency). OUT is replaced only when\n"
    "the whole conversion succeeds.\n"
    "  --format F      bmp (Windows), bmp-rle (run-length), os2 (OS/2 1.x), os2v2\n"
    "                  (OS/2 2.x), ico, cur or png; by default from OUT's\n"
    "                  extension (.bmp .dib .ico .cur .png)\n"
    "  --bits N        depth to write; by default the source's where the format\n"
    "                  takes it, else the nearest it takes (bmp: 1 4 8 16 24 32;\n"
    "                  bmp-rle: 4 8; os2, os2v2, ico, cur: 1 4 8 24)\n"
    "  --page N        image of an icon or cursor file, counted from 1 (default 0)\n"
    "  --max-pixels N  refuse images of more than N pixels before any bitmap is\n"
    "                  made (default 268435456)\n"
    "Exit status: 0 when the picture was written; 1 when the filter refuses the\n"
    "file, the save or the depth, or the image is above the pixel limit; 2 for a\n"
    "usage error, a file\n"
    "that cannot be opened or an output that cannot be written.",
    runConvert,
};

namespace {

// Writes the PNG beside OUT first, so that a failed write leaves OUT as it was.
bool writePicture(const LoadedImage& image, const std::string& out, std::string& error) {
  StagedFile staged(out);
  if (!staged.created(error)) return false;
  std::string pngError;
  if (standin::writePng(staged.path(), image.target.descriptor, &pngError) != standin::PNG_OK) {
    error = out + ": " + (pngError.empty() ? "the PNG could not be written" : pngError);
    return false;
  }
  return staged.commit(error);
}

int runConvert(const std::vector<std::string>& arguments, ToolContext& context) {
  static constexpr OptionSpec options[] = {
      {"--page", true}, {"--max-pixels", true}, {"--format", true}, {"--bits", true}};
  ParsedArguments parsed;
  std::string error;
  if (!parseArguments(arguments, options, parsed, error)) return usageError(convertCommand, context, error);
  if (parsed.positional.size() != 2) {
    return usageError(convertCommand, context,
                      parsed.positional.size() < 2 ? "IN and OUT are needed" : "more than IN and OUT given");
  }
  ImageLoadOptions loadOptions;
  if (const auto text = parsed.value("--page"); text && !parseInt32(*text, loadOptions.page)) {
    return usageError(convertCommand, context, "--page needs a whole number, not '" + *text + "'");
  }
  if (const auto text = parsed.value("--max-pixels");
      text && !parsePixelLimit(*text, loadOptions.maxPixels)) {
    return usageError(convertCommand, context,
                      "--max-pixels needs a whole number of pixels, not '" + *text + "'");
  }
  const std::string& in = parsed.positional[0];
  const std::string& out = parsed.positional[1];
  const auto formatText = parsed.value("--format");
  const std::optional<OutputFormat> format =
      formatText ? parseOutputFormat(*formatText) : formatFromExtension(out);
  if (!format) {
    return usageError(convertCommand, context,
                      formatText ? "no format '" + *formatText + "'"
                                 : "the format can't be told from '" + out + "': give --format");
  }
  std::optional<int32_t> bits;
  if (const auto text = parsed.value("--bits");
      text && (!parseInt32(*text, bits.emplace()) || *format == OutputFormat::Png)) {
    return usageError(convertCommand, context,
                      *format == OutputFormat::Png ? "--bits does not apply to PNG output"
                                                   : "--bits needs a whole number, not '" + *text + "'");
  }
  if (*format == OutputFormat::Png && !standin::pngAvailable()) {
    return cannotRun(convertCommand, context, "this build has no PNG support");
  }

  const FilterLibrary* filter = context.filter(context);
  if (filter == nullptr) return EXIT_USAGE;
  // A paletted file saved to a paletted depth at least its own keeps its palette and indexes.
  if (*format != OutputFormat::Png) loadOptions.keepPaletteUpTo = bits ? (*bits <= 8 ? *bits : 0) : 8;
  LoadedImage image;
  int32_t sourceDepth = 0;
  switch (loadSourceImage(*filter, in, loadOptions, image, sourceDepth, error)) {
    case LoadOutcome::Loaded: break;
    case LoadOutcome::FilterFailed:
    case LoadOutcome::TooLarge:
      context.err << "dibtool convert: " << error << "\n";
      return EXIT_FILTER_FAILED;
    case LoadOutcome::NotLoadable: return cannotRun(convertCommand, context, error);
  }
  if (*format == OutputFormat::Png) {
    if (!writePicture(image, out, error)) return cannotRun(convertCommand, context, error);
    return EXIT_DONE;
  }
  SaveOrder order;
  order.format = hostFormatCode(*format);
  order.bitsPerPixel = bits ? *bits : defaultDepth(*format, sourceDepth);
  StagedFile staged(out);
  if (!staged.created(error)) return cannotRun(convertCommand, context, error);
  const int32_t saved = saveThroughFilter(*filter, image.target.descriptor, staged.path(), order);
  if (saved != FLT_OK) {
    context.err << "dibtool convert: " << out << ": fltSave answered " << filterCodeMessage(saved) << "\n";
    return EXIT_FILTER_FAILED;
  }
  if (!staged.commit(error)) return cannotRun(convertCommand, context, error);
  return EXIT_DONE;
}

}  // namespace
