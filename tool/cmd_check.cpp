// dibtool check: decodes every page of every file, as a kernel loads them, and
// reports each damaged one; nothing is written. The integrity check run over
// collections, and the decode alone for comparisons with other decoders.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "arguments.h"
#include "batch_inputs.h"
#include "command.h"
#include "convert_load.h"
#include "convert_png_page.h"
#include "convert_save.h"
#include "filter_library.h"
#include "icon_directory.h"
#include "input_file.h"
#include "json_writer.h"
#include "result_text.h"
#include "standin/file_names.h"
#include "standin/host_bitmaps.h"
#include "standin/usable_cores.h"

namespace fs = std::filesystem;

namespace {

// A page that failed to decode and why, worded for the report: checkFile has taken the file's name
// off the front of the message.
struct DamagedPage {
  int32_t page = 0;  // 0 for a file without pages
  std::string message;
};

// The result for one file, filled in by one worker and read by the main thread after the join. An
// opened file with nothing in `damaged` is ok; when `opened` is false, `pages` and `damaged` keep
// their defaults and mean nothing.
struct FileCheck {
  std::string path;
  bool opened = true;  // false: `openError` says why
  std::string openError;
  int32_t pages = 0;
  std::vector<DamagedPage> damaged;
};

// Decodes page `page` (0 for a file without pages); the reason it failed, or none.
std::optional<std::string> decodePage(const FilterLibrary& filter, const InputFile& input, int32_t page,
                                      uint64_t maxPixels) {
  std::string message;
  PngPage pngPage;
  // The search for a PNG page comes first and settles the page by itself when it finds one,
  // decoded or damaged. Only No goes on to the filter below.
  switch (findPngPage(input, page, pngPage, message)) {
    case PngPageFound::No: break;
    case PngPageFound::Damaged: return message;
    case PngPageFound::Yes: {
      const std::string name = input.path() + " page " + std::to_string(pngPage.page);
      standin::OwnedBitmap picture;
      if (decodePngPage(pngPage, name, maxPixels, picture.descriptor, message) != PngPageDecode::Decoded) {
        return message;
      }
      return std::nullopt;
    }
  }
  ImageLoadOptions options;
  options.page = page;
  options.maxPixels = maxPixels;
  // Paletted images at their own depth, others as PNG inputs are held for bitmaps: the decode, not a
  // widening.
  options.keepPaletteUpTo = 8;
  options.opaquePngAt24 = true;
  LoadedImage image;
  int32_t sourceDepth = 0;
  if (loadSourceImage(filter, input, options, image, sourceDepth, message) != LoadOutcome::Loaded) {
    return message;
  }
  return std::nullopt;
}

// The pages of an icon or cursor file, as its directory counts them; 0 for any other file.
int32_t pageCountOf(const InputFile& input) {
  IconDirectoryListing directory;
  std::string error;
  // A directory that can't be read is not reported here: the 0 makes checkFile decode the file
  // once as page 0, and that decode gives the verdict. A directory without entries goes the same
  // way.
  if (readIconDirectory(input, directory, error) != DirectoryRead::Read) return 0;
  return static_cast<int32_t>(directory.entries.size());
}

// A message without the file's name in front: the report names the file once.
std::string withoutName(const std::string& message, const std::string& path) {
  const std::string prefix = path + ": ";
  // For "a.ico", the message "a.ico: bad header" becomes "bad header", while one starting "a.ico
  // page 2: " stays whole, as the prefix includes the colon. A message shorter than the prefix
  // compares unequal and is returned as it is.
  return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}

// Runs on a worker's thread and writes to `check` alone, so files can be checked side by side
// without a lock; the filter is shared by all of them.
void checkFile(const FilterLibrary& filter, uint64_t maxPixels, FileCheck& check) {
  const InputFile input = InputFile::open(check.path);
  if (!input.isOpen()) {
    check.opened = false;
    check.openError = input.error();
    return;
  }
  const int32_t count = pageCountOf(input);
  check.pages = std::max(count, 1);
  // With 3 pages this decodes 1, 2 and 3; with none it runs once, for page 0, which is why `pages`
  // is at least 1. A damaged page does not end the loop, so the report lists every bad page of the
  // file.
  for (int32_t page = count > 0 ? 1 : 0; page <= count; ++page) {
    if (const std::optional<std::string> failed = decodePage(filter, input, page, maxPixels)) {
      check.damaged.push_back({page, withoutName(*failed, check.path)});
    }
  }
}

void printReadable(std::ostream& out, std::ostream& err, const FileCheck& check) {
  if (!check.opened) {
    err << "dibtool check: " << check.path << ": " << check.openError << "\n";
    return;
  }
  if (check.damaged.empty()) {
    out << check.path << ": ok, " << check.pages << " page" << (check.pages == 1 ? "" : "s") << "\n";
    return;
  }
  out << check.path << ": damaged, " << check.damaged.size() << " of " << check.pages << " page"
      << (check.pages == 1 ? "" : "s") << "\n";
  for (const DamagedPage& damaged : check.damaged) {
    out << "  " << (damaged.page == 0 ? std::string("image") : "page " + std::to_string(damaged.page)) << ": "
        << damaged.message << "\n";
  }
}

// One object on one line for each file. An unopened file gets only "file" and "error", so a reader
// has to expect "pages", "damaged" and "ok" to be absent.
void printJson(std::ostream& out, const FileCheck& check) {
  JsonObject json;
  json.addName("file", check.path);
  if (!check.opened) {
    json.add("error", check.openError);
    out << json.str() << "\n";
    return;
  }
  JsonArray damaged;
  for (const DamagedPage& page : check.damaged) {
    damaged.add(JsonObject().add("page", int64_t{page.page}).add("message", page.message));
  }
  json.add("pages", int64_t{check.pages}).add("damaged", damaged).add("ok", check.damaged.empty());
  out << json.str() << "\n";
}

FileCheck fileNamed(std::string path) {
  FileCheck check;
  check.path = std::move(path);
  return check;
}

// The files the arguments stand for, in order; a folder that can't be listed gives a file that won't open.
std::vector<FileCheck> filesToCheck(const std::vector<std::string>& arguments, bool recursive) {
  std::vector<FileCheck> files;
  for (const std::string& argument : arguments) {
    std::error_code failed;
    const fs::path path = standin::systemPathFromUtf8(argument);
    // A missing path is no directory either, so it stays in the list as a file and its failure to
    // open is reported by checkFile in its turn.
    if (!fs::is_directory(path, failed)) {
      files.push_back(fileNamed(argument));
      continue;
    }
    const std::vector<FolderPicture> found =
        picturesInFolder(standin::pathFromUtf8(argument), recursive, failed);
    if (failed) {
      FileCheck unlisted = fileNamed(argument);
      // Cleared here so that the workers pass over this entry and the reason the listing failed is
      // kept.
      unlisted.opened = false;
      unlisted.openError = failed.message();
      files.push_back(unlisted);
      continue;
    }
    for (const FolderPicture& file : found) files.push_back(fileNamed(file.path));
  }
  return files;
}

int runCheck(const std::vector<std::string>& arguments, ToolContext& context) {
  static constexpr OptionSpec options[] = {
      {"--recursive", false}, {"-j", true}, {"--json", false}, {"--max-pixels", true}};
  ParsedArguments parsed;
  std::string error;
  if (!parseArguments(arguments, options, parsed, error)) return usageError(checkCommand, context, error);
  if (parsed.positional.empty()) return usageError(checkCommand, context, "no FILE given");
  // Both start at their defaults, because the readers below leave a value alone when its option
  // was not given.
  uint64_t maxPixels = DEFAULT_MAX_PIXELS;
  unsigned workers = standin::usableCores();
  if (!readPixelLimitOption(parsed, maxPixels, error) ||
      !readCountOption(parsed, "-j", "a number", workers, error)) {
    return usageError(checkCommand, context, error);
  }
  const FilterLibrary* filter = context.filter(context);
  if (filter == nullptr) return EXIT_USAGE;

  std::vector<FileCheck> files = filesToCheck(parsed.positional, parsed.has("--recursive"));
  // The shared counter hands each index to one worker only. `files` must not grow or shrink while
  // they run, since they hold references into it.
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < files.size(); i = next++) {
      if (files[i].opened) checkFile(*filter, maxPixels, files[i]);
    }
  };
  // No more workers than files: 3 files on 8 cores use 3. An empty folder can leave no files at
  // all, and the inner max still gives one worker, whose loop ends at once.
  workers = std::min<unsigned>(workers, static_cast<unsigned>(std::max<size_t>(files.size(), 1)));
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
  // The main thread is one of the workers, which is why the loop above starts at 1.
  work();
  // Results are read only after every worker has ended; printing from here keeps the output in the
  // order of `files`, whichever finished first.
  for (std::thread& thread : threads) thread.join();

  int status = EXIT_DONE;
  for (const FileCheck& check : files) {
    if (parsed.has("--json")) {
      printJson(context.out, check);
      // Repeated on stderr because printJson writes to `out` alone; printReadable sends this line
      // to `err` itself.
      if (!check.opened) context.err << "dibtool check: " << check.path << ": " << check.openError << "\n";
    } else {
      printReadable(context.out, context.err, check);
    }
    // A file that can't be opened outranks a damaged one in either order: it overwrites the
    // status, while damage only replaces EXIT_DONE.
    if (!check.opened) {
      status = EXIT_USAGE;
    } else if (!check.damaged.empty() && status == EXIT_DONE) {
      status = EXIT_FILTER_FAILED;
    }
  }
  return status;
}

}  // namespace

