// dibtool convert: loads a file through the filter, as a kernel does, and
// writes the picture as a PNG, or saves it through the filter in any format
// the filter writes; with --output-dir, many files at once.
#include <optional>
#include <ostream>
#include <string>

#include "arguments.h"
#include "batch_inputs.h"
#include "command.h"
#include "convert_all_pages.h"
#include "convert_batch.h"
#include "convert_file.h"
#include "filter_library.h"
#include "standin/png_io.h"
#include "standin/usable_cores.h"

namespace {

// Options that only a batch takes.
constexpr const char* BATCH_ONLY[] = {"--recursive", "--quiet", "--files-from", "-0", "--shard"};
// Options that --all-pages does not take.
constexpr const char* NOT_FOR_ALL_PAGES[] = {"--recursive",  "-j", "--quiet", "--page",
                                             "--files-from", "-0", "--shard"};

// Runs the --all-pages mode: it refuses options that make no sense there, copies the parsed
// arguments into an AllPagesOrder and hands that to convertAllPages, whose result becomes the exit
// status. runConvert has already read the load options, format and bits, so a format that arrives
// empty here means that --format was not given.
int runAllPages(const ParsedArguments& parsed, const ImageLoadOptions& loadOptions,
                const std::optional<OutputFormat>& format, const std::optional<int32_t>& bits,
                ToolContext& context) {
  // The table's order decides which option the message names when several are wrong: with both
  // --page and -j given, the answer speaks of -j, because it stands earlier in the table.
  for (const char* option : NOT_FOR_ALL_PAGES) {
    if (parsed.has(option))
      return usageError(convertCommand, context, std::string(option) + " is not for --all-pages");
  }
  // runConvert comes here on --all-pages alone, without looking for a folder, so the test belongs
  // here. It must also stay ahead of the dereference below, which relies on one of the two
  // spellings being present.
  if (!parsed.has("--output-dir") && !parsed.has("-o")) {
    return usageError(convertCommand, context, "--all-pages needs --output-dir");
  }
  if (parsed.positional.size() != 1) return usageError(convertCommand, context, "--all-pages takes one ICON");
  AllPagesOrder order;
  order.input = parsed.positional[0];
  // --output-dir wins over -o when both are given; nothing is merged and no error is raised.
  order.outputDir = parsed.has("--output-dir") ? *parsed.value("--output-dir") : *parsed.value("-o");
  // Without --format the pages become PNG. In this mode runConvert lets an empty format through
  // for that reason.
  order.format = format.value_or(OutputFormat::Png);
  order.bits = bits;
  order.load = loadOptions;
  order.force = parsed.has("--force");
  // runConvert tests for PNG support only when a format was named. This second test catches the
  // PNG that was chosen by default a few lines above.
  if (order.format == OutputFormat::Png && !standin::pngAvailable()) {
    return cannotRun(convertCommand, context, "this build has no PNG support");
  }
  // The filter is asked for after the arguments have passed, so a mistyped command line is
  // answered without needing the filter at all. A null result ends the command with EXIT_USAGE,
  // and no message is written here.
  const FilterLibrary* filter = context.filter(context);
  if (filter == nullptr) return EXIT_USAGE;
  return convertAllPages(*filter, order, context);
}

// -j N: the cores a conversion, or a batch's workers together, may use; by default all it may run on.
bool parseCores(const ParsedArguments& parsed, unsigned& cores, std::string& error) {
  // The default goes in first and is then offered to readCountOption as the variable to overwrite,
  // so the order of these two lines matters: swapped, the default would wipe out the user's -j.
  cores = standin::usableCores();
  return readCountOption(parsed, "-j", "a number of cores", cores, error);
}

// Runs the --output-dir mode: it checks the rules that hold for a batch alone, gathers the
// arguments into a BatchOrder and passes it to runBatch. runConvert calls it only when
// --output-dir or -o is present and --all-pages is not.
int runBatchConvert(const ParsedArguments& parsed, const ImageLoadOptions& loadOptions,
                    const std::optional<OutputFormat>& format, const std::optional<int32_t>& bits,
                    ToolContext& context) {
  BatchOrder order;
  // One of the two options is certain to be there, since runConvert picks this mode by their
  // presence. A new caller would have to keep that promise, or the second dereference would read
  // an empty optional.
  order.outputDir = parsed.has("--output-dir") ? *parsed.value("--output-dir") : *parsed.value("-o");
  const std::optional<std::string> list = parsed.value("--files-from");
  // Inputs may come from the command line, from the list or from both, so it is an error only when
  // both sources are missing. A list that turns out to hold no names is not caught by this test.
  if (parsed.positional.empty() && !list) return usageError(convertCommand, context, "no INPUT given");
  // A batch has no OUT whose extension could tell the format, so it has to be named. The test also
  // makes the later dereference of format valid.
  if (!format) return usageError(convertCommand, context, "--output-dir needs --format");
  if (parsed.has("-0") && !list) return usageError(convertCommand, context, "-0 needs --files-from");
  // emplace() creates the shard inside the order and parseShard fills it in place. The test on
  // text comes first, so without --shard nothing is created and order.shard stays empty, which is
  // distinct from share 1 of 1. By the rule in the message 4/4 is accepted, while 0/4 and 5/4 are
  // refused.
  if (const auto text = parsed.value("--shard"); text && !parseShard(*text, order.shard.emplace())) {
    return usageError(convertCommand, context,
                      "--shard needs K/N with 1 <= K <= N (share K of N), not '" + *text + "'");
  }
  order.inputs = parsed.positional;
  order.recursive = parsed.has("--recursive");
  order.force = parsed.has("--force");
  order.quiet = parsed.has("--quiet");
  std::string error;
  // order.workers receives the number of cores the whole batch may share, not a number of cores
  // for each file.
  if (!parseCores(parsed, order.workers, error)) return usageError(convertCommand, context, error);
  // Read last, once every argument is known to be good.
  if (list && !readFileList(*list, parsed.has("-0"), order.listed, error)) {
    // The command line itself was well formed and what failed is reading the list, hence cannotRun
    // in place of usageError.
    return cannotRun(convertCommand, context, "--files-from " + error);
  }
  order.format = *format;
  order.bits = bits;
  order.load = loadOptions;
  const FilterLibrary* filter = context.filter(context);
  if (filter == nullptr) return EXIT_USAGE;
  return runBatch(*filter, order, context);
}

// Parses the arguments once for the three modes (one file, a batch, every page of an icon), checks
// what they have in common and then branches. The single conversion is finished here; the other
// two go to runBatchConvert and runAllPages. Checks are ordered so that later lines can rely on
// earlier ones, above all on the number of positional arguments.
int runConvert(const std::vector<std::string>& arguments, ToolContext& context) {
  // The flag after each name says whether the option takes a value. One table serves the three
  // modes, so an option that does not fit the chosen mode still parses and has to be refused by
  // the mode's own checks.
  static constexpr OptionSpec options[] = {
      {"--page", true},       {"--max-pixels", true}, {"--format", true},     {"--bits", true},
      {"--output-dir", true}, {"-o", true},           {"--recursive", false}, {"-j", true},
      {"--force", false},     {"--quiet", false},     {"--all-pages", false}, {"--files-from", true},
      {"-0", false},          {"--shard", true}};
  ParsedArguments parsed;
  std::string error;
  if (!parseArguments(arguments, options, parsed, error)) return usageError(convertCommand, context, error);
  const bool allPages = parsed.has("--all-pages");
  // --all-pages takes precedence: together with --output-dir it is not a batch, as the folder then
  // only says where the pages go.
  const bool batch = !allPages && (parsed.has("--output-dir") || parsed.has("-o"));
  if (!batch && !allPages) {
    // -j is absent from this table on purpose, because a single conversion uses it as well.
    for (const char* option : BATCH_ONLY) {
      if (parsed.has(option))
        return usageError(convertCommand, context, std::string(option) + " needs --output-dir");
    }
    // From here on a single conversion has exactly two positional arguments, which is what allows
    // positional[1] to be read below when the format is worked out.
    if (parsed.positional.size() != 2) {
      return usageError(convertCommand, context,
                        parsed.positional.size() < 2
                            ? "IN and OUT are needed"
                            : "more than IN and OUT given (--output-dir takes many)");
    }
  }
  ImageLoadOptions loadOptions;
  // The || stops at the first option that fails, so error holds the message of that one.
  if (!readInt32Option(parsed, "--page", loadOptions.page, error) ||
      !readPixelLimitOption(parsed, loadOptions.maxPixels, error)) {
    return usageError(convertCommand, context, error);
  }
  const auto formatText = parsed.value("--format");
  // An explicit --format beats the extension of OUT. Batches and --all-pages leave the format
  // empty when it is not given, since positional[1] may not exist there or may be just another
  // input.
  const std::optional<OutputFormat> format =
      formatText ? parseOutputFormat(*formatText)
                 : (batch || allPages ? std::nullopt : formatFromExtension(parsed.positional[1]));
  // An empty format is an error if --format had an unknown value, whatever the mode, or if OUT's
  // extension gave no answer. In the remaining case the mode's own function decides: a batch
  // refuses it, --all-pages falls back to PNG.
  if (!format && (formatText || (!batch && !allPages))) {
    return usageError(convertCommand, context,
                      formatText
                          ? "no format '" + *formatText + "'"
                          : "the format can't be told from '" + parsed.positional[1] + "': give --format");
  }
  // Comparing an empty optional with a value gives false, so no separate test is needed. The
  // format may come from the extension: --bits 8 a.bmp b.png is refused just as with --format png.
  if (parsed.has("--bits") && format == OutputFormat::Png) {
    return usageError(convertCommand, context, "--bits does not apply to PNG output");
  }
  // Stays empty without --bits, which keeps "not asked for" apart from any number the user could
  // give.
  std::optional<int32_t> bits;
  if (!readInt32Option(parsed, "--bits", bits, error)) return usageError(convertCommand, context, error);
  if (format && *format == OutputFormat::Png && !standin::pngAvailable()) {
    return cannotRun(convertCommand, context, "this build has no PNG support");
  }
  if (allPages) return runAllPages(parsed, loadOptions, format, bits, context);
  if (batch) return runBatchConvert(parsed, loadOptions, format, bits, context);

  // The 1 is a mere starting value; parseCores replaces it with the default before it looks at -j.
  unsigned cores = 1;
  if (!parseCores(parsed, cores, error)) return usageError(convertCommand, context, error);
  const FilterLibrary* filter = context.filter(context);
  if (filter == nullptr) return EXIT_USAGE;
  // The format can be dereferenced because a single conversion without one has returned above.
  // Without --force the output is opened as Replaced, not as "keep what exists": an ordinary OUT
  // is overwritten here, whereas a batch skips it.
  const ConvertOutcome outcome = convertFile(
      *filter, parsed.positional[0], parsed.positional[1], *format, bits, loadOptions,
      parsed.has("--force") ? StagedFile::Existing::Forced : StagedFile::Existing::Replaced, cores);
  if (outcome.status != EXIT_DONE) context.err << "dibtool convert: " << outcome.message << "\n";
  return outcome.status;
}

}  // namespace

