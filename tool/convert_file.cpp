#include "convert_file.h"

#include "command.h"
#include "convert_bands.h"
#include "convert_png_page.h"
#include "filter_library.h"
#include "input_file.h"
#include "result_text.h"
#include "standin/png_io.h"

namespace {

// Writes the PNG beside OUT first, so that a failed write leaves OUT as it was.
ConvertOutcome writePicture(const LoadedImage& image, const std::string& out, StagedFile::Existing existing,
                            unsigned threads) {
  std::string error;
  StagedFile staged(out, existing);
  if (!staged.created(error)) return {EXIT_USAGE, error, staged.finalTaken()};
  std::string pngError;
  int32_t written = 0;
  {
    const standin::OfferedOpenFile offer = staged.offerToKernel();
    written = standin::writePng(staged.path(), image.target.descriptor, &pngError,
                                standin::PngChannels::AsNeeded, threads);
  }
  if (written != standin::PNG_OK) {
    return {EXIT_USAGE, out + ": " + (pngError.empty() ? "the PNG could not be written" : pngError)};
  }
  if (!staged.commit(error)) return {EXIT_USAGE, error, staged.finalTaken()};
  return {EXIT_DONE, ""};
}

}  // namespace

ConvertOutcome saveConverted(const FilterLibrary& filter, BitmapDescriptor& picture, int32_t sourceDepth,
                             const std::string& out, OutputFormat format, std::optional<int32_t> bits,
                             StagedFile::Existing existing) {
  std::string error;
  SaveOrder order;
  order.format = hostFormatCode(format);
  order.bitsPerPixel = bits ? *bits : defaultDepth(format, sourceDepth);
  StagedFile staged(out, existing);
  if (!staged.created(error)) return {EXIT_USAGE, error, staged.finalTaken()};
  int32_t saved = 0;
  {
    const standin::OfferedOpenFile offer = staged.offerToKernel();
    saved = saveThroughFilter(filter, picture, staged.path(), order);
  }
  std::string notStored;
  const bool storeFailed = writesNotStored(staged.path(), notStored);
  if (saved != FLT_OK) return {EXIT_FILTER_FAILED, out + ": " + filterAnswer("fltSave", saved)};
  // The filter answered 1, but the file is not what it wrote: a failed save all the same.
  if (storeFailed) return {EXIT_FILTER_FAILED, out + ": " + notStored};
  if (!staged.commit(error)) return {EXIT_USAGE, error, staged.finalTaken()};
  return {EXIT_DONE, ""};
}

ConvertOutcome convertFile(const FilterLibrary& filter, const std::string& in, const std::string& out,
                           OutputFormat format, std::optional<int32_t> bits, ImageLoadOptions loadOptions,
                           StagedFile::Existing existing, unsigned threads) {
  const InputFile input = InputFile::open(in);
  if (!input.isOpen()) return {EXIT_USAGE, in + ": " + input.error()};
  return convertInput(filter, input, out, format, bits, loadOptions, existing, threads);
}

ConvertOutcome convertInput(const FilterLibrary& filter, const InputFile& in, const std::string& out,
                            OutputFormat format, std::optional<int32_t> bits, ImageLoadOptions loadOptions,
                            StagedFile::Existing existing, unsigned threads) {
  std::string error;
  // An icon's PNG-stored image is not the filter's to decode.
  PngPage pngPage;
  switch (findPngPage(in, loadOptions.page, pngPage, error)) {
    case PngPageFound::No: break;
    case PngPageFound::Yes:
      return convertPngPage(filter, in.path(), pngPage, out, format, bits, loadOptions, existing);
    case PngPageFound::Damaged: return {EXIT_FILTER_FAILED, error};
  }
  // A plain or bit-field bitmap is converted band by band, never held whole.
  if (auto banded = convertInBands(filter, in, out, format, bits, loadOptions, existing, threads))
    return *banded;
  // A paletted file saved to a paletted depth at least its own keeps its palette and indexes; a PNG
  // is written from any depth, so a run-length picture is held at its own.
  if (format != OutputFormat::Png) {
    loadOptions.keepPaletteUpTo = bits ? (*bits <= 8 ? *bits : 0) : 8;
    loadOptions.opaquePngAt24 = true;
  } else {
    loadOptions.keepPaletteUpTo = 8;
  }
  LoadedImage image;
  int32_t sourceDepth = 0;
  switch (loadSourceImage(filter, in, loadOptions, image, sourceDepth, error)) {
    case LoadOutcome::Loaded: break;
    case LoadOutcome::FilterFailed:
    case LoadOutcome::TooLarge: return {EXIT_FILTER_FAILED, error};
    case LoadOutcome::NotLoadable: return {EXIT_USAGE, error};
  }
  if (format == OutputFormat::Png) return writePicture(image, out, existing, threads);
  return saveConverted(filter, image.target.descriptor, sourceDepth, out, format, bits, existing);
}
