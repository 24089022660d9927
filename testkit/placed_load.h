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

// fltInfo over the open file `file` for the page options.page asks for.
inline int32_t describeOpenFile(int32_t file, FileOptions& options, ImageFileInfo& info) {
  InfoRequest request{};
  request.fileHandle = file;
  request.fileInfo = &info;
  request.options = &options;
  return fltInfo(&request);
}

// fltInfo of the file at `path`, opened for reading and closed again, for the
// page options.page asks for; FLT_E_OPEN_READ, with no fltInfo, when it does not open.
inline int32_t describeFile(const std::string& path, FileOptions& options, ImageFileInfo& info) {
  const int32_t file = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  if (file == FILE_INVALID_HANDLE) return FLT_E_OPEN_READ;
  const int32_t result = describeOpenFile(file, options, info);
  krnFileClose(file);
  return result;
}

// A load request of the file at `path` into `target`, its rows handed to
// `rowCallback` with `callbackData`, for the file as `info` and `options`
// describe it; every other field 0.
inline LoadRequest loadRequestFor(const std::string& path, BitmapDescriptor* target,
                                  LoadRowCallback rowCallback, uint32_t callbackData, ImageFileInfo& info,
                                  FileOptions& options, int32_t readBufferSize) {
  LoadRequest request{};
  request.fileName = path.c_str();
  request.bitmap = target;
  request.rowCallback = rowCallback;
  request.callbackData = callbackData;
  request.readBufferSize = readBufferSize;
  request.fileInfo = &info;
  request.options = &options;
  return request;
}

// The same, its rows placed into `target` by standin::placeRow with `placement`.
inline LoadRequest placedLoadRequest(const std::string& path, BitmapDescriptor* target,
                                     standin::LoadPlacement& placement, ImageFileInfo& info,
                                     FileOptions& options, int32_t readBufferSize) {
  return loadRequestFor(path, target, standin::placeRow, standin::callbackDataOf(placement), info, options,
                        readBufferSize);
}

}  // namespace testkit
