/*
 * Prints what an icon or cursor file holds, page by page, as text or JSON, and sums up the pages
 * in one exit status. The directory is read first by the tool's own reader and gives the page
 * count; then the filter is asked about each page, and only a page it refuses is inspected for PNG
 * data. Both answers meet in a ListedPage, which the printers and the failure test read with the
 * filter's result first. A file without such a directory takes a separate path, where the filter's
 * answer for page 1 decides.
 */
#include "cmd_pages_list.h"

#include <cstring>
#include <optional>
#include <ostream>

#include "command.h"
#include "convert_save.h"
#include "describe_file.h"
#include "filter_library.h"
#include "icon_directory.h"
#include "interface/formats.h"
#include "json_writer.h"
#include "kernel_file.h"
#include "png_pages.h"
#include "result_text.h"

namespace {

// One page as listed: what the filter answered and, for a PNG image, its own header.
struct ListedPage {
  int32_t page = 0;
  PageInfo described;
  // Stays Bitmap when the filter described the page, since no inspection is made then; readers
  // therefore test described.result first.
  PageStorage storage = PageStorage::Bitmap;
  // Meaningful only when storage is Png.
  PngHeader png;
  std::string damage;  // why a PNG image can't be used
};

ListedPage listPage(const FilterLibrary& filter, const KernelFile& file,
                    const std::optional<IconDirectoryListing>& directory, int32_t page) {
  ListedPage listed;
  listed.page = page;
  listed.described = describePage(filter, file, page);
  if (listed.described.result != FLT_OK && directory) {
    listed.storage = inspectPage(*file.input(), *directory, page, listed.png, listed.damage);
  }
  return listed;
}

bool pageFailed(const ListedPage& listed) {
  // A sound PNG page is no failure although the filter refuses it; a damaged PNG, or a bitmap the
  // filter refuses, is one.
  return listed.described.result != FLT_OK && listed.storage != PageStorage::Png;
}

void printReadable(std::ostream& out, const ListedPage& listed) {
  out << "  page " << listed.page << ": ";
  const int32_t result = listed.described.result;
  if (result == FLT_OK) {
    out << listed.described.info.width << " x " << listed.described.info.height << ", "
        << listed.described.info.bitsPerPixel << " bits per pixel\n";
  } else if (listed.storage == PageStorage::Png) {
    out << listed.png.width << " x " << listed.png.height << ", PNG image, " << listed.png.bitsPerPixel
        << " bits per pixel; not decoded by the filter: " << filterAnswer("fltInfo", result) << "\n";
  } else if (listed.storage == PageStorage::Damaged) {
    out << "damaged PNG image: " << listed.damage << "\n";
  } else {
    out << filterCodeMessage(result) << "\n";
  }
}

void printJson(std::ostream& out, const std::string& path, int32_t format, int32_t pageCount,
               const ListedPage& listed) {
  JsonObject json;
  json.addName("file", path).add("page", int64_t{listed.page}).add("pageCount", int64_t{pageCount});
  json.add("format", int64_t{format}).add("result", int64_t{listed.described.result});
  const ImageFileInfo& info = listed.described.info;
  if (listed.described.result == FLT_OK) {
    json.add("stored", "bitmap")
        .add("width", int64_t{info.width})
        .add("height", int64_t{info.height})
        .add("bitsPerPixel", int64_t{info.bitsPerPixel});
  } else if (listed.storage == PageStorage::Png) {
    json.add("stored", "png")
        .add("width", int64_t{listed.png.width})
        .add("height", int64_t{listed.png.height})
        .add("bitsPerPixel", int64_t{listed.png.bitsPerPixel});
  } else {
    // The size keys are written as null instead of left out, so a reader finds the same keys for
    // every page; error is the one key added. A damaged PNG still counts as stored "png".
    json.add("stored", listed.storage == PageStorage::Damaged ? "png" : "bitmap")
        .addNull("width")
        .addNull("height")
        .addNull("bitsPerPixel")
        .add("error", listed.storage == PageStorage::Damaged ? listed.damage
                                                             : filterCodeMessage(listed.described.result));
  }
  out << json.str() << "\n";
}

// The function of the same name in cmd_pages.cpp does not clash, because each sits in an unnamed
// namespace.
int filterRefused(ToolContext& context, const std::string& path, int32_t code) {
  context.err << "dibtool pages list: " << path << ": " << filterCodeMessage(code) << "\n";
  return EXIT_FILTER_FAILED;
}

}  // namespace

PageInfo describePage(const FilterLibrary& filter, const KernelFile& file, int32_t page) {
  PageInfo described;
  FileOptions options;
  // Clears the whole record, so that page is the only option set; it must come before the
  // assignment to page.
  std::memset(&options, 0, sizeof options);
  options.page = page;
  described.result = describeOpenFile(filter, file, options, described.info);
  described.pageAsked = page;
  return described;
}

int listPages(const FilterLibrary& filter, const std::string& path, bool json, ToolContext& context) {
  const KernelFile file = KernelFile::openForReading(path);
  if (!file.isOpen()) return cannotRun(pagesCommand, context, path + ": " + file.error());
  std::string error;
  IconDirectoryListing read;
  std::optional<IconDirectoryListing> directory;
  switch (readIconDirectory(*file.input(), read, error)) {
    // directory gets a value only here, so testing it later is the same as asking whether the file
    // has a readable directory.
    case DirectoryRead::Read: directory = std::move(read); break;
    case DirectoryRead::NotDirectory: break;
    case DirectoryRead::Damaged:
      context.err << "dibtool pages list: " << error << "\n";
      return EXIT_FILTER_FAILED;
  }
  if (!directory) {
    const PageInfo first = describePage(filter, file, 1);
    // Not a directory the tool reads: the filter's answer alone decides.
    if (first.result != FLT_OK) {
      // With --json a refusal shows up twice: as an object on the output stream and as a message
      // on the error stream.
      if (json)
        context.out << JsonObject().add("file", path).add("result", int64_t{first.result}).str() << "\n";
      return filterRefused(context, path, first.result);
    }
    const int32_t format = first.info.format;
    if (json) {
      // storage keeps its default, and as the result is FLT_OK here, printJson takes its first
      // branch and uses the filter's size and depth.
      ListedPage single;
      single.page = 1;
      single.described = first;
      printJson(context.out, path, format, 1, single);
    } else {
      context.out << path << ": " << formatName(format)
                  << ", a single image; pages are edited in icon and cursor files\n";
    }
    return EXIT_DONE;
  }
  const int32_t format = formatOfDirectory(*directory);
  const auto count = static_cast<int32_t>(directory->entries.size());
  if (!json) {
    context.out << path << ": " << formatName(format) << " file, " << count << " image"
                << (count == 1 ? "" : "s") << "\n";
  }
  // One failed page sets the status for good, but the loop goes on: with page 2 of 3 damaged, all
  // three are listed and the status is 1.
  int status = EXIT_DONE;
  for (int32_t page = 1; page <= count; ++page) {
    const ListedPage listed = listPage(filter, file, directory, page);
    if (json) {
      printJson(context.out, path, format, count, listed);
    } else {
      printReadable(context.out, listed);
    }
    if (pageFailed(listed)) status = EXIT_FILTER_FAILED;
  }
  return status;
}
