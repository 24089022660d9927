/*
 * Writes each page of one icon or cursor file as a picture file of its own. The input is opened
 * once and shared by all the conversions; its directory gives the page count, and the output
 * folder is made only after that directory has been read. Trouble before the loop ends the
 * command, while a page that fails is reported and counted and the next one still gets its turn.
 */
#include "convert_all_pages.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "command.h"
#include "convert_batch.h"
#include "convert_file.h"
#include "icon_directory.h"
#include "input_file.h"
#include "standin/file_names.h"

namespace fs = std::filesystem;

// Page 3 of "icons/app.ico" becomes "app-page3" plus the format's extension, inside outputDir. The
// input's folder is dropped, so inputs with the same stem share names.
std::string pageOutputName(const AllPagesOrder& order, int32_t page) {
  const fs::path input = standin::pathFromUtf8(order.input);
  const std::string name =
      standin::utf8FromPath(input.stem()) + "-page" + std::to_string(page) + outputExtension(order.format);
  return standin::utf8FromPath(standin::pathFromUtf8(order.outputDir) / standin::pathFromUtf8(name));
}

int convertAllPages(const FilterLibrary& filter, const AllPagesOrder& order, ToolContext& context) {
  const InputFile input = InputFile::open(order.input);
  if (!input.isOpen()) {
    context.err << "dibtool convert: " << order.input << ": " << input.error() << "\n";
    return EXIT_USAGE;
  }
  IconDirectoryListing directory;
  std::string error;
  switch (readIconDirectory(input, directory, error)) {
    case DirectoryRead::Read: break;
    case DirectoryRead::NotDirectory:
      context.err << "dibtool convert: " << order.input
                  << ": not an icon or cursor file (--all-pages writes the pages of one)\n";
      return EXIT_USAGE;
    case DirectoryRead::Damaged:
      context.err << "dibtool convert: " << error << "\n";
      return EXIT_FILTER_FAILED;
  }
  std::error_code failed;
  const fs::path outputDir = standin::pathFromUtf8(order.outputDir);
  fs::create_directories(outputDir, failed);
  // An existing folder is no error for create_directories; the second test also catches a path
  // that is something other than a folder.
  if (failed || !fs::is_directory(outputDir)) {
    context.err << "dibtool convert: " << order.outputDir << ": "
                << (failed ? failed.message() : "not a folder") << "\n";
    return EXIT_USAGE;
  }
  const auto count = static_cast<int32_t>(directory.entries.size());
  int32_t written = 0;
  int32_t failures = 0;
  int32_t kept = 0;
  for (int32_t page = 1; page <= count; ++page) {
    const std::string out = pageOutputName(order, page);
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing and is kept.
    if (!order.force && fs::exists(fs::symlink_status(standin::pathFromUtf8(out), failed))) {
      context.out << "  page " << page << ": kept " << out << ", which exists (--force replaces it)\n";
      ++kept;
      continue;
    }
    ImageLoadOptions load = order.load;
    load.page = page;
    const ConvertOutcome outcome =
        convertInput(filter, input, out, order.format, order.bits, load,
                     order.force ? StagedFile::Existing::Forced : StagedFile::Existing::Replaced);
    if (outcome.status == EXIT_DONE) {
      context.out << "  page " << page << ": " << out << "\n";
      ++written;
    } else {
      context.err << "dibtool convert: page " << page << ": " << outcome.message << "\n";
      ++failures;
    }
  }
  context.out << order.input << ": " << written << " of " << count << " page" << (count == 1 ? "" : "s")
              << " written";
  if (kept != 0) context.out << ", " << kept << " kept";
  if (failures != 0) context.out << ", " << failures << " failed";
  context.out << "\n";
  // Kept pages are not failures: 3 written and 1 kept of 4 gives status 0.
  return failures == 0 ? EXIT_DONE : EXIT_FILTER_FAILED;
}
