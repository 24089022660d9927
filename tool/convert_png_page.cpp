/*
 * Converts an icon page that is stored as a PNG, without fltLoad. convertPngPage first decodes the
 * page and compares its size with the header; then it either copies the stored bytes to a PNG
 * output through writeBytes or passes the decoded picture to saveConverted. Both ways stage the
 * output and commit it last, so a failure before that leaves `out` alone.
 */
#include "convert_png_page.h"

#include <cstdio>

#include "command.h"
#include "filter_library.h"
#include "png_picture.h"
#include "standin/file_names.h"
#include "standin/host_bitmaps.h"

namespace {

std::string pageName(const std::string& in, int32_t page) { return in + " page " + std::to_string(page); }

ConvertOutcome writeBytes(const std::vector<uint8_t>& bytes, const std::string& out,
                          StagedFile::Existing existing) {
  std::string error;
  StagedFile staged(out, existing);
  if (!staged.created(error)) return {EXIT_USAGE, error, staged.finalTaken()};
  {
    const standin::OfferedOpenFile offer = staged.offerToKernel();
    std::FILE* file = standin::openUtf8File(staged.path(), "wb");
    bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fwrite may leave bytes in the stream's buffer, so a full disk can show up only when fclose
    // flushes them. The file is closed after a short write as well.
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) return {EXIT_USAGE, out + ": can't be written"};
  }
  if (!staged.commit(error)) return {EXIT_USAGE, error, staged.finalTaken()};
  return {EXIT_DONE, ""};
}

}  // namespace

ConvertOutcome convertPngPage(const FilterLibrary& filter, const std::string& in, const PngPage& page,
                              const std::string& out, OutputFormat format, std::optional<int32_t> bits,
                              const ImageLoadOptions& loadOptions, StagedFile::Existing existing) {
  const std::string name = pageName(in, page.page);
  std::string error;
  // Decoded for every output, so that a damaged PNG is refused before anything is written.
  standin::OwnedBitmap picture;
  switch (decodePngPage(page, name, loadOptions.maxPixels, picture.descriptor, error)) {
    case PngPageDecode::Decoded: break;
    // Only this case gets the page's name in front here; the messages of the two below are passed
    // on as they come.
    case PngPageDecode::Unavailable: return {EXIT_USAGE, name + ": " + error};
    case PngPageDecode::TooLarge:
    case PngPageDecode::Damaged: return {EXIT_FILTER_FAILED, error};
  }
  if (picture.descriptor.width != static_cast<int32_t>(page.header.width) ||
      picture.descriptor.height != static_cast<int32_t>(page.header.height)) {
    return {EXIT_FILTER_FAILED, name + ": the PNG decodes to another size than its header states"};
  }
  // The page's own bytes are written, not the decoded picture, so the PNG comes out unchanged and
  // `bits` plays no part.
  if (format == OutputFormat::Png) return writeBytes(page.bytes, out, existing);
  return saveConverted(filter, picture.descriptor, pngPictureDepth(picture.descriptor), out, format, bits,
                       existing);
}
