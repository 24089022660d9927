// dibtool dump: shows what the filter hands the kernel during a load, for
// people debugging odd files: the load's result, the descriptor fields the
// driver set, the palette it set, and every row exactly as delivered.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "command.h"
#include "convert_load.h"
#include "describe_file.h"
#include "filter_library.h"
#include "json_writer.h"
#include "kernel_file.h"
#include "raw_description.h"
#include "refusal_cause.h"
#include "result_text.h"
#include "standin/host_bitmaps.h"
#include "standin/row_placement.h"
#include "standin/test_controls.h"

namespace {

// One delivered row, copied before the filter reuses its buffer.
struct RecordedRow {
  int32_t rowIndex;
  int32_t rowFlags;
  int32_t rowCount;
  std::vector<uint8_t> bytes;
};

struct RowLog {
  size_t rowBytes = 0;  // stride of the stored rows: how much of each row buffer is data
  std::vector<RecordedRow> rows;
};

// Records a row and lets the load go on; it places nothing.
int32_t DIB_CALL recordRow(ImageFileInfo* /*fileInfo*/, BitmapDescriptor* /*bitmap*/, uint8_t* row,
                           int32_t rowFlags, int32_t rowIndex, int32_t rowCount, uint32_t callbackData) {
  auto* log = reinterpret_cast<RowLog*>(static_cast<uintptr_t>(callbackData));
  log->rows.push_back(
      RecordedRow{rowIndex, rowFlags, rowCount, std::vector<uint8_t>(row, row + log->rowBytes)});
  return FLT_OK;
}

std::string hexBytes(const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0xF]);
  }
  return text;
}

// "--band FIRST TOP COUNT" takes three values; it is taken out before the other options are parsed.
bool takeBand(std::vector<std::string>& arguments, bool& present, int32_t band[3], std::string& error) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--") return true;
    if (arguments[i] != "--band") continue;
    if (i + 3 >= arguments.size()) {
      error = "--band needs FIRST TOP COUNT";
      return false;
    }
    for (size_t k = 0; k < 3; ++k) {
      if (!parseInt32(arguments[i + 1 + k], band[k])) {
        error = "--band needs three whole numbers, not '" + arguments[i + 1 + k] + "'";
        return false;
      }
    }
    present = true;
    arguments.erase(arguments.begin() + static_cast<long>(i), arguments.begin() + static_cast<long>(i + 4));
    --i;
  }
  return true;
}

JsonObject bitmapJson(const BitmapDescriptor& bitmap) {
  JsonObject json;
  json.add("width", int64_t{bitmap.width})
      .add("height", int64_t{bitmap.height})
      .add("bitsPerPixel", int64_t{bitmap.bitsPerPixel})
      .add("colorCount", int64_t{bitmap.colorCount})
      .add("rowOrder", int64_t{bitmap.rowOrder})
      .add("colorOrder", int64_t{bitmap.colorOrder})
      .add("xResolution", int64_t{bitmap.xResolution})
      .add("yResolution", int64_t{bitmap.yResolution});
  return json;
}

// The palette calls the kernel logged for the target: the count last passed, and how often.
struct PaletteCalls {
  int64_t count = -1;
  int32_t calls = 0;
};

PaletteCalls paletteCallsOf(const BitmapDescriptor& target) {
  const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&target));
  PaletteCalls found;
  for (const standin::CallRecord& call : standin::callsOf(standin::Service::BitmapSetPalette)) {
    if (call.args.size() >= 3 && call.args[0] == address) {
      found.count = static_cast<int32_t>(call.args[2]);
      ++found.calls;
    }
  }
  return found;
}

