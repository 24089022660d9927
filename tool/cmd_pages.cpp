// dibtool pages: lists the images of an icon or cursor file and inserts,
// replaces, appends or deletes one, each through the filter's own operations
// (fltInfo, fltSave with the page flags, fltDeletePage). The edit is made on a
// copy beside FILE that replaces it only when the filter succeeded, so a
// refused or failed edit leaves FILE as it was.
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "arguments.h"
#include "cmd_pages_list.h"
#include "command.h"
#include "convert_load.h"
#include "convert_save.h"
#include "filter_library.h"
#include "icon_page_write.h"
#include "interface/formats.h"
#include "kernel_file.h"
#include "page_input.h"
#include "pages_create.h"
#include "result_text.h"

namespace {

// Used where the filter itself answered with a refusal code; returning the exit status lets the
// caller report and leave in one statement.
int filterRefused(ToolContext& context, const std::string& what, const std::string& path, int32_t code) {
  context.err << "dibtool pages " << what << ": " << path << ": " << filterCodeMessage(code) << "\n";
  return EXIT_FILTER_FAILED;
}

// The format of FILE's directory, so that an added image keeps the file's kind.
int32_t containerFormat(const FilterLibrary& filter, const std::string& path) {
  // An unopened FILE reports nothing here and counts as an icon. Both callers come here after
  // copyFromFinal has succeeded on the same path, and it is FILE that is read, not the copy, so
  // the answer describes the file before the edit.
  const KernelFile file = KernelFile::openForReading(path);
  if (!file.isOpen()) return FORMAT_ICON;
  const PageInfo first = describePage(filter, file, 1);
  return first.result == FLT_OK && first.info.format == FORMAT_CURSOR ? FORMAT_CURSOR : FORMAT_ICON;
}

// An image stored by --store's rule (a PNG input by default): as PNG or through the filter.
int editWithStore(const FilterLibrary& filter, const std::string& action, const std::string& path,
                  int32_t page, const std::string& imagePath, const std::optional<int32_t>& bits,
                  PageStore store, bool force, ToolContext& context) {
  // Steps in order: load IMAGE, copy FILE, write the page into the copy, commit. IMAGE comes first
  // so that an unusable picture ends the command before a copy of FILE is made.
  std::string error;
  LoadedPicture loaded;
  const LoadOutcome outcome =
      loadPageInput(filter, parsePageInput(imagePath), DEFAULT_MAX_PIXELS, loaded, error);
  // A picture that can't be loaded at all ends with status 2, like other bad arguments; every
  // other failed outcome ends with status 1.
  if (outcome == LoadOutcome::NotLoadable) return cannotRun(pagesCommand, context, error);
  if (outcome != LoadOutcome::Loaded) {
    context.err << "dibtool pages " << action << ": " << error << "\n";
    return EXIT_FILTER_FAILED;
  }
  // From here on the work is done on the staged copy. Each return before commit() leaves FILE
  // untouched, so a new step that can fail belongs above the commit.
  StagedFile staged(path, force ? StagedFile::Existing::Forced : StagedFile::Existing::Replaced);
  // The copy has to start with FILE's present bytes, because the edit adds to or changes the pages
  // already there instead of writing a new file.
  if (!staged.copyFromFinal(error)) return cannotRun(pagesCommand, context, error);
  IconPageOrder order;
  order.containerFormat = containerFormat(filter, path);
  order.store = store;
  // As for any other IMAGE: its own depth, or the nearest an icon page has.
  order.bits = bits ? *bits : defaultDepth(OutputFormat::Ico, loaded.sourceDepth);
  // Append has no edit kind of its own: it is an insert at page -1. So "insert 2" becomes Insert
  // with page 2, "replace 2" Replace with page 2, and "append" Insert with page -1. The page
  // argument is 0 for append and is not used.
  order.edit = action == "replace" ? PageEdit::Replace : PageEdit::Insert;
  order.page = action == "append" ? -1 : page;
  order.name = imagePath;
  // The page is written to staged.path(); FILE's own path goes along just as besidePath and is not
  // the target.
  order.besidePath = path;
  IconPageOutcome stored;
  {
    // The braces matter: they end the offer's lifetime as soon as writeIconPage returns, before
    // the outcome is examined and before commit() deals with the copy.
    const standin::OfferedOpenFile offer = staged.offerToKernel();
    // The picture is moved out of loaded, so nothing below may read it again. The source depth was
    // taken for order.bits before this point.
    stored = writeIconPage(filter, staged.path(), std::move(loaded.picture), order);
  }
  if (stored.status == EXIT_USAGE) return cannotRun(pagesCommand, context, stored.message);
  if (stored.status != EXIT_DONE) {
    // The message names FILE and not the staged copy, whose name would mean nothing to the user.
    context.err << "dibtool pages " << action << ": " << path << ": " << stored.message << "\n";
    return EXIT_FILTER_FAILED;
  }
  // A warning does not stop the edit: it is printed, the copy is still committed and the status
  // stays 0.
  if (!stored.warning.empty())
    context.err << "dibtool pages " << action << ": warning: " << stored.warning << "\n";
  if (!staged.commit(error)) return cannotRun(pagesCommand, context, error);
  return EXIT_DONE;
}

// Carries out insert, replace, append or delete. imagePath is null for delete and set for the
// other three, and page carries N except for append. There are two routes: editWithStore when a
// choice between PNG and the filter may be needed, else a plain save or delete through the filter
// below.
int editPages(const FilterLibrary& filter, const std::string& action, const std::string& path, int32_t page,
              const std::string* imagePath, const std::optional<int32_t>& bits,
              const std::optional<PageStore>& store, bool force, ToolContext& context) {
  // A PNG, a page given as FILE:N, or any IMAGE with --store.
  if (imagePath != nullptr && (store || isPngFile(*imagePath) || parsePageInput(*imagePath).page != 0)) {
    // Without --store the choice is left to PageStore::Best; an explicit png or bitmap overrides
    // it for this one page.
    return editWithStore(filter, action, path, page, *imagePath, bits, store.value_or(PageStore::Best), force,
                         context);
  }
  std::string error;
  // For delete these two keep their initial values, and the delete branch below does not read
  // them.
  LoadedImage image;
  int32_t sourceDepth = 0;
  if (imagePath != nullptr) {
    // As in editWithStore, the outcome picks the exit status: 1 when the filter failed or the
    // picture is too large, 2 when it can't be loaded at all. An outcome added to LoadOutcome
    // needs its own case here, or it would go on as if the image were loaded.
    switch (loadSourceImage(filter, *imagePath, ImageLoadOptions{}, image, sourceDepth, error)) {
      case LoadOutcome::Loaded: break;
      case LoadOutcome::FilterFailed:
      case LoadOutcome::TooLarge:
        context.err << "dibtool pages " << action << ": " << error << "\n";
        return EXIT_FILTER_FAILED;
      case LoadOutcome::NotLoadable: return cannotRun(pagesCommand, context, error);
    }
  }
  StagedFile staged(path, force ? StagedFile::Existing::Forced : StagedFile::Existing::Replaced);
  if (!staged.copyFromFinal(error)) return cannotRun(pagesCommand, context, error);

  int32_t result = 0;
  // Each branch makes its own offer of the copy and drops it at its closing brace, so the offer
  // covers the filter call and has ended before the copy is checked below.
  if (action == "delete") {
    const standin::OfferedOpenFile offer = staged.offerToKernel();
    DeleteRequest request{staged.path().c_str(), page};
    result = filter.deletePage(&request);
  } else {
    SaveOrder order;
    order.format = containerFormat(filter, path);
    // An explicit --bits wins, for example 8 for "--bits 8"; otherwise the depth is derived from
    // the one loadSourceImage reported for IMAGE.
    order.bitsPerPixel = bits ? *bits : defaultDepth(OutputFormat::Ico, sourceDepth);
    order.saveFlags = action == "replace" ? SAVE_PAGE_REPLACE : SAVE_PAGE_INSERT;
    // Page -1 together with SAVE_PAGE_INSERT is how an append is asked for.
    order.page = action == "append" ? -1 : page;
    const standin::OfferedOpenFile offer = staged.offerToKernel();
    result = saveThroughFilter(filter, image.target.descriptor, staged.path(), order);
  }
  std::string notStored;
  // The copy is checked whatever the filter answered, but a refusal is reported first. If both
  // went wrong, the user sees the filter's code and not the storage message.
  const bool storeFailed = writesNotStored(staged.path(), notStored);
  if (result != FLT_OK) return filterRefused(context, action, path, result);
  if (storeFailed) {
    // The filter answered 1, but the copy is not what it wrote: FILE stays as it was.
    context.err << "dibtool pages " << action << ": " << path << ": " << notStored << "\n";
    return EXIT_FILTER_FAILED;
  }
  // Reached only when the filter answered FLT_OK and the copy was stored; this is the step that
  // makes the edit visible in FILE.
  if (!staged.commit(error)) return cannotRun(pagesCommand, context, error);
  return EXIT_DONE;
}

// Fills a CreateOrder from the arguments and hands it to createIconFile. It has its own checks
// because create takes any number of inputs and options that the other actions refuse.
int runCreate(const ParsedArguments& parsed, ToolContext& context) {
  const std::vector<std::string>& words = parsed.positional;
  // The words include the action itself, so "create out.ico a.png" has three: words[1] is OUT, and
  // the inputs start at words[2].
  if (words.size() < 3) return usageError(pagesCommand, context, "create needs OUT and at least one INPUT");
  CreateOrder order;
  order.output = words[1];
  order.inputs.assign(words.begin() + 2, words.end());
  order.force = parsed.has("--force");
  const std::optional<OutputFormat> format = formatFromExtension(order.output);
  // An empty optional compares unequal to any value, so an unknown or absent extension is refused
  // by the same test as a known but unsuitable one.
  if (format != OutputFormat::Ico && format != OutputFormat::Cur)
    return usageError(pagesCommand, context, "OUT must end in .ico or .cur, not '" + order.output + "'");
  if (parsed.has("--json")) return usageError(pagesCommand, context, "--json is for list");
  std::string error;
  // The condition holds only when --sizes was given and could not be parsed; without the option,
  // order.sizes is left alone.
  if (const auto text = parsed.value("--sizes"); text && !parseSizes(*text, order.sizes, error))
    return usageError(pagesCommand, context, error);
  if (const auto text = parsed.value("--hotspot")) {
    if (format != OutputFormat::Cur) return usageError(pagesCommand, context, "--hotspot is for a .cur file");
    // emplace() creates the hot spot that parseHotspot then fills, so order.hotspot has a value
    // only when the option was given. If parsing fails the whole order is dropped with the return.
    if (!parseHotspot(*text, order.hotspot.emplace(), error)) return usageError(pagesCommand, context, error);
  }
  if (const auto text = parsed.value("--store")) {
    const std::optional<PageStore> store = parsePageStore(*text);
    if (!store) return usageError(pagesCommand, context, "--store takes png or bitmap, not '" + *text + "'");
    order.store = *store;
  }
  // Set before the options are read, so that this limit holds unless --max-pixels gives another.
  order.maxPixels = DEFAULT_MAX_PIXELS;
  // The tests stop at the first failure, so error holds the message for that option, and
  // --max-pixels is not looked at when --bits is wrong.
  if (!readInt32Option(parsed, "--bits", order.bits, error) ||
      !readPixelLimitOption(parsed, order.maxPixels, error)) {
    return usageError(pagesCommand, context, error);
  }
  // The library is loaded only after every argument check, so a usage error is reported even where
  // no filter can be loaded. The callback has already printed the reason when it returns null.
  const FilterLibrary* filter = context.filter(context);
  if (filter == nullptr) return EXIT_USAGE;
  return createIconFile(*filter, order, context);
}

int runPages(const std::vector<std::string>& arguments, ToolContext& context) {
  // The flag tells whether the option takes a value. One table serves all the actions, so an
  // option that parses here may still not suit the action, which the tests further down decide.
  static constexpr OptionSpec options[] = {{"--bits", true},  {"--json", false},   {"--store", true},
                                           {"--sizes", true}, {"--hotspot", true}, {"--max-pixels", true},
                                           {"--force", false}};
  ParsedArguments parsed;
  std::string error;
  if (!parseArguments(arguments, options, parsed, error)) return usageError(pagesCommand, context, error);
  const std::vector<std::string>& words = parsed.positional;
  if (words.empty()) return usageError(pagesCommand, context, "no action given");
  const std::string& action = words[0];
  // Must come before the word count below, which demands an exact number and would not know
  // create.
  if (action == "create") return runCreate(parsed, context);
  // The count includes the action word: "delete a.ico 2" has 3 words and "insert a.ico 2 b.bmp"
  // has 4. Zero marks an unknown action.
  const size_t wanted = action == "list"                              ? 2
                        : action == "append"                          ? 3
                        : action == "delete"                          ? 3
                        : (action == "insert" || action == "replace") ? 4
                                                                      : 0;
  if (wanted == 0) return usageError(pagesCommand, context, "no action '" + action + "'");
  if (words.size() != wanted)
    return usageError(pagesCommand, context, "wrong number of arguments for " + action);
  if (action != "list" && parsed.has("--json"))
    return usageError(pagesCommand, context, "--json is for list");
  if (action == "list" && parsed.has("--force"))
    return usageError(pagesCommand, context, "--force is for the edits");
  for (const char* option : {"--sizes", "--hotspot", "--max-pixels"}) {
    if (parsed.has(option)) return usageError(pagesCommand, context, std::string(option) + " is for create");
  }
  std::optional<PageStore> store;
  if (const auto text = parsed.value("--store")) {
    if (action == "list" || action == "delete")
      return usageError(pagesCommand, context, "--store is for create, insert, replace and append");
    // The result is stored and tested in one step; the test is whether parsePageStore gave a
    // value, not which one.
    if (!(store = parsePageStore(*text)))
      return usageError(pagesCommand, context, "--store takes png or bitmap, not '" + *text + "'");
  }
  std::optional<int32_t> bits;
  if (!readInt32Option(parsed, "--bits", bits, error)) return usageError(pagesCommand, context, error);
  int32_t page = 0;
  const bool numbered = action == "insert" || action == "replace" || action == "delete";
  // words[2] exists here because the count was checked above. Only the form of N is tested;
  // whether FILE has such a page is left to the edit itself.
  if (numbered && !parseInt32(words[2], page)) {
    return usageError(pagesCommand, context, "N needs a whole number, not '" + words[2] + "'");
  }

  const FilterLibrary* filter = context.filter(context);
  if (filter == nullptr) return EXIT_USAGE;
  const std::string& path = words[1];
  if (action == "list") return listPages(*filter, path, parsed.has("--json"), context);
  // The count of 4 separates insert and replace from delete, which has a number but no image. For
  // "replace a.ico 2 b.bmp" this points at words[3]. The pointer refers into parsed, which
  // outlives the call below.
  const std::string* imagePath = action == "append"        ? &words[2]
                                 : numbered && wanted == 4 ? &words[3]
                                                           : nullptr;
  return editPages(*filter, action, path, page, imagePath, bits, store, parsed.has("--force"), context);
}

}  // namespace

