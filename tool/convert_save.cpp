#include "convert_save.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>

#include "filter_library.h"
#include "input_file.h"
#include "interface/formats.h"
#include "png_picture.h"
#include "standin/failed_writes.h"
#include "standin/file_names.h"
#include "standin/png_header.h"
#include "standin/png_io.h"
#include "standin/save_side.h"

namespace {

constexpr int32_t DEPTHS_BMP[] = {1, 4, 8, 16, 24, 32};
constexpr int32_t DEPTHS_RLE[] = {4, 8};
constexpr int32_t DEPTHS_COMMON[] = {1, 4, 8, 24};

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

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

bool isPngFile(const InputFile& input) {
  uint8_t head[standin::PNG_SIGNATURE_BYTES] = {};
  const size_t got = input.readAt(0, head, sizeof head);
  return standin::startsWithPngSignature(std::span<const uint8_t>(head, got));
}

bool isPngFile(const std::string& path) {
  const InputFile input = InputFile::open(path);
  return input.isOpen() && isPngFile(input);
}

std::optional<OutputFormat> parseOutputFormat(const std::string& name) {
  if (name == "bmp") return OutputFormat::Bmp;
  if (name == "bmp-rle") return OutputFormat::BmpRle;
  if (name == "os2") return OutputFormat::Os2;
  if (name == "os2v2") return OutputFormat::Os2v2;
  if (name == "ico") return OutputFormat::Ico;
  if (name == "cur") return OutputFormat::Cur;
  if (name == "png") return OutputFormat::Png;
  return std::nullopt;
}

std::optional<OutputFormat> formatFromExtension(const std::string& path) {
  const std::string extension = lowerCase(standin::utf8FromPath(standin::pathFromUtf8(path).extension()));
  if (extension == ".bmp" || extension == ".dib") return OutputFormat::Bmp;
  if (extension == ".ico") return OutputFormat::Ico;
  if (extension == ".cur") return OutputFormat::Cur;
  if (extension == ".png") return OutputFormat::Png;
  return std::nullopt;
}

int32_t hostFormatCode(OutputFormat format) {
  switch (format) {
    case OutputFormat::Bmp: return FORMAT_WIN_BMP;
    case OutputFormat::BmpRle: return FORMAT_WIN_BMP_RLE;
    case OutputFormat::Os2: return FORMAT_OS2_V1;
    case OutputFormat::Os2v2: return FORMAT_OS2_V2;
    case OutputFormat::Ico: return FORMAT_ICON;
    case OutputFormat::Cur: return FORMAT_CURSOR;
    case OutputFormat::Png: return 0;
  }
  return 0;
}

int32_t defaultDepth(OutputFormat format, int32_t sourceDepth) {
  std::span<const int32_t> allowed = DEPTHS_COMMON;
  if (format == OutputFormat::Bmp || format == OutputFormat::Png) allowed = DEPTHS_BMP;
  if (format == OutputFormat::BmpRle) allowed = DEPTHS_RLE;
  // The smallest allowed depth that holds the source's pixels, else the deepest allowed.
  for (int32_t depth : allowed) {
    if (depth >= sourceDepth) return depth;
  }
  return allowed.back();
}

LoadOutcome loadSourceImage(const FilterLibrary& filter, const InputFile& input,
                            const ImageLoadOptions& options, LoadedImage& image, int32_t& sourceDepth,
                            std::string& message) {
  if (!isPngFile(input)) {
    const LoadOutcome outcome = loadIntoTarget(filter, input, options, image, message);
    sourceDepth = image.info.bitsPerPixel;
    return outcome;
  }
  std::string error;
  const int32_t read =
      readPngInput(input, image.target.descriptor, error, options.maxPixels,
                   options.opaquePngAt24 ? standin::PngPixels::Bgr24WhenOpaque : standin::PngPixels::Bgra32);
  if (read != standin::PNG_OK) {
    message = input.path() + ": " + (error.empty() ? "the PNG could not be read" : error);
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

int32_t saveThroughFilter(const FilterLibrary& filter, BitmapDescriptor& source, const std::string& path,
                          const SaveOrder& order) {
  standin::SavePreparation preparation;
  FileOptions options;
  std::memset(&options, 0, sizeof options);
  options.saveFlags = order.saveFlags;
  options.page = order.page;
  SaveRequest request = standin::saveRequestThroughCallbacks(path.c_str(), &source, order.bitsPerPixel,
                                                             order.format, preparation, &options);
  return filter.save(&request);
}

bool writesNotStored(const std::string& path, std::string& message) {
  std::string reason;
  if (!standin::takeFailedWrite(path, &reason)) return false;
  message = "the kernel could not store the whole file (" + reason + ")";
  return true;
}
