// Result codes of the hosts' PNG files (png_read.h, png_write.h), and whether
// the build has them at all.
#pragma once

#include <cstdint>

#include "../kernel/services.h"

namespace standin {

enum : int32_t {
  PNG_OK = 1,
  PNG_E_MEMORY = -1,       // the image is too large for a bitmap, or memory ran out
  PNG_E_FORMAT = -9,       // not a PNG, or a damaged one
  PNG_E_OPEN_READ = -10,   // the file can't be opened for reading
  PNG_E_OPEN_WRITE = -14,  // the file can't be written
  PNG_E_UNAVAILABLE = -1001,
};

DIBKRN_API bool pngAvailable();

}  // namespace standin
