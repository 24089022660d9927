/*
 * Builds one zeroed request around the caller's open handle, options and result record, so fltInfo
 * reads and answers straight in the caller's own storage.
 */
#include "describe_file.h"

#include <cstring>

#include "filter_library.h"
#include "kernel_file.h"

int32_t describeOpenFile(const FilterLibrary& filter, const KernelFile& file, FileOptions& options,
                         ImageFileInfo& info) {
  std::memset(&info, 0, sizeof info);
  InfoRequest request;
  std::memset(&request, 0, sizeof request);
  request.fileHandle = file.handle();
  request.fileInfo = &info;
  request.options = &options;
  return filter.info(&request);
}
