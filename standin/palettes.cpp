// The kernel's standard palettes for 1, 4 and 8 bits per pixel.
#include "kernel_internal.h"

namespace standin::detail {
namespace {

constexpr RgbQuad quad(uint8_t red, uint8_t green, uint8_t blue) { return RgbQuad{blue, green, red, 0}; }

// The 16 colours of the VGA text palette in the order of the Windows default palette.
constexpr RgbQuad VGA_COLOURS[16] = {
    quad(0, 0, 0),       quad(128, 0, 0),   quad(0, 128, 0),   quad(128, 128, 0),
    quad(0, 0, 128),     quad(128, 0, 128), quad(0, 128, 128), quad(192, 192, 192),
    quad(128, 128, 128), quad(255, 0, 0),   quad(0, 255, 0),   quad(255, 255, 0),
    quad(0, 0, 255),     quad(255, 0, 255), quad(0, 255, 255), quad(255, 255, 255),
};

constexpr int32_t CUBE_LEVELS = 6;
constexpr int32_t CUBE_STEP = 51;
constexpr int32_t CUBE_SIZE = CUBE_LEVELS * CUBE_LEVELS * CUBE_LEVELS;
constexpr int32_t GREY_COUNT = 256 - CUBE_SIZE;

}  // namespace

int32_t standardPalette(RgbQuad* colours, int32_t bitsPerPixel) {
  if (colours == nullptr) return 0;
  switch (bitsPerPixel) {
    case 1:
      colours[0] = quad(0, 0, 0);
      colours[1] = quad(255, 255, 255);
      return KRN_OK;
    case 4:
      for (int32_t i = 0; i < 16; ++i) colours[i] = VGA_COLOURS[i];
      return KRN_OK;
    case 8:
      // A 6 × 6 × 6 colour cube (index = red × 36 + green × 6 + blue), then 40 greys between its levels.
      for (int32_t i = 0; i < CUBE_SIZE; ++i) {
        colours[i] =
            quad(static_cast<uint8_t>(i / 36 * CUBE_STEP), static_cast<uint8_t>(i / 6 % 6 * CUBE_STEP),
                 static_cast<uint8_t>(i % 6 * CUBE_STEP));
      }
      for (int32_t i = 0; i < GREY_COUNT; ++i) {
        const auto grey = static_cast<uint8_t>((i + 1) * 255 / (GREY_COUNT + 1));
        colours[CUBE_SIZE + i] = quad(grey, grey, grey);
      }
      return KRN_OK;
    default: return 0;
  }
}

}  // namespace standin::detail