// Has to stay outside the unnamed namespace and after the include of command.h: the extern
// declaration there gives this const object external linkage and lets the functions above name it
// before it is defined. The initializers follow the order of Command's fields.
const Command pagesCommand = {
    "pages",
    "list [--json] FILE | create OUT INPUT... | insert FILE N IMAGE | replace FILE N IMAGE | append FILE "
    "IMAGE "
    "| delete FILE N  [--bits N] [--store png|bitmap] [--force]",
    "list, create, insert, replace, append or delete the images of an icon or cursor file",
    "  list FILE            each image of FILE as fltInfo describes it; an image\n"
    "                       stored as PNG (which the filter does not decode) with\n"
    "                       the size and depth its PNG header states, and the\n"
    "                       filter's answer for it\n"
    "  create OUT INPUT...  a new icon (OUT.ico) or cursor (OUT.cur) with one page\n"
    "                       per INPUT, in the order given: a PNG, any file the\n"
    "                       filter loads, or page N of an icon or cursor as FILE:N\n"
    "  insert FILE N IMAGE  IMAGE becomes page N (counted from 1); pages N and on move up\n"
    "  replace FILE N IMAGE IMAGE takes the place of page N\n"
    "  append FILE IMAGE    IMAGE becomes the last page\n"
    "  delete FILE N        page N is removed\n"
    "IMAGE is any file the filter loads, or a PNG; its transparency becomes the\n"
    "image's mask. insert, replace and append save it with fltSave and the page\n"
    "flags of the option record, delete calls fltDeletePage. FILE is changed only\n"
    "when the filter succeeds; the filter keeps the bytes of replaced and deleted\n"
    "images in the file, unreferenced. A read-only OUT or FILE is refused unless\n"
    "--force.\n"
    "Pages are stored the way they read best: one of 256 pixels a side, or with\n"
    "alpha other than 0 and 255, as a PNG image; any other through the filter at\n"
    "the smallest depth that holds its colours exactly (1 bit for black and\n"
    "white, 4 or 8 bits with a palette, else 24), its mask from the alpha; a PNG\n"
    "page is 8-bit RGBA. insert, replace and append choose\n"
    "so between PNG and the filter for a PNG IMAGE, a page given as FILE:N, or\n"
    "any IMAGE with --store.\n"
    "  --bits N   depth of a page stored through the filter (1, 4, 8 or 24); by\n"
    "             default for create the rule above, for insert, replace and\n"
    "             append IMAGE's own depth, or the nearest of these\n"
    "  --store png|bitmap  every page as PNG, or every page through the filter\n"
    "             (alpha then cut to a mask at 128, with a warning naming the page)\n"
    "  --sizes LIST  (create) the pages are the sides listed (16,32,48,256), each\n"
    "             an INPUT of that size or else made from the largest INPUT by\n"
    "             resampling (Catmull-Rom, in linear light, alpha-weighted)\n"
    "  --hotspot X,Y  (create, .cur) the hot spot in the largest INPUT's pixels,\n"
    "             scaled to each page; by default 0,0\n"
    "  --max-pixels N  (create) refuse inputs of more pixels (default 2^28)\n"
    "  --force    replace or edit a read-only OUT or FILE; it stays read-only\n"
    "  --json     (list) one JSON object per page, each on a line of its own, with\n"
    "             the keys file (and fileBytes, as for info), page, pageCount,\n"
    "             format, result (fltInfo's answer),\n"
    "             stored (bitmap or png), width, height, bitsPerPixel (null when\n"
    "             unknown) and, for a page that can't be described, error\n"
    "Exit status: 0 when the filter answered 1 (for list: for every page not\n"
    "stored as PNG); 1 when it refused (the code is named, e.g.\n"
    "\"-310 FLT_E_PAGE_RANGE\") or the kernel could not store the whole file (a\n"
    "full disk); 2 for a usage error or a file that\n"
    "cannot be opened.",
    runPages,
};
