// A save request through a host's three save callbacks: the one shape every
// host of the stand-in (the whole-picture and the banded save sides, the
// tests' recorder) hands to fltSave.
#pragma once

#include <cstdint>
#include <cstring>

#include "../kernel/services.h"

namespace standin {

// A host's save callbacks, one set.
struct SaveCallbacks {
  SaveStartCallback start;
  SaveRowCallback row;
  SaveEndCallback end;
};

// A request to save `bitmap` as `fileName` through `callbacks`, with
// `callbackData` as their context. The request is larger than its named
// fields: every other byte (the kernel's own) is 0.
inline SaveRequest saveRequestWith(const char* fileName, BitmapDescriptor* bitmap, int32_t bitsPerPixel,
                                   int32_t format, const SaveCallbacks& callbacks, uint32_t callbackData,
                                   FileOptions* options) {
  SaveRequest request;
  std::memset(static_cast<void*>(&request), 0, sizeof request);
  request.fileName = fileName;
  request.bitmap = bitmap;
  request.bitsPerPixel = bitsPerPixel;
  request.format = format;
  request.callbackData = callbackData;
  request.saveStartCallback = callbacks.start;
  request.saveRowCallback = callbacks.row;
  request.saveEndCallback = callbacks.end;
  request.options = options;
  return request;
}

}  // namespace standin
