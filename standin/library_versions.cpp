#include "library_versions.h"

#if defined(DIBKRN_WITH_PNG)
#include <png.h>
#include <zlib.h>
#endif
#if defined(DIBKRN_WITH_IMAGEQUANT)
#include <libimagequant.h>
#endif

namespace standin {

std::string pngLibraryVersion() {
#if defined(DIBKRN_WITH_PNG)
  return png_get_libpng_ver(nullptr);
#else
  return "";
#endif
}

std::string zlibLibraryVersion() {
#if defined(DIBKRN_WITH_PNG)
  return zlibVersion();
#else
  return "";
#endif
}

std::string imagequantLibraryVersion() {
#if defined(DIBKRN_WITH_IMAGEQUANT)
  // The header's string: its liq_version() number lags it in some releases (21600 for "2.17.0").
  return LIQ_VERSION_STRING;
#else
  return "";
#endif
}

}  // namespace standin
