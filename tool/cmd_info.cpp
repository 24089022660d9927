// dibtool info: describes a file through fltInfo, as a kernel does before it
// loads one.
#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "arguments.h"
#include "command.h"
#include "describe_file.h"
#include "filter_library.h"
#include "interface/formats.h"
#include "json_writer.h"
#include "kernel_file.h"
#include "png_pages.h"
#include "refusal_cause.h"
#include "result_text.h"

namespace {

// The compression name as the record holds it: up to its zero or its capacity.
std::string compressionText(const ImageFileInfo& info) {
  // The field is an array of fixed size that may be filled to the last character with no zero
  // after it, so it cannot be treated as an ordinary C string. The loop below checks the length
  // before it reads a character, and takes sizeof from the array member because sizeof name would
  // give the size of a pointer.
  const char* name = info.compressionName;
  size_t length = 0;
  while (length < sizeof info.compressionName && name[length] != '\0') ++length;
  // Built from pointer and length, which needs no terminating zero. A name that starts with a zero
  // gives an empty string, which printReadable shows as "none named".
  return std::string(name, length);
}

// The page fltInfo described, when it is stored as a PNG image whose header the tool reads.
std::optional<PngPage> pngPageOf(const InputFile& input, const ImageFileInfo& info) {
  PngPage png;
  std::string error;
  // Uses the page in the record, not the one the user asked for, because the filter may clamp the
  // request: where --page 9 was clamped to 3, the header of image 3 is the one to read. A page
  // below 1 is ruled out before the search. The error text is dropped, as the caller then reports
  // the filter's own refusal.
  if (info.page < 1 || findPngPageHeader(input, info.page, png, error) != PngPageFound::Yes)
    return std::nullopt;
  return png;
}

void printJson(std::ostream& out, const std::string& path, int32_t result, const ImageFileInfo& info,
               const FileOptions& options, const std::optional<PngPage>& png) {
  // Prints the record whatever the result was, so that a refused file still yields its JSON line.
  // For a PNG page just format, width, height and depth are replaced; the other keys keep the
  // record's values.
  JsonObject json;
  json.addName("file", path).add("result", int64_t{result});
  // The record holds no size for a PNG page: its own header gives it.
  if (png) json.add("stored", "png");
  // Both arms of the width and height choices are widened to int64_t before one is picked, so the
  // two sources cannot meet in a narrower or unsigned common type.
  json.add("format", int64_t{png ? png->format : info.format})
      .add("width", png ? int64_t{png->header.width} : int64_t{info.width})
      .add("height", png ? int64_t{png->header.height} : int64_t{info.height})
      .add("bitsPerPixel", int64_t{png ? png->header.bitsPerPixel : info.bitsPerPixel})
      .add("imageSize", int64_t{info.imageSize})
      .add("compressionName", compressionText(info))
      .add("rowOrder", int64_t{info.rowOrder})
      .add("colorOrder", int64_t{info.colorOrder})
      .add("page", int64_t{info.page})
      .add("pageCount", int64_t{info.pageCount})
      .add("xResolution", int64_t{info.xResolution})
      .add("yResolution", int64_t{info.yResolution})
      .add("optionsPage", int64_t{options.page});
  // The newline after each object is what puts every FILE on a line of its own, so a reader can
  // split the output by lines.
  out << json.str() << "\n";
}

void printReadable(std::ostream& out, const std::string& path, const ImageFileInfo& info) {
  // Reached only when fltInfo succeeded, so the record's fields can be shown as they are.
  const std::string compression = compressionText(info);
  out << path << "\n"
      << "  format       " << info.format << " " << formatName(info.format) << "\n"
      << "  size         " << info.width << " x " << info.height << " pixels\n"
      << "  depth        " << info.bitsPerPixel << " bits per pixel\n"
      << "  image size   " << info.imageSize << " bytes\n"
      << "  row order    " << rowOrderName(info.rowOrder) << "\n"
      << "  colour order " << colorOrderName(info.colorOrder) << "\n"
      << "  compression  " << (compression.empty() ? "none named" : compression) << "\n"
      << "  resolution   " << info.xResolution << " x " << info.yResolution << " dots per inch\n";
  // A page count of 0 marks a file that has no pages. An icon file with a single image has a count
  // of 1 and is shown as "page 1 of 1".
  if (info.pageCount != 0) {
    out << "  page         page " << info.page << " of " << info.pageCount << "\n";
  } else {
    out << "  page         single image\n";
  }
}

void printPngPage(std::ostream& out, const std::string& path, int32_t result, const ImageFileInfo& info,
                  const PngPage& png) {
  // Takes size and depth from the PNG's header but the page numbers from the record. The filter's
  // answer is printed as well, so the reader can see that the description did not come from
  // fltInfo.
  out << path << "\n"
      << "  format       " << png.format << " " << formatName(png.format) << "\n"
      << "  stored       PNG image, not decoded by the filter (fltInfo answered " << resultCodeText(result)
      << ")\n"
      << "  size         " << png.header.width << " x " << png.header.height << " pixels\n"
      << "  depth        " << png.header.bitsPerPixel << " bits per pixel\n"
      << "  page         page " << info.page << " of " << info.pageCount << "\n";
}

// Describes one file; the exit status it stands for.
int describeFile(const FilterLibrary& filter, const std::string& path, int32_t page, bool json,
                 bool separated, ToolContext& context) {
  const KernelFile file = KernelFile::openForReading(path);
  if (!file.isOpen()) {
    context.err << "dibtool info: " << path << ": " << file.error() << "\n";
    // A file that cannot be opened counts as EXIT_USAGE, and nothing has gone to stdout by then.
    // runInfo relies on both facts when it decides about blank lines.
    return EXIT_USAGE;
  }
  ImageFileInfo info;
  FileOptions fileOptions;
  // Clears the whole option record, so that fields this command does not set reach the filter as
  // zero. It must come before page is stored, or the page would be lost.
  std::memset(&fileOptions, 0, sizeof fileOptions);
  fileOptions.page = page;
  // The call may alter fileOptions as well as info, which is why printJson receives the options
  // afterwards and shows their page as optionsPage.
  const int32_t result = describeOpenFile(filter, file, fileOptions, info);
  // A page stored as PNG is described from its own header, as pages list does.
  const std::optional<PngPage> png = result != FLT_OK ? pngPageOf(*file.input(), info) : std::nullopt;

  // The blank line separates readable blocks and is left out for JSON, where it would break the
  // rule of one object a line.
  if (!json && separated) context.out << "\n";
  // JSON is tested first because it is printed for success and refusal alike. The readable output
  // has one form for a described file, one for a PNG page and one for a refusal.
  if (json) {
    printJson(context.out, path, result, info, fileOptions, png);
  } else if (result == FLT_OK) {
    printReadable(context.out, path, info);
  } else if (png) {
    printPngPage(context.out, path, result, info, *png);
  } else {
    context.out << path << "\n  result       " << resultCodeText(result) << "\n";
  }
  // A PNG page whose header could be read counts as described: the run ends with EXIT_DONE
  // although fltInfo refused it.
  if (result != FLT_OK && !png) {
    context.err << "dibtool info: " << path << ": " << refusalAnswer("fltInfo", result, path, page) << "\n";
    return EXIT_FILTER_FAILED;
  }
  return EXIT_DONE;
}

// Parses the options, fetches the filter once and describes the files in the order given. A
// failing file does not stop the loop, so the ones after it are still described.
int runInfo(const std::vector<std::string>& arguments, ToolContext& context) {
  static constexpr OptionSpec options[] = {{"--page", true}, {"--json", false}};
  ParsedArguments parsed;
  std::string error;
  if (!parseArguments(arguments, options, parsed, error)) return usageError(infoCommand, context, error);
  if (parsed.positional.empty()) return usageError(infoCommand, context, "no FILE given");
  int32_t page = 0;
  // Read once and used for every FILE; without --page it stays 0.
  if (!readInt32Option(parsed, "--page", page, error)) return usageError(infoCommand, context, error);
  const FilterLibrary* filter = context.filter(context);
  if (filter == nullptr) return EXIT_USAGE;
  // The worst status of any file: a file that can't be opened, then one the filter refuses.
  int status = EXIT_DONE;
  bool described = false;
  for (const std::string& path : parsed.positional) {
    const int fileStatus = describeFile(*filter, path, page, parsed.has("--json"), described, context);
    // Turns true once a file has written to stdout, which an unopened one does not. For
    // missing.bmp a.bmp b.bmp the blank line therefore comes before b.bmp and not before a.bmp.
    described = described || fileStatus != EXIT_USAGE;
    // Depends on the statuses growing with severity: 0 for done, 1 for a refusal, 2 for a file
    // that cannot be opened. Results of 1, 0 and 2 end as 2, and a later success cannot hide an
    // earlier failure.
    status = std::max(status, fileStatus);
  }
  return status;
}

}  // namespace

