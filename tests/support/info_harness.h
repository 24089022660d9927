// Runs fltInfo on bytes written to a scratch file and opened through the
// kernel, as a kernel would: the record and the options start out filled with
// a sentinel so that every field the reader leaves alone can be checked.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interface/dibflt.h"
#include "kernel/services.h"
#include "standin/test_controls.h"
#include "support/scratch_file.h"

inline constexpr uint8_t INFO_SENTINEL_BYTE = 0xA5;
inline constexpr int32_t INFO_SENTINEL = static_cast<int32_t>(0xA5A5A5A5u);

struct InfoOutcome {
  int32_t result = 0;
  ImageFileInfo info{};
  FileOptions options{};
  bool handleStillOpen = false;
  std::vector<standin::CallRecord> calls;  // the kernel calls fltInfo made, in order
};

// Calls `describe` (fltInfo, in process or from the loaded library) on an open
// handle of `path`; the record and the options start as the sentinel (or
// zeros), with options.page = `page`.
template <typename Describe>
InfoOutcome describeFile(Describe describe, const std::string& path, int32_t page,
                         uint8_t fill = INFO_SENTINEL_BYTE) {
  InfoOutcome outcome;
  std::memset(&outcome.info, fill, sizeof outcome.info);
  std::memset(&outcome.options, fill, sizeof outcome.options);
  outcome.options.page = page;
  InfoRequest request;
  std::memset(&request, fill, sizeof request);
  request.fileInfo = &outcome.info;
  request.options = &outcome.options;
  request.fileHandle = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  if (request.fileHandle == FILE_INVALID_HANDLE) {
    ADD_FAILURE() << "cannot open " << path;
    return outcome;
  }
  standin::clearCallLog();
  outcome.result = describe(&request);
  outcome.calls = standin::callLog();
  // fltInfo leaves the handle open; it still answers a seek.
  outcome.handleStillOpen = krnFileSeek(request.fileHandle, 0, SEEK_FROM_END) >= 0;
  krnFileClose(request.fileHandle);
  return outcome;
}

template <typename Describe>
InfoOutcome describeBytes(Describe describe, const ScratchDir& scratch, const std::vector<uint8_t>& bytes,
                          int32_t page, uint8_t fill = INFO_SENTINEL_BYTE) {
  return describeFile(describe, scratch.write("fixture.bin", bytes), page, fill);
}