// The palette the filter set on the target: the count it passed (from the
// kernel's call log) and the entries the target kept, as "rrggbb"; the
// filter set none when calls.calls is 0.
JsonObject paletteJson(const PaletteCalls& calls, const BitmapDescriptor& target) {
  int32_t kept = 0;
  const RgbQuad* entries = standin::bitmapPalette(target, &kept);
  JsonArray list;
  for (int32_t i = 0; entries != nullptr && i < kept; ++i) {
    const uint8_t rgb[3] = {entries[i].red, entries[i].green, entries[i].blue};
    list.add(hexBytes(rgb, 3));
  }
  JsonObject json;
  json.add("count", calls.count).add("calls", int64_t{calls.calls}).add("entries", list);
  return json;
}

JsonArray rowsJson(const RowLog& log) {
  JsonArray list;
  for (const RecordedRow& row : log.rows) {
    JsonObject json;
    json.add("rowIndex", int64_t{row.rowIndex})
        .add("rowFlags", int64_t{row.rowFlags})
        .add("rowCount", int64_t{row.rowCount})
        .add("bytes", hexBytes(row.bytes.data(), row.bytes.size()));
    list.add(json);
  }
  return list;
}

// What the command line asks for.
struct DumpOptions {
  std::string path;
  int32_t page = 0;
  int32_t bufferSize = standin::DEFAULT_READ_BUFFER_SIZE;
  int32_t wantedBits = 0;
  uint64_t maxPixels = DEFAULT_MAX_PIXELS;
  bool banded = false;
  int32_t band[3] = {0, 0, 0};
  bool isRaw = false;
  RawLayout raw;
};

// False, with the usage error, when the arguments ask for nothing the command does.
bool parseDumpArguments(const std::vector<std::string>& given, DumpOptions& dump, std::string& error) {
  std::vector<std::string> arguments = given;
  if (!takeBand(arguments, dump.banded, dump.band, error)) return false;
  static constexpr OptionSpec options[] = {
      {"--page", true}, {"--buffer", true}, {"--bits", true}, {"--raw", true}, {"--max-pixels", true}};
  ParsedArguments parsed;
  if (!parseArguments(arguments, options, parsed, error)) return false;
  if (parsed.positional.size() != 1) {
    error = parsed.positional.empty() ? "no FILE given" : "more than one FILE given";
    return false;
  }
  if (!readInt32Option(parsed, "--page", dump.page, error) ||
      !readInt32Option(parsed, "--buffer", dump.bufferSize, error, "a whole number of bytes") ||
      !readInt32Option(parsed, "--bits", dump.wantedBits, error) ||
      !readPixelLimitOption(parsed, dump.maxPixels, error)) {
    return false;
  }
  dump.isRaw = parsed.has("--raw");
  if (dump.isRaw && !parseRawLayout(*parsed.value("--raw"), dump.raw, error)) return false;
  dump.path = parsed.positional[0];
  return true;
}

// The image as the load will see it: what fltInfo said, or the raw description.
struct DumpSource {
  ImageFileInfo info{};
  FileOptions fileOptions{};
  int32_t infoResult = FLT_OK;
  int32_t width = 0;
  int32_t height = 0;
  int32_t storedBits = 0;
};

// False, with the reason, when the file cannot be opened.
bool describeSource(const FilterLibrary& filter, const DumpOptions& dump, DumpSource& source,
                    std::string& error) {
  std::memset(&source.info, 0, sizeof source.info);
  std::memset(&source.fileOptions, 0, sizeof source.fileOptions);
  source.fileOptions.page = dump.page;
  source.width = dump.raw.width;
  source.height = dump.raw.height;
  source.storedBits = dump.raw.bits;
  if (dump.isRaw) {
    source.info.format = dump.raw.format;
    return true;
  }
  const KernelFile file = KernelFile::openForReading(dump.path);
  if (!file.isOpen()) {
    error = file.error();
    return false;
  }
  source.infoResult = describeOpenFile(filter, file, source.fileOptions, source.info);
  // The load reads the page as the kernel passes it, not as fltInfo clamped it.
  source.fileOptions.page = dump.page;
  source.width = source.info.width;
  source.height = source.info.height;
  source.storedBits = source.info.bitsPerPixel;
  return true;
}