// Ties the command's name and texts to runInfo. The key list in the help mirrors printJson, and
// its exit statuses mirror describeFile, so a change to either needs one here.
const Command infoCommand = {
    "info",
    "[--page N] [--json] FILE...",
    "describe bitmap, bitmap-array, icon or cursor files",
    "Opens each FILE through the kernel and describes it with fltInfo: format,\n"
    "size, depth, row order, compression, resolution and, for icon and cursor\n"
    "files, which image is described and how many there are.\n"
    "  --page N   image of an icon or cursor file, counted from 1 (default 0);\n"
    "             values outside 1 to the image count are clamped by the filter\n"
    "  --json     print one JSON object per FILE, each on a line of its own, with\n"
    "             the keys file (the name as given; fileBytes beside it, the\n"
    "             name's bytes in hex, when it is not UTF-8), result, format, width,\n"
    "             height, bitsPerPixel, imageSize, compressionName, rowOrder,\n"
    "             colorOrder, page, pageCount, xResolution, yResolution (the\n"
    "             record as it stands after the call) and optionsPage (the\n"
    "             option record's page after the call); for a page stored as a\n"
    "             PNG image also stored \"png\", with format, width, height and\n"
    "             bitsPerPixel from the PNG's own header\n"
    "Exit status: 0 when fltInfo answers 1 for every FILE (or the page is a PNG\n"
    "image, which the tool describes from its header), 1 when it answers\n"
    "anything else for one (the JSON is printed all the same), 2 for a usage\n"
    "error or a file that cannot be opened (the other files are still described).",
    runInfo,
};
