/*
 * Builds one icon or cursor file from a list of inputs, and parses the two option texts that shape
 * it. createIconFile drives the work: it loads the inputs, has makePages pick or resample a
 * picture for each page, stores each page in a staged file through writeIconPage, lets
 * finishDirectory set the words of the directory entries, and commits. Vectors are matched by
 * index throughout, loaded pictures with order.inputs and depths with pages, so none may be
 * reordered or filtered alone. The parsers check what the text alone can show; limits that depend
 * on a picture are checked after loading.
 */
#include "pages_create.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "arguments.h"
#include "command.h"
#include "convert_save.h"
#include "icon_file_edit.h"
#include "icon_page_write.h"
#include "interface/formats.h"
#include "page_input.h"
#include "png_encode.h"
#include "resample.h"
#include "staged_file.h"

namespace {

constexpr uint16_t ICON_PLANES = 1;

struct Page {
  RgbaPicture picture;
  std::string source;  // the input it came from
  bool resampled = false;
};

int fail(ToolContext& context, int status, const std::string& message) {
  context.err << "dibtool pages create: " << message << "\n";
  return status;
}

// An input that is not loadable counts as a usage error; every other failed outcome is reported as
// a filter failure.
int statusOf(LoadOutcome outcome) {
  return outcome == LoadOutcome::NotLoadable ? EXIT_USAGE : EXIT_FILTER_FAILED;
}

std::string sizeText(int32_t width, int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The input with the most pixels (the first of equals): what every listed size is made from.
size_t largestInput(const std::vector<LoadedPicture>& loaded) {
  // An empty list also yields 0, so callers that index with the result need at least one input.
  size_t largest = 0;
  for (size_t i = 1; i < loaded.size(); ++i) {
    // The product is taken in 64 bits because two 32-bit sides can overflow 32.
    const auto pixels = [&](size_t n) { return int64_t{loaded[n].picture.width} * loaded[n].picture.height; };
    // Strictly greater, so the earlier of equals stays: 32 x 32 and 64 x 16 both have 1024 pixels.
    if (pixels(i) > pixels(largest)) largest = i;
  }
  return largest;
}

// Without sizes each input becomes a page unchanged, and one that is too large fails the whole
// order rather than being shrunk. With sizes the pages follow the order of that list, not that of
// the inputs. On failure `pages` may already hold some pages.
bool makePages(const CreateOrder& order, const std::vector<LoadedPicture>& loaded, std::vector<Page>& pages,
               std::string& error) {
  if (order.sizes.empty()) {
    for (size_t i = 0; i < loaded.size(); ++i) {
      const RgbaPicture& picture = loaded[i].picture;
      if (picture.width > MAX_PAGE_SIDE || picture.height > MAX_PAGE_SIDE) {
        error = order.inputs[i] + ": " + sizeText(picture.width, picture.height) +
                " pixels; a page is at most 256 x 256 (--sizes makes smaller pages from it)";
        return false;
      }
      pages.push_back({picture, order.inputs[i], false});
    }
    return true;
  }
  const size_t largest = largestInput(loaded);
  for (const int32_t side : order.sizes) {
    // An input that is exactly side x side wins over resampling, even when it is not the largest;
    // of several, the first is taken. A 32 x 16 input does not match side 32.
    const auto same = std::find_if(loaded.begin(), loaded.end(), [&](const LoadedPicture& input) {
      return input.picture.width == side && input.picture.height == side;
    });
    if (same != loaded.end()) {
      pages.push_back({same->picture, order.inputs[static_cast<size_t>(same - loaded.begin())], false});
      continue;
    }
    Page page{{}, order.inputs[largest], true};
    if (!fitPicture(loaded[largest].picture, side, page.picture, error)) {
      error = order.inputs[largest] + ": " + error;
      return false;
    }
    pages.push_back(std::move(page));
  }
  return true;
}

// A coordinate of the largest input's hot spot on a page of another size.
uint16_t scaledCoordinate(int32_t value, int32_t pageLength, int32_t referenceLength) {
  // The multiplication comes first and in 64 bits, so the fraction is lost once, at the end: x =
  // 10 on a 48-pixel reference gives 10 * 32 / 48 = 6 on a 32-pixel page. The reference length
  // must not be 0.
  const int64_t scaled = int64_t{value} * pageLength / referenceLength;
  // The clamp needs a page length of at least 1, since its upper bound is pageLength - 1.
  return static_cast<uint16_t>(std::clamp<int64_t>(scaled, 0, pageLength - 1));
}

// Planes and depth on an icon's entries (as readers choose a page by them), the hot spot on a cursor's.
bool finishDirectory(const std::string& path, const CreateOrder& order, const std::vector<Page>& pages,
                     const std::vector<int32_t>& depths, const RgbaPicture& reference, std::string& error) {
  std::vector<uint8_t> file;
  // The file is read back whole, edited in memory and rewritten, so this has to follow the last
  // writeIconPage call.
  if (!readFileBytes(path, file, error)) return false;
  const bool cursor = formatFromExtension(order.output) == OutputFormat::Cur;
  for (size_t i = 0; i < pages.size(); ++i) {
    // These two words hold planes and depth for an icon; for a cursor the same two are replaced
    // below by the hot spot's x and y.
    EntryWords words{ICON_PLANES, static_cast<uint16_t>(depths[i])};
    if (cursor) {
      // A cursor without a given hot spot gets 0,0, the top left corner.
      const auto [x, y] = order.hotspot.value_or(std::pair<int32_t, int32_t>{0, 0});
      words = {scaledCoordinate(x, pages[i].picture.width, reference.width),
               scaledCoordinate(y, pages[i].picture.height, reference.height)};
    }
    // Entries are numbered from 1, so pages[0] belongs to entry 1.
    if (!setEntryWords(file, static_cast<int32_t>(i + 1), words, error)) return false;
  }
  return writeFileBytes(path, file, error);
}

}  // namespace

// Clears `sizes` first; after a failure it may still hold the sides accepted before the bad item,
// so use it only when the result is true.
bool parseSizes(const std::string& text, std::vector<int32_t>& sizes, std::string& error) {
  sizes.clear();
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    int32_t side = 0;
    if (!parseInt32(item, side) || side < 1 || side > MAX_PAGE_SIDE) {
      error = "--sizes takes sides of 1 to 256 pixels, not '" + item + "'";
      return false;
    }
    // Sides are compared as numbers, not as text, so two spellings of one value count as a repeat.
    if (std::find(sizes.begin(), sizes.end(), side) != sizes.end()) {
      error = "--sizes lists " + item + " twice";
      return false;
    }
    sizes.push_back(side);
  }
  // getline yields no empty item after a final comma, so "16,32," passes the loop and has to be
  // caught here. Empty text yields no items, and testing sizes.empty() first keeps back() from
  // being called on an empty string.
  if (sizes.empty() || text.back() == ',') {
    error = "--sizes needs a list of sides such as 16,32,48,256, not '" + text + "'";
    return false;
  }
  return true;
}

