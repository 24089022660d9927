// dibtool dump: shows what the filter hands the kernel during a load, for
// people debugging odd files: the load's result, the descriptor fields the
// driver set, the palette it set, and every row exactly as delivered.
#include <ostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "command.h"
#include "dump_load.h"
#include "filter_library.h"
#include "json_writer.h"
#include "refusal_cause.h"
#include "result_text.h"
#include "standin/host_bitmaps.h"

namespace {

// Writes two lower-case digits for each byte, the high half first, so the text reads in the order
// of the bytes: 0x4F 0x0A becomes "4f0a". A count of 0 gives an empty string, and bytes is then
// not read.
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
  // Walks the arguments and removes each --band with its values, so that the ordinary parser never
  // sees them. When --band is repeated, the last one wins.
  for (size_t i = 0; i < arguments.size(); ++i) {
    // What follows "--" is not an option, so a file that is really called --band can still be
    // named after it.
    if (arguments[i] == "--") return true;
    if (arguments[i] != "--band") continue;
    // The last value sits at i + 3, which must be a valid index. With --band at 0 and four
    // arguments, 3 >= 4 is false and the values are there; with three arguments, 3 >= 3 reports
    // the error.
    if (i + 3 >= arguments.size()) {
      error = "--band needs FIRST TOP COUNT";
      return false;
    }
    for (size_t k = 0; k < 3; ++k) {
      // Values are stored as they are parsed, so after a failure band may be half filled. That
      // does no harm, as the caller gives up on false.
      if (!parseInt32(arguments[i + 1 + k], band[k])) {
        error = "--band needs three whole numbers, not '" + arguments[i + 1 + k] + "'";
        return false;
      }
    }
    present = true;
    // Removes the option and its three values, four elements in all. Iterator offsets are signed,
    // hence the casts.
    arguments.erase(arguments.begin() + static_cast<long>(i), arguments.begin() + static_cast<long>(i + 4));
    // The next unread argument has moved to position i, and stepping back lets the loop's ++i land
    // on it. At i = 0 the unsigned index wraps round to its largest value and ++i brings it back
    // to 0, which is well defined.
    --i;
  }
  return true;
}

// Reads the fields as they stand when it is called. printLoad calls it after the load, so what the
// driver changed is what shows. The braces in int64_t{...} make the compiler reject a field type
// that would not fit.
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

// The palette the filter set on the target: the count it passed (from the
// kernel's call log) and the entries the target kept, as "rrggbb"; the
// filter set none when calls.calls is 0.
JsonObject paletteJson(const PaletteCalls& calls, const BitmapDescriptor& target) {
  // Starting from 0, together with the null test in the loop, makes a target without a palette
  // give an empty list.
  int32_t kept = 0;
  const RgbQuad* entries = standin::bitmapPalette(target, &kept);
  JsonArray list;
  for (int32_t i = 0; entries != nullptr && i < kept; ++i) {
    // The order is spelled out by field name because the text is red first, whatever the layout of
    // RgbQuad: red 255, green 128, blue 0 gives "ff8000".
    const uint8_t rgb[3] = {entries[i].red, entries[i].green, entries[i].blue};
    list.add(hexBytes(rgb, 3));
  }
  JsonObject json;
  // count and calls come from the call log while entries come from the target, so the length of
  // entries need not equal count. Seeing such a difference is part of what the dump is for.
  json.add("count", calls.count).add("calls", int64_t{calls.calls}).add("entries", list);
  return json;
}

// Keeps the rows in the order of the log and does not sort them by rowIndex, since the order of
// delivery is itself of interest. A row of 4 bytes gives 8 hex digits; an empty log gives an empty
// array.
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

