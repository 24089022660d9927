// Builds without libpng: PNG files can't be read.
#include "png_read.h"

namespace standin {

// Answers every read with PNG_E_UNAVAILABLE and a fixed message, using neither path, stream nor
// bytes; pngAvailable lets callers find out before they try.
bool pngAvailable() { return false; }

int32_t readPng(const std::string&, BitmapDescriptor&, std::string* error, uint64_t, PngPixels) {
  // Callers may leave the error string out, since it defaults to null.
  if (error != nullptr) *error = "this build has no PNG support";
  return PNG_E_UNAVAILABLE;
}

int32_t readPngStream(std::FILE*, const std::string&, BitmapDescriptor&, std::string* error, uint64_t,
                      PngPixels) {
  if (error != nullptr) *error = "this build has no PNG support";
  return PNG_E_UNAVAILABLE;
}

int32_t readPngBytes(const uint8_t*, size_t, const std::string&, BitmapDescriptor&, std::string* error,
                     uint64_t, PngPixels) {
  if (error != nullptr) *error = "this build has no PNG support";
  return PNG_E_UNAVAILABLE;
}

}  // namespace standin
