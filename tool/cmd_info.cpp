// dibtool info: describes a file through fltInfo, as a kernel does before it
// loads one.
#include <cstring>
#include <ostream>
#include <string>

#include "arguments.h"
#include "command.h"
#include "filter_library.h"
#include "json_writer.h"
#include "kernel_file.h"
#include "result_text.h"

namespace {

// The compression name as the record holds it: up to its zero or its capacity.
std::string compressionText(const ImageFileInfo& info) {
  const char* name = info.compressionName;
  size_t length = 0;
  while (length < sizeof info.compressionName && name[length] != '\0') ++length;
  return std::string(name, length);
}

void printJson(std::ostream& out, int32_t result, const ImageFileInfo& info, const FileOptions& options) {
  JsonObject json;
  json.add("result", int64_t{result})
      .add("format", int64_t{info.format})
      .add("width", int64_t{info.width})
      .add("height", int64_t{info.height})
      .add("bitsPerPixel", int64_t{info.bitsPerPixel})
      .add("imageSize", int64_t{info.imageSize})
      .add("compressionName", compressionText(info))
      .add("rowOrder", int64_t{info.rowOrder})
      .add("colorOrder", int64_t{info.colorOrder})
      .add("page", int64_t{info.page})
      .add("pageCount", int64_t{info.pageCount})
      .add("xResolution", int64_t{info.xResolution})
      .add("yResolution", int64_t{info.yResolution})
      .add("optionsPage", int64_t{options.page});
  out << json.str() << "\n";
}

void printReadable(std::ostream& out, const std::string& path, const ImageFileInfo& info) {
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
  if (info.pageCount != 0) {
    out << "  page         page " << info.page << " of " << info.pageCount << "\n";
  } else {
    out << "  page         single image\n";
  }
}

int runInfo(const std::vector<std::string>& arguments, ToolContext& context);

}  // namespace

extern const Command infoCommand;
const Command infoCommand = {
    "info",
    "[--page N] [--json] FILE",
    "describe a bitmap, bitmap-array, icon or cursor file",
    "Opens FILE through the kernel and describes it with fltInfo: format, size,\n"
    "depth, row order, compression, resolution and, for icon and cursor files,\n"
    "which image is described and how many there are.\n"
    "  --page N   image of an icon or cursor file, counted from 1 (default 0);\n"
    "             values outside 1 to the image count are clamped by the filter\n"
    "  --json     print exactly one JSON object with the keys result, format,\n"
    "             width, height, bitsPerPixel, imageSize, compressionName,\n"
    "             rowOrder, colorOrder, page, pageCount, xResolution, yResolution\n"
    "             (the record as it stands after the call) and optionsPage\n"
    "             (the option record's page after the call)\n"
    "Exit status: 0 when fltInfo answers 1, 1 for any other answer (the JSON is\n"
    "printed all the same), 2 for a usage error or a file that cannot be opened.",
    runInfo,
};

namespace {

int runInfo(const std::vector<std::string>& arguments, ToolContext& context) {
  static constexpr OptionSpec options[] = {{"--page", true}, {"--json", false}};
  ParsedArguments parsed;
  std::string error;
  if (!parseArguments(arguments, options, parsed, error)) return usageError(infoCommand, context, error);
  if (parsed.positional.size() != 1) {
    return usageError(infoCommand, context,
                      parsed.positional.empty() ? "no FILE given" : "more than one FILE given");
  }
  int32_t page = 0;
  if (const auto text = parsed.value("--page"); text && !parseInt32(*text, page)) {
    return usageError(infoCommand, context, "--page needs a whole number, not '" + *text + "'");
  }
  const std::string& path = parsed.positional[0];

  const FilterLibrary* filter = context.filter(context);
  if (filter == nullptr) return EXIT_USAGE;
  const KernelFile file = KernelFile::openForReading(path);
  if (!file.isOpen()) return cannotRun(infoCommand, context, path + ": " + file.error());

  ImageFileInfo info;
  std::memset(&info, 0, sizeof info);
  FileOptions fileOptions;
  std::memset(&fileOptions, 0, sizeof fileOptions);
  fileOptions.page = page;
  InfoRequest request;
  std::memset(&request, 0, sizeof request);
  request.fileHandle = file.handle();
  request.fileInfo = &info;
  request.options = &fileOptions;
  const int32_t result = filter->info(&request);

  if (parsed.has("--json")) {
    printJson(context.out, result, info, fileOptions);
  } else if (result == FLT_OK) {
    printReadable(context.out, path, info);
  } else {
    context.out << path << "\n  result       " << resultCodeText(result) << "\n";
  }
  if (result != FLT_OK) {
    context.err << "dibtool info: " << path << ": " << resultCodeText(result) << ": "
                << resultCodeMeaning(result) << "\n";
    return EXIT_FILTER_FAILED;
  }
  return EXIT_DONE;
}

}  // namespace
