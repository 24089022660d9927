#include "color_masks.h"

#include "decode_rows.h"

namespace {

struct AcceptedMasks {
  int32_t bitsPerPixel;
  uint32_t red;
  uint32_t green;
  uint32_t blue;
  int32_t layout16;
};

constexpr AcceptedMasks ACCEPTED_MASKS[] = {
    {16, 0x7C00, 0x03E0, 0x001F, LAYOUT_555},
    {16, 0xF800, 0x07E0, 0x001F, LAYOUT_565},
    {32, 0xFF0000, 0x00FF00, 0x0000FF, LAYOUT_555},
};

}  // namespace

int32_t layoutForColorMasks(int32_t bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue) {
  for (const AcceptedMasks& accepted : ACCEPTED_MASKS) {
    if (accepted.bitsPerPixel == bitsPerPixel && accepted.red == red && accepted.green == green &&
        accepted.blue == blue) {
      return accepted.layout16;
    }
  }
  return MASKS_NOT_ACCEPTED;
}