// The help text is written by hand: a change to the options table in runCheck, to its exit
// statuses or to DEFAULT_MAX_PIXELS has to be made here too.
const Command checkCommand = {
    "check",
    "[--recursive] [-j N] [--json] [--max-pixels N] FILE...",
    "decode every page of each FILE (or of the pictures in a folder) and report the damaged ones",
    "Decodes every page of each FILE as a kernel loads it: fltInfo, then fltLoad\n"
    "of each image of a bitmap, bitmap array, icon or cursor file (an icon's\n"
    "PNG-stored images with libpng), or a PNG file with libpng. Nothing is\n"
    "written. A folder stands for its .bmp .dib .rle .bga .ico .cur and .png\n"
    "files. Prints one line per file: \"ok\" with its page count, or each damaged\n"
    "page with the reason, in the order the files were given.\n"
    "  --recursive     also the folders' sub-folders\n"
    "  -j N            N files decoded at once (default: the cores this process\n"
    "                  may run on)\n"
    "  --json          one object per file: file, pages, damaged (page and\n"
    "                  message of each), ok\n"
    "  --max-pixels N  a page of more than N pixels counts as damaged (default\n"
    "                  268435456)\n"
    "Exit status: 0 when every page of every file decodes; 1 when any is\n"
    "damaged; 2 for a usage error or a file or folder that cannot be opened (the\n"
    "other files are still checked).",
    runCheck,
};