// What the load did: its answer, the target it filled, the rows it delivered
// and the palette calls the kernel logged for the target.
struct DumpLoad {
  standin::OwnedBitmap target;
  RowLog log;
  PaletteCalls paletteCalls;
  int32_t result = 0;
};

void loadRecorded(const FilterLibrary& filter, const DumpOptions& dump, DumpSource& source, DumpLoad& load) {
  const RawLayout& raw = dump.raw;
  // A real kernel bitmap where the kernel can make one (an icon's mask is applied to it).
  const int32_t targetBits =
      dump.isRaw ? raw.bits : (dump.wantedBits != 0 ? dump.wantedBits : source.storedBits);
  standin::OwnedBitmap& target = load.target;
  if (target.make(source.width, source.height, targetBits) != FLT_OK) {
    standin::releaseBitmap(target.descriptor);
    std::memset(&target.descriptor, 0, sizeof target.descriptor);
    target.descriptor.width = source.width;
    target.descriptor.height = source.height;
    target.descriptor.bitsPerPixel = targetBits;
  }
  RawDescription rawDescription;
  std::memset(&rawDescription, 0, sizeof rawDescription);
  if (dump.isRaw) {
    rawDescription.dataOffset = raw.offset;
    rawDescription.rawFlags = raw.flags;
    rawDescription.redMask = raw.masks[0];
    rawDescription.greenMask = raw.masks[1];
    rawDescription.blueMask = raw.masks[2];
    for (size_t i = 0; i < raw.palette.size(); ++i) rawDescription.palette[i] = raw.palette[i];
    // The raw loader sets as many entries as the target says it has.
    target.descriptor.colorCount = !raw.palette.empty()
                                       ? static_cast<int32_t>(raw.palette.size())
                                       : static_cast<int32_t>(standin::paletteEntriesOf(raw.bits));
  }

  // Rows arrive only when the filter can lay them out, and then with this stride.
  load.log.rowBytes = standin::storedRowBytes(source.storedBits, source.width);

  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  request.fileName = dump.path.c_str();
  request.bitmap = &target.descriptor;
  request.rowCallback = recordRow;
  request.callbackData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&load.log));
  request.readBufferSize = dump.bufferSize;
  request.partialLoad = dump.banded ? 1 : 0;
  request.bandFirstRow = dump.band[0];
  request.bandTopRow = dump.band[1];
  request.bandRowCount = dump.band[2];
  request.fileInfo = &source.info;
  request.useRawOffset = raw.useOffset ? 1u : 0u;
  request.options = &source.fileOptions;
  request.rawDescription = &rawDescription;
  standin::setCallLogging(true);
  standin::clearCallLog();
  load.result = filter.load(&request);
  load.paletteCalls = paletteCallsOf(target.descriptor);
  standin::clearCallLog();
}

JsonObject infoJson(const DumpSource& source) {
  JsonObject json;
  json.add("result", int64_t{source.infoResult})
      .add("format", int64_t{source.info.format})
      .add("width", int64_t{source.width})
      .add("height", int64_t{source.height})
      .add("bitsPerPixel", int64_t{source.storedBits});
  return json;
}

// The JSON of a file the filter would not describe, and the message; the exit status.
int printUndescribed(const DumpOptions& dump, const DumpSource& source, ToolContext& context) {
  JsonObject json;
  json.addNull("result")
      .add("info", infoJson(source))
      .addNull("bitmap")
      .addNull("palette")
      .add("rows", JsonArray());
  context.out << json.str() << "\n";
  context.err << "dibtool dump: " << dump.path << ": "
              << refusalAnswer("fltInfo", source.infoResult, dump.path, dump.page) << "; nothing loaded\n";
  return EXIT_FILTER_FAILED;
}

