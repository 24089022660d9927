// PNG writing through libpng's full interface, which lets the writer choose
// the filter and the compression.
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "../interface/formats.h"
#include "file_names.h"
#include "host.h"
#include "kernel_internal.h"
#include "pixel_codec.h"
#include "png_write.h"

namespace standin {
namespace {

void say(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// How the writer compresses: the Sub filter on every row, and zlib at level 5
// keeping only matches longer than 5 bytes. On a photograph most of the gain is
// the Huffman coding of the filtered bytes, which this keeps without spending
// time on short matches; on a screenshot the longer matches are what counts.
// Against libpng's defaults (every filter tried on each row, level 6), on
// pictures of 4096 x 4096: a photograph 1.7 and a screenshot 2 times as fast,
// each about 4% larger.
constexpr int PNG_WRITE_FILTERS = PNG_FILTER_SUB;
constexpr int PNG_WRITE_LEVEL = 5;
constexpr int PNG_WRITE_STRATEGY = Z_FILTERED;

// Colour of pixel x of a stored row as alpha-red-green-blue, transparent where
// the icon mask says so.
uint32_t pictureColour(const BitmapDescriptor& bitmap, const uint8_t* row, const uint8_t* maskRow, int32_t x,
                       const uint32_t (&lookup)[256]) {
  uint32_t colour = detail::colourAt(row, x, bitmap.bitsPerPixel, lookup);
  if (bitmap.bitsPerPixel != 32) colour |= detail::OPAQUE_ALPHA;
  if (maskRow != nullptr && ((maskRow[x >> 3] >> (7 - (x & 7))) & 1) != 0) colour &= 0xFFFFFFu;
  return colour;
}

const uint8_t* maskRowOf(const BitmapDescriptor& bitmap, const detail::BitmapState& state, int32_t stored) {
  if (state.mask == nullptr) return nullptr;
  return state.mask + static_cast<size_t>(stored) * static_cast<size_t>(detail::maskRowBytes(bitmap.width));
}

// Only 32-bit pixels carry alpha and only an icon's mask makes others transparent.
bool anyTransparent(const BitmapDescriptor& bitmap, const detail::BitmapState& state,
                    const uint32_t (&lookup)[256]) {
  if (bitmap.bitsPerPixel != 32 && state.mask == nullptr) return false;
  for (int32_t stored = 0; stored < bitmap.height; ++stored) {
    const uint8_t* row = bitmapRow(bitmap, stored);
    const uint8_t* maskRow = maskRowOf(bitmap, state, stored);
    for (int32_t x = 0; x < bitmap.width; ++x) {
      if ((pictureColour(bitmap, row, maskRow, x, lookup) >> 24) != detail::OPAQUE_ALPHA_BYTE) return true;
    }
  }
  return false;
}

// Picture row y as red, green, blue (and alpha) bytes.
void fillRow(const BitmapDescriptor& bitmap, const detail::BitmapState& state, int32_t y,
             const uint32_t (&lookup)[256], bool transparent, uint8_t* out) {
  const int32_t stored = storageRowOf(bitmap, y);
  const uint8_t* row = bitmapRow(bitmap, stored);
  const uint8_t* maskRow = maskRowOf(bitmap, state, stored);
  for (int32_t x = 0; x < bitmap.width; ++x) {
    const uint32_t colour = pictureColour(bitmap, row, maskRow, x, lookup);
    *out++ = static_cast<uint8_t>(colour >> 16);
    *out++ = static_cast<uint8_t>(colour >> 8);
    *out++ = static_cast<uint8_t>(colour);
    if (transparent) *out++ = static_cast<uint8_t>(colour >> 24);
  }
}

struct WriteFailure {
  char message[256];
};

// libpng's error handler must not return: it keeps the message and jumps back into encodePng.
[[noreturn]] void PNGCBAPI stopWriting(png_structp png, png_const_charp message) {
  auto* failure = static_cast<WriteFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof(failure->message), "%s", message);
  png_longjmp(png, 1);
}

void PNGCBAPI ignoreWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Between the setjmp and a jump back only plain data lives here: no destructor is skipped.
bool encodePng(std::FILE* file, const BitmapDescriptor& bitmap, const detail::BitmapState& state,
               const uint32_t (&lookup)[256], bool transparent, uint8_t* row, WriteFailure& failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, stopWriting, ignoreWarning);
  if (png == nullptr) {
    std::snprintf(failure.message, sizeof(failure.message), "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(failure.message, sizeof(failure.message), "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width), static_cast<png_uint_32>(bitmap.height), 8,
               transparent ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_WRITE_FILTERS);
  png_set_compression_level(png, PNG_WRITE_LEVEL);
  png_set_compression_strategy(png, PNG_WRITE_STRATEGY);
  png_write_info(png, info);
  for (int32_t y = 0; y < bitmap.height; ++y) {
    fillRow(bitmap, state, y, lookup, transparent, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int32_t writePng(const std::string& path, const BitmapDescriptor& bitmap, std::string* error,
                 PngChannels channels) {
  detail::BitmapState state;
  if (!detail::readBitmapState(&bitmap, state) || state.pixels == nullptr ||
      !detail::supportedDepth(bitmap.bitsPerPixel)) {
    say(error, "no bitmap to write");
    return PNG_E_FORMAT;
  }
  uint32_t lookup[256];
  detail::buildLookup(state, lookup);
  const bool transparent = channels == PngChannels::Rgba || anyTransparent(bitmap, state, lookup);
  std::vector<uint8_t> row;
  try {
    row.resize(static_cast<size_t>(bitmap.width) * (transparent ? 4 : 3));
  } catch (const std::bad_alloc&) {
    say(error, "out of memory");
    return PNG_E_MEMORY;
  }
  std::FILE* file = openUtf8File(path, "wb");
  if (file == nullptr) {
    say(error, "can't write " + path);
    return PNG_E_OPEN_WRITE;
  }
  WriteFailure failure{};
  const bool written = encodePng(file, bitmap, state, lookup, transparent, row.data(), failure);
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    say(error, "can't write " + path + (written ? "" : std::string(": ") + failure.message));
    return PNG_E_OPEN_WRITE;
  }
  return PNG_OK;
}

}  // namespace standin
