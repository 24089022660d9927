/*
 * Looks up a depth and its three masks in a fixed table; all four values must match exactly.
 */
#include "color_masks.h"

#include "../interface/formats.h"
#include "decode_rows.h"

namespace {

struct AcceptedMasks {
  int32_t bitsPerPixel;
  uint32_t red;
  uint32_t green;
  uint32_t blue;
  int32_t layout16;
};

// The 32-bit set carries LAYOUT_555 because deliverRows rewrites rows as 16-bit words whenever the
// layout is LAYOUT_565, whatever their depth.
constexpr AcceptedMasks ACCEPTED_MASKS[] = {
    {16, MASKS_555_RED, MASKS_555_GREEN, MASKS_555_BLUE, LAYOUT_555},
    {16, MASKS_565_RED, MASKS_565_GREEN, MASKS_565_BLUE, LAYOUT_565},
    {32, MASKS_888_RED, MASKS_888_GREEN, MASKS_888_BLUE, LAYOUT_555},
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
