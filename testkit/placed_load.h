// Describing and then loading a file as a kernel does: fltInfo over a handle
// of the file, then a load whose rows the stand-in's row callback places into
// a kernel bitmap. The requests the tests, the fuzzers and the benchmarks set
// up alike.
#pragma once

#include <cstdint>
#include <string>

#include "interface/dibflt.h"
#include "kernel/services.h"
#include "standin/host.h"

namespace testkit {

// fltInfo of the file at `path`, opened for reading and closed again, for the
// page options.page asks for; FLT_E_OPEN_READ, with no fltInfo, when it does not open.
inline int32_t describeFile(const std::string& path, FileOptions& options, ImageFileInfo& info) {
  const int32_t file = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  if (file == FILE_INVALID_HANDLE) return FLT_E_OPEN_READ;
  InfoRequest request{};
  request.fileHandle = file;
  request.fileInfo = &info;
  request.options = &options;
  const int32_t result = fltInfo(&request);
  krnFileClose(file);
  return result;
}

// A load request of the file at `path` into `target`, its rows placed by
// standin::placeRow with `placement`, for the file as `info` and `options` describe it.
inline LoadRequest placedLoadRequest(const std::string& path, BitmapDescriptor* target,
                                     standin::LoadPlacement& placement, ImageFileInfo& info,
                                     FileOptions& options, int32_t readBufferSize) {
  LoadRequest request{};
  request.fileName = path.c_str();
  request.bitmap = target;
  request.rowCallback = standin::placeRow;
  request.callbackData = standin::callbackDataOf(placement);
  request.readBufferSize = readBufferSize;
  request.fileInfo = &info;
  request.options = &options;
  return request;
}

}  // namespace testkit