// The JSON of a load, and the message when it failed; the exit status.
int printLoad(const DumpOptions& dump, const DumpSource& source, const DumpLoad& load, ToolContext& context) {
  JsonObject json;
  json.add("result", int64_t{load.result})
      .add("resultName", resultCodeText(load.result))
      .add("info", infoJson(source))
      .add("bitmap", bitmapJson(load.target.descriptor));
  if (load.paletteCalls.calls == 0) {
    json.addNull("palette");
  } else {
    json.add("palette", paletteJson(load.paletteCalls, load.target.descriptor));
  }
  json.add("rows", rowsJson(load.log));
  context.out << json.str() << "\n";
  if (load.result != FLT_OK) {
    context.err << "dibtool dump: " << dump.path << ": "
                << (dump.isRaw ? filterAnswer("fltLoad", load.result)
                               : refusalAnswer("fltLoad", load.result, dump.path, dump.page))
                << "\n";
    return EXIT_FILTER_FAILED;
  }
  return EXIT_DONE;
}

int runDump(const std::vector<std::string>& arguments, ToolContext& context) {
  DumpOptions dump;
  std::string error;
  if (!parseDumpArguments(arguments, dump, error)) return usageError(dumpCommand, context, error);
  const FilterLibrary* filter = context.filter(context);
  if (filter == nullptr) return EXIT_USAGE;
  DumpSource source;
  if (!describeSource(*filter, dump, source, error)) {
    return cannotRun(dumpCommand, context, dump.path + ": " + error);
  }
  if (source.infoResult != FLT_OK) return printUndescribed(dump, source, context);
  std::string limitMessage;
  if (!checkPixelLimit(source.width, source.height, dump.maxPixels, limitMessage)) {
    context.err << "dibtool dump: " << dump.path << ": " << limitMessage << "\n";
    return EXIT_FILTER_FAILED;
  }
  DumpLoad load;
  loadRecorded(*filter, dump, source, load);
  return printLoad(dump, source, load, context);
}

}  // namespace

const Command dumpCommand = {
    "dump",
    "[--page N] [--buffer BYTES] [--bits N] [--band FIRST TOP COUNT] [--raw W,H,BITS,FORMAT[,offset=N]"
    "[,masks=555|565][,palette=FILE]] [--max-pixels N] FILE",
    "show as JSON what the filter hands the kernel while it loads FILE",
    "Loads FILE with fltLoad into a target bitmap of the file's size and prints one\n"
    "JSON object: result (the load's answer), info (what fltInfo said), bitmap (the\n"
    "target's fields after the load: the driver sets colorCount, rowOrder,\n"
    "colorOrder and the resolutions), palette (null, or the count the filter passed\n"
    "to krnBitmapSetPalette, how often it did, and the entries the target kept, as\n"
    "rrggbb) and rows: every row the callback received, in order, with rowIndex,\n"
    "rowFlags, rowCount and the stored row bytes as hex, exactly as delivered (the\n"
    "rows are recorded, not placed).\n"
    "  --page N        image of an icon or cursor file, counted from 1 (default 0)\n"
    "  --buffer BYTES  the read buffer size asked of the filter (default 1048576)\n"
    "  --bits N        the depth the target asks for (default: the file's own)\n"
    "  --band FIRST TOP COUNT  load only a band: bandFirstRow, bandTopRow and\n"
    "                  bandRowCount, as a kernel gives them\n"
    "  --raw W,H,BITS,FORMAT[,offset=N][,masks=555|565][,palette=FILE]\n"
    "                  FILE is raw pixel data W x H at BITS per pixel, FORMAT 156\n"
    "                  (raw), 157 (rle4), 158 (rle8) or 159 (bitfields); offset=N:\n"
    "                  the data starts at byte N; masks: 16-bit colour masks;\n"
    "                  palette=FILE: up to 256 entries of 4 bytes (blue, green,\n"
    "                  red, reserved), otherwise the kernel's standard colours\n"
    "  --max-pixels N  refuse images of more than N pixels (default 268435456)\n"
    "Exit status: 0 when the load answers 1, 1 for any other answer (the JSON is\n"
    "printed all the same) or an image above the pixel limit, 2 for a usage error\n"
    "or a file that cannot be opened.",
    runDump,
};