// The functions above name this object in their error messages while it points back to runConvert,
// so it depends on being declared before its definition. The first line of the usage text leaves
// out "dibtool convert" and the following ones spell it out. The help repeats option names,
// defaults and depths by hand: a change to the options table or a default has to be made here too.
const Command convertCommand = {
    "convert",
    "[--format bmp|bmp-rle|os2|os2v2|ico|cur|png] [--bits N] [--page N] [--max-pixels N] [--force] IN OUT\n"
    "       dibtool convert --format F [OPTION...] --output-dir DIR INPUT...\n"
    "       dibtool convert --format F [OPTION...] --output-dir DIR --files-from LIST [-0] [--shard K/N]\n"
    "       dibtool convert --all-pages [--format F] [--bits N] [--force] --output-dir DIR ICON",
    "load IN (any file the filter loads, or a PNG) and write it as OUT; or many files into DIR",
    "Describes IN with fltInfo, loads it with fltLoad into a target bitmap of its\n"
    "size (rows placed by the kernel, an icon's mask applied) and writes OUT.png in\n"
    "the smallest form that holds every pixel exactly: a palette of 1, 2, 4 or 8\n"
    "bits for at most 256 colours, grey levels for a grey picture, else RGB, or\n"
    "RGBA when any pixel is transparent. IN may also be a\n"
    "PNG. Any other format is written by fltSave from that picture, the depth\n"
    "prepared by the kernel (palettes of 8, 4 and 1 bits reduced when needed, an\n"
    "icon's or cursor's mask from the transparency). OUT is replaced only when\n"
    "the whole conversion succeeds, and is written to disk before it replaces a\n"
    "file. A read-only OUT is refused unless --force.\n"
    "  --format F      bmp (Windows), bmp-rle (run-length), os2 (OS/2 1.x), os2v2\n"
    "                  (OS/2 2.x), ico, cur or png; by default from OUT's\n"
    "                  extension (.bmp .dib .ico .cur .png)\n"
    "  --bits N        depth to write; by default the source's where the format\n"
    "                  takes it, else the nearest it takes (bmp: 1 4 8 16 24 32;\n"
    "                  bmp-rle: 4 8; os2, os2v2, ico, cur: 1 4 8 24)\n"
    "  --page N        image of an icon or cursor file, counted from 1 (default 0)\n"
    "  --max-pixels N  refuse images of more than N pixels before any bitmap is\n"
    "                  made (default 268435456)\n"
    "  -j N            cores the conversion may use (default: all this process\n"
    "                  may run on); a PNG is the same bytes whatever N is\n"
    "  --force         replace a read-only OUT; the new file is read-only too\n"
    "Exit status: 0 when the picture was written; 1 when the filter refuses the\n"
    "file, the save or the depth, the image is above the pixel limit, or the\n"
    "kernel could not store the whole file (a full disk); 2 for a\n"
    "usage error, a file\n"
    "that cannot be opened or an output that cannot be written.\n"
    "\n"
    "Many files: with --output-dir each INPUT (a file, or a folder whose .bmp .dib\n"
    ".rle .bga .ico .cur and .png files are taken) is converted into DIR under its\n"
    "own name with the extension of --format (.bmp, .ico, .cur or .png), by\n"
    "several workers at once. On a terminal stderr shows a progress bar (files\n"
    "done of total, files per second, time left) and a line for each failure;\n"
    "elsewhere only the failure lines. stdout gets a summary: how many converted,\n"
    "failed (each with its reason) and skipped. Inputs that would write the same\n"
    "output fail as a conflict before anything is written.\n"
    "  -o, --output-dir DIR  the folder of the outputs, made when missing\n"
    "  --format F            the format of every output (needed)\n"
    "  --recursive           also the folders' sub-folders, kept as sub-folders of DIR\n"
    "  -j N                  cores the workers share (default: all this process\n"
    "                        may run on): N workers, or fewer files each on\n"
    "                        several cores\n"
    "  --force               replace outputs that exist, read-only ones too\n"
    "                        (default: keep them, skipped)\n"
    "  --quiet               no progress and no failure lines on stderr\n"
    "  --files-from LIST     also the files LIST names, one a line (- for standard\n"
    "                        input); each output goes under DIR at the file's path\n"
    "                        as listed, less its root: a.bmp and old/a.bmp give\n"
    "                        DIR/a.png and DIR/old/a.png. A path with .. fails.\n"
    "  -0                    the names of LIST are separated by NUL bytes, as\n"
    "                        find -print0 writes them\n"
    "  --shard K/N           convert only share K of N (1 <= K <= N): runs given the\n"
    "                        same inputs and K = 1 to N convert each file exactly\n"
    "                        once between them, on one machine or many; the share\n"
    "                        is a hash of each input's path as given\n"
    "Exit status: 0 when every file converted or was kept; 1 when any failed; 2\n"
    "for a usage error or an output folder that can't be made.\n"
    "\n"
    "Every page: with --all-pages each page N of the icon or cursor file ICON is\n"
    "written into DIR as <ICON's name without extension>-page<N> with the\n"
    "extension of --format (png by default): app.ico gives app-page1.png,\n"
    "app-page2.png, ... An image that the file stores as PNG, which the filter\n"
    "does not decode, is written as its own PNG bytes unchanged to a PNG output\n"
    "and decoded with libpng for any other (so too with --page N). An output that\n"
    "exists is kept unless --force. Exit status: 0 when every page was written\n"
    "or kept; 1 when any failed; 2 for a usage error or an ICON that is no icon\n"
    "or cursor file.",
    runConvert,
};
