/*
 * Turns a command-line argument into a picture, whether it names a whole file or one page as
 * FILE:N. parsePageInput only splits the argument, leaving page 0 when none is named;
 * loadPageInput then opens the file and uses that one InputFile for all that follows. A named page
 * is first checked against the icon directory, a page stored as PNG is decoded by the tool, and
 * the rest goes through the filter.
 */
#include "page_input.h"

#include <filesystem>
#include <system_error>

#include "arguments.h"
#include "convert_png_page.h"
#include "convert_save.h"
#include "icon_directory.h"
#include "input_file.h"
#include "png_picture.h"
#include "standin/file_names.h"

namespace {

// With an error_code, a name that cannot be examined counts as no file instead of throwing.
bool isFile(const std::string& path) {
  std::error_code failed;
  return std::filesystem::is_regular_file(standin::pathFromUtf8(path), failed);
}

// The page number after the last colon, when all that follows it is digits.
bool splitPage(const std::string& argument, std::string& path, int32_t& page) {
  // Searching from the end keeps a drive letter in the path: "C:\a.ico:2" splits into "C:\a.ico"
  // and 2.
  const size_t colon = argument.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == argument.size()) return false;
  const std::string digits = argument.substr(colon + 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
  // Page 0 is refused because PageInput uses it for "no page named".
  if (!parseInt32(digits, page) || page < 1) return false;
  path = argument.substr(0, colon);
  return true;
}

LoadOutcome loadPngPage(const PngPage& page, const std::string& name, uint64_t maxPixels,
                        LoadedPicture& loaded, std::string& message) {
  standin::OwnedBitmap bitmap;
  switch (decodePngPage(page, name, maxPixels, bitmap.descriptor, message)) {
    case PngPageDecode::Decoded: break;
    case PngPageDecode::TooLarge: return LoadOutcome::TooLarge;
    case PngPageDecode::Unavailable: return LoadOutcome::NotLoadable;
    case PngPageDecode::Damaged: return LoadOutcome::FilterFailed;
  }
  // The depth is stored before the picture is made, so `loaded` can be half filled on failure; it
  // is complete only after LoadOutcome::Loaded.
  loaded.sourceDepth = pngPictureDepth(bitmap.descriptor);
  if (!pictureFromBitmap(bitmap.descriptor, loaded.picture)) {
    message = name + ": no picture of " + std::to_string(page.header.width) + " x " +
              std::to_string(page.header.height) + " pixels could be made";
    return LoadOutcome::NotLoadable;
  }
  return LoadOutcome::Loaded;
}

// FILE:N must name a page the file has: fltInfo would describe the last one for any page above.
bool checkPageExists(const PageInput& input, const InputFile& file, std::string& message) {
  IconDirectoryListing directory;
  std::string error;
  switch (readIconDirectory(file, directory, error)) {
    case DirectoryRead::Read: break;
    case DirectoryRead::NotDirectory:
      message = input.name + ": " + input.path + " is not an icon or cursor file, so it has no page " +
                std::to_string(input.page);
      return false;
    case DirectoryRead::Damaged: message = error; return false;
  }
  // Pages count from 1: in a file of three entries page 3 passes and page 4 is refused.
  if (static_cast<size_t>(input.page) > directory.entries.size()) {
    message = input.name + ": " + input.path + " has " + std::to_string(directory.entries.size()) + " page" +
              (directory.entries.size() == 1 ? "" : "s");
    return false;
  }
  return true;
}

}  // namespace

PageInput parsePageInput(const std::string& argument) {
  PageInput input{argument, 0, argument};
  std::string path;
  int32_t page = 0;
  // An existing file whose own name ends in ":2" wins over the split. When neither reading finds a
  // file, the argument stays whole, so that the later error names what was typed.
  if (!isFile(argument) && splitPage(argument, path, page) && isFile(path)) {
    input.path = path;
    input.page = page;
  }
  return input;
}

LoadOutcome loadPageInput(const FilterLibrary& filter, const PageInput& input, uint64_t maxPixels,
                          LoadedPicture& loaded, std::string& message) {
  const InputFile file = InputFile::open(input.path);
  if (!file.isOpen()) {
    message = input.path + ": " + file.error();
    return LoadOutcome::NotLoadable;
  }
  if (input.page != 0 && !checkPageExists(input, file, message)) return LoadOutcome::FilterFailed;
  // An icon's PNG-stored image is not the filter's to decode.
  PngPage pngPage;
  switch (findPngPage(file, input.page, pngPage, message)) {
    case PngPageFound::No: break;
    case PngPageFound::Yes:
      // The name takes its number from pngPage, since input.page is 0 when no page was typed.
      return loadPngPage(pngPage, input.path + " page " + std::to_string(pngPage.page), maxPixels, loaded,
                         message);
    case PngPageFound::Damaged: return LoadOutcome::FilterFailed;
  }
  ImageLoadOptions options;
  options.page = input.page;
  options.maxPixels = maxPixels;
  // Set only on this path; for a page decoded above, fromPngFile keeps the value the caller gave
  // it.
  loaded.fromPngFile = isPngFile(file);
  LoadedImage image;
  const LoadOutcome outcome = loadSourceImage(filter, file, options, image, loaded.sourceDepth, message);
  if (outcome != LoadOutcome::Loaded) return outcome;
  if (!pictureFromBitmap(image.target.descriptor, loaded.picture)) {
    message = input.name + ": no picture of its size could be made";
    return LoadOutcome::NotLoadable;
  }
  return LoadOutcome::Loaded;
}
