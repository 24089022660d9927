// Builds without zlib: PNG files can't be written.
#include "png_write.h"

namespace standin {

int32_t writePng(const std::string&, const BitmapDescriptor&, std::string* error, PngChannels, unsigned) {
  if (error != nullptr) *error = "this build has no PNG support";
  return PNG_E_UNAVAILABLE;
}

int32_t writePngFromBands(const std::string&, const BandSource&, std::string* error, unsigned) {
  if (error != nullptr) *error = "this build has no PNG support";
  return PNG_E_UNAVAILABLE;
}

}  // namespace standin