// False, with the usage error, when the arguments ask for nothing the command does.
bool parseDumpArguments(const std::vector<std::string>& given, DumpOptions& dump, std::string& error) {
  // Works on a copy, because takeBand erases elements and the caller's list is const.
  std::vector<std::string> arguments = given;
  // Has to run before parseArguments: an OptionSpec can only say that an option takes a value or
  // none, so the three numbers of --band would not fit, and two of them would be left over beside
  // FILE.
  if (!takeBand(arguments, dump.banded, dump.band, error)) return false;
  static constexpr OptionSpec options[] = {
      {"--page", true}, {"--buffer", true}, {"--bits", true}, {"--raw", true}, {"--max-pixels", true}};
  ParsedArguments parsed;
  if (!parseArguments(arguments, options, parsed, error)) return false;
  if (parsed.positional.size() != 1) {
    error = parsed.positional.empty() ? "no FILE given" : "more than one FILE given";
    return false;
  }
  // Options that are missing leave the defaults of DumpOptions in place, and the first bad one
  // ends the chain with its message in error.
  if (!readInt32Option(parsed, "--page", dump.page, error) ||
      !readInt32Option(parsed, "--buffer", dump.bufferSize, error, "a whole number of bytes") ||
      !readInt32Option(parsed, "--bits", dump.wantedBits, error) ||
      !readPixelLimitOption(parsed, dump.maxPixels, error)) {
    return false;
  }
  dump.isRaw = parsed.has("--raw");
  // The layout is parsed only if --raw was given, which also guarantees that value() has something
  // to dereference.
  if (dump.isRaw && !parseRawLayout(*parsed.value("--raw"), dump.raw, error)) return false;
  dump.path = parsed.positional[0];
  return true;
}

// Size and depth are taken from the source rather than from its info record. Both printers below
// use this function, so "info" has the same shape whether or not a load took place.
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
  // No load has happened, so result, bitmap and palette are null, while rows is an empty array
  // that a reader can loop over without a special case.
  JsonObject json;
  json.addNull("result")
      .add("info", infoJson(source))
      .addNull("bitmap")
      .addNull("palette")
      .add("rows", JsonArray());
  // The JSON goes to stdout and the explanation to stderr, so a program reading the output gets
  // nothing but JSON.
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
  // Decided by the number of calls, not by the entries: a filter that set a palette of no colours
  // still gets an object, and null means that it never made the call.
  if (load.paletteCalls.calls == 0) {
    json.addNull("palette");
  } else {
    json.add("palette", paletteJson(load.paletteCalls, load.target.descriptor));
  }
  json.add("rows", rowsJson(load.log));
  // Printed before the result is examined, because a failed load is just when the rows delivered
  // so far are most useful.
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

// Goes from arguments to source description, pixel limit, recorded load and output, and any of the
// first three can end the run. The filter is fetched only once the arguments are known to be good.
int runDump(const std::vector<std::string>& arguments, ToolContext& context) {
  DumpOptions dump;
  std::string error;
  if (!parseDumpArguments(arguments, dump, error)) return usageError(dumpCommand, context, error);
  const FilterLibrary* filter = context.filter(context);
  if (filter == nullptr) return EXIT_USAGE;
  DumpSource source;
  // False here means that the source could not be examined at all, and no JSON is printed. A
  // filter that was asked and refused is a different case: it shows in infoResult and is handled
  // next, with JSON.
  if (!describeSource(*filter, dump, source, error)) {
    return cannotRun(dumpCommand, context, dump.path + ": " + error);
  }
  if (source.infoResult != FLT_OK) return printUndescribed(dump, source, context);
  std::string limitMessage;
  // Has to come before loadRecorded, so that an oversized image is turned away before the load
  // begins. This path writes its message to stderr and nothing to stdout.
  if (!checkPixelLimit(source.width, source.height, dump.maxPixels, limitMessage)) {
    context.err << "dibtool dump: " << dump.path << ": " << limitMessage << "\n";
    return EXIT_FILTER_FAILED;
  }
  DumpLoad load;
  // Returns no status of its own here: the filter's answer, the palette calls and the rows all
  // come back in load, and printLoad turns them into the output and the exit status.
  loadRecorded(*filter, dump, source, load);
  return printLoad(dump, source, load, context);
}

}  // namespace

// Ties the command's name, usage, summary and help to runDump. The help describes the JSON keys
// and the defaults by hand, so it must follow when a key in the functions above or an option
// changes.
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
