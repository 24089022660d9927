// Colour reduction through libimagequant.
#include <libimagequant.h>

#include "quantize.h"

namespace standin::detail {

bool imagequantAvailable() { return true; }

// `palette` is replaced after the remap has succeeded, but `indexes` may already be overwritten
// when the answer is false.
bool quantizeImage(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, int32_t colours,
                   std::vector<RgbQuad>& palette, std::vector<uint8_t>& indexes) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (width <= 0 || height <= 0 || pixels.size() != count || colours < 2 || colours > 256) return false;
  // libimagequant reads red, green, blue, alpha bytes; transparency plays no part in the palette.
  std::vector<uint8_t> rgba(count * 4);
  // For example 0x80112233 becomes the bytes 0x11, 0x22, 0x33 and 255: its own alpha is dropped.
  for (size_t i = 0; i < count; ++i) {
    rgba[4 * i] = static_cast<uint8_t>(pixels[i] >> 16);
    rgba[4 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgba[4 * i + 2] = static_cast<uint8_t>(pixels[i]);
    rgba[4 * i + 3] = 255;
  }
  liq_attr* attributes = liq_attr_create();
  if (attributes == nullptr) return false;
  bool done = false;
  // Null until made, so that the cleanup at the end can tell whether there is an image to destroy.
  liq_image* image = nullptr;
  liq_result* result = nullptr;
  if (liq_set_max_colors(attributes, colours) == LIQ_OK) {
    image = liq_image_create_rgba(attributes, rgba.data(), width, height, 0);
  }
  if (image != nullptr && liq_image_quantize(image, attributes, &result) == LIQ_OK) {
    // No dithering: equal colours get the same index wherever they lie in the picture.
    liq_set_dithering_level(result, 0.0f);
    indexes.assign(count, 0);
    if (liq_write_remapped_image(result, image, indexes.data(), indexes.size()) == LIQ_OK) {
      // Read after the remap, which may still adjust the palette. It belongs to `result`, so its
      // entries are copied before that is destroyed.
      const liq_palette* found = liq_get_palette(result);
      palette.clear();
      for (unsigned i = 0; i < found->count && i < 256; ++i) {
        palette.push_back(RgbQuad{found->entries[i].b, found->entries[i].g, found->entries[i].r, 0});
      }
      done = !palette.empty();
    }
    liq_result_destroy(result);
  }
  if (image != nullptr) liq_image_destroy(image);
  liq_attr_destroy(attributes);
  return done;
}

}  // namespace standin::detail
