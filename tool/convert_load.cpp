/*
 * Brings an image file into a bitmap in memory. loadSourceImage looks at the first bytes and sends
 * a PNG to the PNG reader and anything else to loadIntoTarget, which describes the file with
 * fltInfo, checks the size, makes the target and has fltLoad fill it. The order matters, because
 * the target's size and depth come from the description. Both routes leave the picture in
 * image.target and the original depth in sourceDepth; failures come back as a LoadOutcome with a
 * message that starts with the path.
 */
#include "convert_load.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "describe_file.h"
#include "filter_library.h"
#include "input_file.h"
#include "kernel_file.h"
#include "png_picture.h"
#include "refusal_cause.h"
#include "result_text.h"
#include "standin/png_header.h"
#include "standin/png_io.h"

namespace {

constexpr int32_t TARGET_BITS_PER_PIXEL = 32;

// Reads a PNG input through the kernel's PNG reader, from the open input.
int32_t readPngInput(const InputFile& input, BitmapDescriptor& bitmap, std::string& error, uint64_t maxPixels,
                     standin::PngPixels pixels) {
  std::FILE* stream = input.stream();
  if (stream == nullptr) {
    error = "can't open " + input.path();
    return standin::PNG_E_OPEN_READ;
  }
  return standin::readPngStream(stream, input.path(), bitmap, &error, maxPixels, pixels);
}

}  // namespace

bool checkPixelLimit(int64_t width, int64_t height, uint64_t maxPixels, std::string& message) {
  // Tested before the casts below, where a negative size would turn into a huge unsigned one.
  if (width <= 0 || height <= 0) {
    message = "the image is " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels: no image to load";
    return false;
  }
  // Multiplied in 64 bits: 65536 x 65536 is 4294967296, which would wrap to 0 in 32 bits and pass
  // the limit.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // The limit itself is allowed. With the default of 2^28, 16384 x 16384 = 268435456 pixels still
  // load, and one more column is refused.
  if (pixels > maxPixels) {
    message = "the image is " + std::to_string(width) + " x " + std::to_string(height) + " = " +
              std::to_string(pixels) + " pixels, above the limit of " + std::to_string(maxPixels) +
              " (see --max-pixels)";
    return false;
  }
  return true;
}

LoadOutcome loadIntoTarget(const FilterLibrary& filter, const InputFile& input,
                           const ImageLoadOptions& options, LoadedImage& image, std::string& message) {
  const std::string& path = input.path();
  // fltInfo's handle and fltLoad's own open of the name are both the open input.
  const standin::OfferedOpenFile offer = input.offerToKernel();
  // The page must be set before fltInfo, which describes the chosen image. The same options and
  // info records then go to fltLoad, so both calls speak of the same page.
  image.options.page = options.page;
  {
    const KernelFile file = KernelFile::openOffered(input);
    if (!file.isOpen()) {
      message = path + ": " + file.error();
      return LoadOutcome::NotLoadable;
    }
    image.result = describeOpenFile(filter, file, image.options, image.info);
    if (image.result != FLT_OK) {
      message = path + ": " + refusalAnswer("fltInfo", image.result, path, options.page);
      return LoadOutcome::FilterFailed;
    }
  }
  if (!checkPixelLimit(image.info.width, image.info.height, options.maxPixels, message)) {
    message = path + ": " + message;
    return LoadOutcome::TooLarge;
  }
  const int32_t fileBits = image.info.bitsPerPixel;
  // With keepPaletteUpTo at 4, a 4-bit file gets a 4-bit target and an 8-bit file a 32-bit one. At
  // 0 no depth passes, so every target has 32 bits.
  const bool keepPalette = fileBits >= 1 && fileBits <= 8 && fileBits <= options.keepPaletteUpTo;
  const int32_t targetBits = keepPalette ? fileBits : TARGET_BITS_PER_PIXEL;
  if (image.target.make(image.info.width, image.info.height, targetBits) != FLT_OK) {
    message = path + ": no " + std::to_string(image.info.width) + " x " + std::to_string(image.info.height) +
              " target bitmap could be made";
    return LoadOutcome::NotLoadable;
  }

  standin::LoadPlacement placement;
  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  request.fileName = path.c_str();
  request.bitmap = image.target.get();
  request.rowCallback = standin::placeRow;
  request.callbackData = standin::callbackDataOf(placement);
  // A file smaller than the read buffer needs no more than its own size (and a byte to see its end).
  request.readBufferSize = options.readBufferSize;
  // The comparison is strict, so size + 1 never exceeds the configured buffer size.
  if (input.size() < static_cast<uint64_t>(options.readBufferSize)) {
    request.readBufferSize = static_cast<int32_t>(input.size()) + 1;
  }
  request.fileInfo = &image.info;
  request.options = &image.options;
  image.result = filter.load(&request);
  if (image.result != FLT_OK) {
    message = path + ": " + refusalAnswer("fltLoad", image.result, path, options.page);
    return LoadOutcome::FilterFailed;
  }
  return LoadOutcome::Loaded;
}

