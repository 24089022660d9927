// PNG reading through libpng's simplified interface.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "../interface/formats.h"
#include "file_names.h"
#include "host.h"
#include "png_header.h"
#include "png_read.h"

namespace standin {
namespace {

constexpr size_t PNG_READ_BUFFER_BYTES = size_t{256} << 10;

void say(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// The rest of a read once libpng has the header: the size checked against the
// limit before any pixel memory is taken, then the pixels as blue, green, red
// (alpha too unless the picture is opaque by its header and 24 bits may hold it).
int32_t finishRead(png_image& image, const std::string& name, BitmapDescriptor& bitmap, std::string* error,
                   uint64_t maxPixels, PngPixels held) {
  const uint64_t pixels = uint64_t{image.width} * uint64_t{image.height};
  if (image.width == 0 || image.height == 0 || image.width > INT32_MAX || image.height > INT32_MAX ||
      pixels > maxPixels) {
    say(error,
        name + " is too large (" + std::to_string(image.width) + " x " + std::to_string(image.height) + ")");
    png_image_free(&image);
    return PNG_E_MEMORY;
  }
  // The header's format has the alpha flag for an alpha channel and for a tRNS chunk alike.
  const bool opaque = (image.format & PNG_FORMAT_FLAG_ALPHA) == 0;
  const bool bgr = held == PngPixels::Bgr24WhenOpaque && opaque;
  if (makeBitmap(bitmap, static_cast<int32_t>(image.width), static_cast<int32_t>(image.height),
                 bgr ? 24 : 32) != KRN_OK) {
    say(error, name + " is too large for a bitmap");
    png_image_free(&image);
    releaseBitmap(bitmap);
    return PNG_E_MEMORY;
  }
  bitmap.rowOrder = ROW_ORDER_TOP_FIRST;
  image.format = bgr ? PNG_FORMAT_BGR : PNG_FORMAT_BGRA;
  const int32_t finished = png_image_finish_read(&image, nullptr, bitmapRow(bitmap, 0),
                                                 static_cast<png_int_32>(bitmap.bytesPerLine), nullptr);
  if (!finished) {
    say(error, name + " is damaged: " + image.message);
    png_image_free(&image);
    releaseBitmap(bitmap);
    return PNG_E_FORMAT;
  }
  return PNG_OK;
}

}  // namespace

bool pngAvailable() { return true; }

namespace {

// libpng reads past an ancillary chunk before IHDR; the file must start as every PNG does.
bool startsAsPng(std::span<const uint8_t> head, const std::string& name, std::string* error) {
  PngHeader header;
  std::string why;
  if (readPngHeader(head, header, why)) return true;
  say(error, name + " is not a PNG file we can read: " + why);
  return false;
}

}  // namespace

int32_t readPng(const std::string& path, BitmapDescriptor& bitmap, std::string* error, uint64_t maxPixels,
                PngPixels pixels) {
  std::memset(&bitmap, 0, sizeof(bitmap));
  std::FILE* file = openUtf8File(path, "rb");
  if (file == nullptr) {
    say(error, "can't open " + path);
    return PNG_E_OPEN_READ;
  }
  return readPngStream(file, path, bitmap, error, maxPixels, pixels);
}

int32_t readPngStream(std::FILE* file, const std::string& name, BitmapDescriptor& bitmap, std::string* error,
                      uint64_t maxPixels, PngPixels pixels) {
  std::memset(&bitmap, 0, sizeof(bitmap));
  if (file == nullptr) {
    say(error, name + " is not a PNG file we can read: no file");
    return PNG_E_FORMAT;
  }
  // libpng asks for a few KiB at a time: the file is read in large pieces instead (set before any
  // read; glibc takes the size only with a buffer given). It outlives the file, closed below.
  std::vector<char> readBuffer(PNG_READ_BUFFER_BYTES);
  std::setvbuf(file, readBuffer.data(), _IOFBF, readBuffer.size());
  uint8_t head[PNG_HEADER_BYTES];
  const size_t got = std::fread(head, 1, sizeof head, file);
  if (!startsAsPng({head, got}, name, error) || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return PNG_E_FORMAT;
  }
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, file)) {
    say(error, name + " is not a PNG file we can read: " + image.message);
    png_image_free(&image);
    std::fclose(file);
    return PNG_E_FORMAT;
  }
  const int32_t read = finishRead(image, name, bitmap, error, maxPixels, pixels);
  std::fclose(file);
  return read;
}

int32_t readPngBytes(const uint8_t* bytes, size_t size, const std::string& name, BitmapDescriptor& bitmap,
                     std::string* error, uint64_t maxPixels, PngPixels pixels) {
  std::memset(&bitmap, 0, sizeof(bitmap));
  if (bytes != nullptr && !startsAsPng({bytes, size}, name, error)) return PNG_E_FORMAT;
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (bytes == nullptr || !png_image_begin_read_from_memory(&image, bytes, size)) {
    say(error, name + " is not a PNG image we can read: " + (bytes == nullptr ? "no bytes" : image.message));
    png_image_free(&image);
    return PNG_E_FORMAT;
  }
  return finishRead(image, name, bitmap, error, maxPixels, pixels);
}

}  // namespace standin