// Splits at the first comma and leaves anything after it to the second number. The upper bound
// can't be checked yet, as it depends on the largest input; createIconFile does that. On failure
// `hotspot` may be partly set.
bool parseHotspot(const std::string& text, std::pair<int32_t, int32_t>& hotspot, std::string& error) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos || !parseInt32(text.substr(0, comma), hotspot.first) ||
      !parseInt32(text.substr(comma + 1), hotspot.second) || hotspot.first < 0 || hotspot.second < 0) {
    error = "--hotspot needs X,Y, two whole numbers from 0, not '" + text + "'";
    return false;
  }
  return true;
}

int createIconFile(const FilterLibrary& filter, const CreateOrder& order, ToolContext& context) {
  const std::optional<OutputFormat> format = formatFromExtension(order.output);
  const bool cursor = format == OutputFormat::Cur;
  std::vector<LoadedPicture> loaded(order.inputs.size());
  // The first input that fails ends the command, before the staged file exists.
  for (size_t i = 0; i < order.inputs.size(); ++i) {
    std::string message;
    const LoadOutcome outcome =
        loadPageInput(filter, parsePageInput(order.inputs[i]), order.maxPixels, loaded[i], message);
    if (outcome != LoadOutcome::Loaded) return fail(context, statusOf(outcome), message);
  }
  // Needs at least one input. The reference stays valid to the end because `loaded` is not changed
  // after this.
  const RgbaPicture& reference = loaded[largestInput(loaded)].picture;
  // Coordinates count from 0, so on a reference 32 pixels wide 31 is the last x accepted.
  if (order.hotspot &&
      (order.hotspot->first >= reference.width || order.hotspot->second >= reference.height)) {
    return fail(context, EXIT_USAGE,
                "--hotspot " + std::to_string(order.hotspot->first) + "," +
                    std::to_string(order.hotspot->second) + " lies outside the largest input (" +
                    sizeText(reference.width, reference.height) + ")");
  }
  std::vector<Page> pages;
  std::string error;
  if (!makePages(order, loaded, pages, error)) return fail(context, EXIT_FILTER_FAILED, error);

  // Until commit, pages go to the staged file, so each failed return below leaves the output's old
  // content in place.
  StagedFile staged(order.output,
                    order.force ? StagedFile::Existing::Forced : StagedFile::Existing::Replaced);
  if (!staged.created(error)) return fail(context, EXIT_USAGE, error);
  // Every page is written, and the directory finished, through the open staged file.
  const standin::OfferedOpenFile offer = staged.offerToKernel();
  std::vector<int32_t> depths;
  // The report is held back until the commit succeeds, so a failed run lists no pages as written.
  std::vector<std::string> lines;
  for (size_t i = 0; i < pages.size(); ++i) {
    IconPageOrder pageOrder;
    pageOrder.containerFormat = cursor ? FORMAT_CURSOR : FORMAT_ICON;
    pageOrder.store = order.store;
    pageOrder.bits = order.bits;
    pageOrder.name = "page " + std::to_string(i + 1) + " (" + pages[i].source + ")";
    // Pages are written to the staged path, but this names the final output, beside which a
    // scratch file can be made.
    pageOrder.besidePath = order.output;
    const IconPageOutcome stored = writeIconPage(filter, staged.path(), pages[i].picture, pageOrder);
    if (stored.status != EXIT_DONE) return fail(context, stored.status, stored.message);
    if (!stored.warning.empty()) context.err << "dibtool pages create: warning: " << stored.warning << "\n";
    // The depth actually stored, not the one asked for, goes into the directory entry.
    depths.push_back(stored.bitsPerPixel);
    const RgbaPicture& picture = pages[i].picture;
    lines.push_back("  page " + std::to_string(i + 1) + ": " + sizeText(picture.width, picture.height) +
                    ", " + (stored.png ? "PNG image" : "bitmap") + ", " +
                    std::to_string(stored.bitsPerPixel) + " bits per pixel, from " + pages[i].source +
                    (pages[i].resampled ? " (resampled)" : ""));
  }
  // `depths` must have one element for each page by now, since it is indexed alongside `pages`.
  if (!finishDirectory(staged.path(), order, pages, depths, reference, error)) {
    return fail(context, EXIT_USAGE, error);
  }
  if (!staged.commit(error)) return fail(context, EXIT_USAGE, error);
  for (const std::string& line : lines) context.out << line << "\n";
  context.out << order.output << ": " << (cursor ? "cursor" : "icon") << " file, " << pages.size() << " page"
              << (pages.size() == 1 ? "" : "s") << " written\n";
  return EXIT_DONE;
}
