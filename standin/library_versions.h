// The versions of the libraries the stand-in kernel links, as they report
// themselves at run time: what a host prints for --version.
#pragma once

#include <string>

#include "../kernel/services.h"

namespace standin {

// "1.6.39"; empty when the kernel is built without the library.
DIBKRN_API std::string pngLibraryVersion();
DIBKRN_API std::string zlibLibraryVersion();
DIBKRN_API std::string imagequantLibraryVersion();

}  // namespace standin
