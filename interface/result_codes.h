// The one table of result codes. 1 is success; 0 and every negative value is
// a failure. Codes received from the kernel or a callback pass through as they are.
#pragma once

#include "language.h"

enum DIB_ENUM_BASE(int32_t) {
  FLT_OK = 1,
  FLT_E_VARIANT = 0,
  FLT_E_MEMORY = -1,
  FLT_E_SEEK = -4,
  FLT_E_WRITE = -5,
  FLT_E_READ = -7,
  FLT_E_FORMAT = -9,
  FLT_E_OPEN_READ = -10,
  FLT_E_ICON_SIZE = -11,
  FLT_E_NULL = -13,
  FLT_E_OPEN_WRITE = -14,
  FLT_E_BITS = -27,
  FLT_E_PAGE_RANGE = -310,
  FLT_E_ONLY_PAGE = -311,
};

// Name of a code ("FLT_E_FORMAT"), or a null pointer for a value the filter
// never produces itself (a code passed back from the kernel or a callback).
DIB_INLINE const char* resultCodeName(int32_t code) {
  switch (code) {
    case FLT_OK: return "FLT_OK";
    case FLT_E_VARIANT: return "FLT_E_VARIANT";
    case FLT_E_MEMORY: return "FLT_E_MEMORY";
    case FLT_E_SEEK: return "FLT_E_SEEK";
    case FLT_E_WRITE: return "FLT_E_WRITE";
    case FLT_E_READ: return "FLT_E_READ";
    case FLT_E_FORMAT: return "FLT_E_FORMAT";
    case FLT_E_OPEN_READ: return "FLT_E_OPEN_READ";
    case FLT_E_ICON_SIZE: return "FLT_E_ICON_SIZE";
    case FLT_E_NULL: return "FLT_E_NULL";
    case FLT_E_OPEN_WRITE: return "FLT_E_OPEN_WRITE";
    case FLT_E_BITS: return "FLT_E_BITS";
    case FLT_E_PAGE_RANGE: return "FLT_E_PAGE_RANGE";
    case FLT_E_ONLY_PAGE: return "FLT_E_ONLY_PAGE";
    default: return DIB_NULL;
  }
}
