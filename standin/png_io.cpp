// PNG reading and writing through libpng's simplified interface.
#include "png_io.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "../interface/formats.h"
#include "file_names.h"
#include "host.h"
#include "kernel_internal.h"
#include "pixel_codec.h"

namespace standin {
namespace {

// Converts between PNG data and BitmapDescriptor. Both readers zero the descriptor, let libpng
// parse the header from a file or from memory, then share finishRead, which checks the size,
// allocates the bitmap and decodes into it. The writer turns each pixel into a 32-bit colour,
// notes whether any is not opaque, and packs RGB or RGBA bytes for libpng. Failures come back as
// PNG_E_ codes, with a text where the caller passed an error string.
void say(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

bool pngAvailable() { return true; }

namespace {

// The rest of a read once libpng has the header: the size checked against the
// limit before any pixel memory is taken, then the pixels as blue, green, red, alpha.
int32_t finishRead(png_image& image, const std::string& name, BitmapDescriptor& bitmap, std::string* error,
                   uint64_t maxPixels) {
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
  const uint64_t pixels = uint64_t{image.width} * uint64_t{image.height};
  if (image.width == 0 || image.height == 0 || image.width > INT32_MAX || image.height > INT32_MAX ||
      pixels > maxPixels) {
    say(error,
        name + " is too large (" + std::to_string(image.width) + " x " + std::to_string(image.height) + ")");
    png_image_free(&image);
    return PNG_E_MEMORY;
  }
  if (makeBitmap(bitmap, static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), 32) != 1) {
    say(error, name + " is too large for a bitmap");
    png_image_free(&image);
    releaseBitmap(bitmap);
    return PNG_E_MEMORY;
  }
  // Storage row 0 is the top row, so libpng can fill from bitmapRow(bitmap, 0) downwards with a
  // positive stride.
  bitmap.rowOrder = ROW_ORDER_TOP_FIRST;
  image.format = PNG_FORMAT_BGRA;
  const int32_t finished = png_image_finish_read(&image, nullptr, bitmapRow(bitmap, 0),
                                                 static_cast<png_int_32>(bitmap.bytesPerLine), nullptr);
  if (!finished) {
    say(error, name + " is damaged: " + image.message);
    // Only failures need this call; a successful finish has libpng release its own state.
    png_image_free(&image);
    releaseBitmap(bitmap);
    return PNG_E_FORMAT;
  }
  return PNG_OK;
}

}  // namespace

int32_t readPng(const std::string& path, BitmapDescriptor& bitmap, std::string* error, uint64_t maxPixels) {
  // Cleared before anything can fail, so an early return leaves an empty descriptor.
  std::memset(&bitmap, 0, sizeof(bitmap));
  std::FILE* file = openUtf8File(path, "rb");
  if (file == nullptr) {
    say(error, "can't open " + path);
    return PNG_E_OPEN_READ;
  }
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, file)) {
    say(error, path + " is not a PNG file we can read: " + image.message);
    png_image_free(&image);
    std::fclose(file);
    return PNG_E_FORMAT;
  }
  // The file stays open until here because beginning the read took in only the header; the pixels
  // are read now.
  const int32_t read = finishRead(image, path, bitmap, error, maxPixels);
  std::fclose(file);
  return read;
}

int32_t readPngBytes(const uint8_t* bytes, size_t size, const std::string& name, BitmapDescriptor& bitmap,
                     std::string* error, uint64_t maxPixels) {
  std::memset(&bitmap, 0, sizeof(bitmap));
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  // The null test comes first, so libpng is not called without bytes and image.message is not used
  // in that case.
  if (bytes == nullptr || !png_image_begin_read_from_memory(&image, bytes, size)) {
    say(error, name + " is not a PNG image we can read: " + (bytes == nullptr ? "no bytes" : image.message));
    png_image_free(&image);
    return PNG_E_FORMAT;
  }
  // libpng still reads from the caller's bytes here, so they must stay valid until this returns.
  return finishRead(image, name, bitmap, error, maxPixels);
}

int32_t writePng(const std::string& path, const BitmapDescriptor& bitmap, std::string* error) {
  detail::BitmapBook book;
  if (!detail::readBook(&bitmap, book) || book.pixels == nullptr ||
      !detail::supportedDepth(bitmap.bitsPerPixel)) {
    say(error, "no bitmap to write");
    return PNG_E_FORMAT;
  }
  const auto width = static_cast<size_t>(bitmap.width);
  const auto height = static_cast<size_t>(bitmap.height);
  uint32_t lookup[256];
  detail::buildLookup(book, lookup);
  std::vector<uint32_t> colours;
  try {
    colours.resize(width * height);
  } catch (const std::bad_alloc&) {
    say(error, "out of memory");
    return PNG_E_MEMORY;
  }
  bool transparent = false;
  for (int32_t y = 0; y < bitmap.height; ++y) {
    // y counts from the top of the picture, as PNG rows do; pixels and mask are both looked up by
    // the storage row.
    const int32_t stored = storageRowOf(bitmap, y);
    const uint8_t* row = bitmapRow(bitmap, stored);
    uint32_t* out = colours.data() + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < bitmap.width; ++x) {
      uint32_t colour = detail::colourAt(row, x, bitmap.bitsPerPixel, lookup);
      if (bitmap.bitsPerPixel != 32) colour |= detail::OPAQUE_ALPHA;
      // Must follow the opaque step, which would set the alpha again. A masked 0xFF102030 becomes
      // 0x00102030: the colour stays, the alpha goes.
      if (maskedPixel(bitmap, x, stored)) colour &= 0xFFFFFFu;
      // A single pixel with alpha below 255 makes the whole file RGBA.
      transparent |= (colour >> 24) != detail::OPAQUE_ALPHA_BYTE;
      out[x] = colour;
    }
  }
  std::vector<uint8_t> bytes(width * height * (transparent ? 4 : 3));
  for (size_t i = 0, o = 0; i < colours.size(); ++i) {
    // Red first, as PNG stores it: 0x80102030 gives 10 20 30 80, or 10 20 30 when the picture is
    // opaque.
    bytes[o++] = static_cast<uint8_t>(colours[i] >> 16);
    bytes[o++] = static_cast<uint8_t>(colours[i] >> 8);
    bytes[o++] = static_cast<uint8_t>(colours[i]);
    if (transparent) bytes[o++] = static_cast<uint8_t>(colours[i] >> 24);
  }
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.width);
  image.height = static_cast<png_uint_32>(bitmap.height);
  image.format = transparent ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // Opened only once the pixels are ready, since "wb" empties an existing file.
  std::FILE* file = openUtf8File(path, "wb");
  if (file == nullptr) {
    say(error, "can't write " + path);
    return PNG_E_OPEN_WRITE;
  }
  const bool written = png_image_write_to_stdio(&image, file, 0, bytes.data(), 0, nullptr) != 0;
  // Closing flushes buffered bytes, so a full disk may show up only here; the result counts as
  // much as libpng's.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    say(error, "can't write " + path + (written ? "" : std::string(": ") + image.message));
    png_image_free(&image);
    return PNG_E_OPEN_WRITE;
  }
  return PNG_OK;
}

}  // namespace standin