// storageRowOf turns the row counted from the top into the row's place in the bitmap, so callers
// need not know the target's row order. y must lie within the picture.
const uint8_t* pictureRow(const LoadedImage& image, int32_t y) {
  return standin::bitmapRow(image.target.descriptor, standin::storageRowOf(image.target.descriptor, y));
}

bool isPngFile(const InputFile& input) {
  uint8_t head[standin::PNG_SIGNATURE_BYTES] = {};
  // Only the bytes really read are compared, so in a file shorter than the signature the zeros
  // left in `head` don't count as content.
  const size_t got = input.readAt(0, head, sizeof head);
  return standin::startsWithPngSignature(std::span<const uint8_t>(head, got));
}

// A file that can't be opened answers false, the same as one that is no PNG; the reason is not
// passed on.
bool isPngFile(const std::string& path) {
  const InputFile input = InputFile::open(path);
  return input.isOpen() && isPngFile(input);
}

LoadOutcome loadSourceImage(const FilterLibrary& filter, const InputFile& input,
                            const ImageLoadOptions& options, LoadedImage& image, int32_t& sourceDepth,
                            std::string& message) {
  if (!isPngFile(input)) {
    const LoadOutcome outcome = loadIntoTarget(filter, input, options, image, message);
    // Set after a failure too, so it means something only when the outcome is Loaded.
    sourceDepth = image.info.bitsPerPixel;
    return outcome;
  }
  std::string error;
  // This route fills the target but not image.info or image.options. Code that serves both routes
  // must take the picture's size from the target's descriptor.
  const int32_t read =
      readPngInput(input, image.target.descriptor, error, options.maxPixels,
                   options.opaquePngAt24 ? standin::PngPixels::Bgr24WhenOpaque : standin::PngPixels::Bgra32);
  if (read != standin::PNG_OK) {
    message = input.path() + ": " + (error.empty() ? "the PNG could not be read" : error);
    // PNG_E_MEMORY ends with exit status 1, like a picture above the limit; other read errors
    // count as an unusable input, status 2.
    return read == standin::PNG_E_MEMORY ? LoadOutcome::TooLarge : LoadOutcome::NotLoadable;
  }
  image.result = FLT_OK;
  sourceDepth = pngPictureDepth(image.target.descriptor);
  return LoadOutcome::Loaded;
}

LoadOutcome loadSourceImage(const FilterLibrary& filter, const std::string& path,
                            const ImageLoadOptions& options, LoadedImage& image, int32_t& sourceDepth,
                            std::string& message) {
  const InputFile input = InputFile::open(path);
  if (!input.isOpen()) {
    message = path + ": " + input.error();
    return LoadOutcome::NotLoadable;
  }
  return loadSourceImage(filter, input, options, image, sourceDepth, message);
}
