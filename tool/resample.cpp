/*
 * Scales RGBA pictures, either to an exact size or into a centred square. The square fit leaves
 * the scaling to the exact one, which also checks the sizes for it.
 */
#include "resample.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <new>

namespace {

constexpr int CHANNELS = 4;
constexpr int ALPHA_CHANNEL = 3;

}  // namespace

// `out` must not be `source`: its size and pixels are overwritten before the source is read.
bool resamplePicture(const RgbaPicture& source, int32_t width, int32_t height, RgbaPicture& out,
                     std::string& error) {
  if (width < 1 || height < 1 || source.width < 1 || source.height < 1) {
    error = "no picture to resample";
    return false;
  }
  out.width = width;
  out.height = height;
  try {
    out.pixels.assign(4 * static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
  // At an unchanged size the bytes are copied as they are, with no rounding through linear light.
  if (width == source.width && height == source.height) {
    out.pixels = source.pixels;
    return true;
  }
  // No flag: the colours are not premultiplied, so the resizer weights them by alpha itself.
  const int resized = stbir_resize_uint8_generic(
      source.pixels.data(), source.width, source.height, 0, out.pixels.data(), width, height, 0, CHANNELS,
      ALPHA_CHANNEL, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_SRGB, nullptr);
  if (resized != 1) {
    error = "the picture could not be resampled (out of memory)";
    return false;
  }
  return true;
}

bool fitPicture(const RgbaPicture& source, int32_t side, RgbaPicture& out, std::string& error) {
  if (source.width == source.height) return resamplePicture(source, side, side, out, error);
  const int64_t longer = std::max(source.width, source.height);
  // Rounds to the nearest pixel, in 64 bits so that the product can't overflow. For 300 x 200 and
  // a side of 48 the height is (9600 + 150) / 300 = 32; 1000 x 10 at 16 would give a height of 0,
  // raised to 1.
  const auto scaled = [&](int32_t length) {
    return static_cast<int32_t>(std::max<int64_t>(1, (int64_t{length} * side + longer / 2) / longer));
  };
  RgbaPicture fitted;
  if (!resamplePicture(source, scaled(source.width), scaled(source.height), fitted, error)) return false;
  out.width = side;
  out.height = side;
  out.pixels.assign(4 * static_cast<size_t>(side) * static_cast<size_t>(side), 0);
  // An odd remainder leaves the extra column or row at the right or bottom.
  const int32_t left = (side - fitted.width) / 2;
  const int32_t top = (side - fitted.height) / 2;
  for (int32_t y = 0; y < fitted.height; ++y) {
    std::copy_n(fitted.at(0, y), 4 * static_cast<size_t>(fitted.width), out.at(left, top + y));
  }
  return true;
}
