// Builds without libimagequant: the save side falls back to the standard palette.
#include "quantize.h"

namespace standin::detail {

bool imagequantAvailable() { return false; }

bool quantizeImage(const std::vector<uint32_t>&, int32_t, int32_t, int32_t, std::vector<RgbQuad>&,
                   std::vector<uint8_t>&) {
  return false;
}

}  // namespace standin::detail
