// fltInfo on any file: the kernel opens the file, the filter describes it
// for a few page numbers, and the handle must come back still open.
#include <cstddef>

#include "fuzz_host.h"
#include "fuzz_targets.h"
#include "interface/dibflt.h"
#include "kernel/services.h"

namespace {

// Codes accepted from every call, whatever the file holds. The load target accepts more, such as
// the seek and memory codes; a code missing here is reported as a failure.
bool isInfoResult(int32_t result) {
  return result == FLT_OK || result == FLT_E_VARIANT || result == FLT_E_READ || result == FLT_E_FORMAT;
}

bool isDepth(int32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool isInfoFormat(int32_t format) {
  return format == FORMAT_WIN_BMP || format == FORMAT_WIN_BMP_RLE || format == FORMAT_OS2_V1 ||
         format == FORMAT_OS2_V2 || format == FORMAT_ICON || format == FORMAT_CURSOR;
}

// One fltInfo call for one page number; nullptr when every check held.
const char* describeOnce(int32_t handle, int32_t page, int32_t* pageCount) {
  // All three blocks are filled with a pattern first and the input fields set afterwards, so a
  // byte the call touched without leave shows up as a break in the pattern.
  ImageFileInfo info;
  FileOptions options;
  InfoRequest request;
  fuzzhost::fillWithPattern(info);
  fuzzhost::fillWithPattern(options);
  fuzzhost::fillWithPattern(request);
  options.page = page;
  request.fileHandle = handle;
  request.fileInfo = &info;
  request.options = &options;
  const InfoRequest requestBefore = request;

  const int32_t result = fltInfo(&request);
  if (!isInfoResult(result)) return "fltInfo gave a code it never gives";
  if (std::memcmp(&request, &requestBefore, sizeof request) != 0) return "fltInfo wrote into its request";
  if (!fuzzhost::patternIntact(&options, 0, offsetof(FileOptions, page))) {
    return "fltInfo wrote a byte of FileOptions other than page";
  }
  // These checks come before the result is looked at, so a call that refuses the file is held to
  // them as well.
  if (!fuzzhost::patternIntact(&info, 0, offsetof(ImageFileInfo, format)) ||
      !fuzzhost::patternIntact(&info, offsetof(ImageFileInfo, kernelArea8), sizeof info.kernelArea8) ||
      !fuzzhost::patternIntact(&info, offsetof(ImageFileInfo, kernelArea36), sizeof info.kernelArea36)) {
    return "fltInfo wrote a byte of ImageFileInfo that belongs to the kernel";
  }
  // "Run Length" and its zero are 11 bytes; the rest of the name stays.
  if (!fuzzhost::patternIntact(&info, offsetof(ImageFileInfo, compressionName) + 11,
                               COMPRESSION_NAME_CAPACITY - 11)) {
    return "fltInfo wrote past the compression name";
  }
  // A refused file is a valid outcome. The output fields are judged only after success, and
  // pageCount keeps the caller's 0.
  if (result != FLT_OK) return nullptr;

  if (!isInfoFormat(info.format)) return "fltInfo succeeded with an unknown format";
  if (!isDepth(info.bitsPerPixel)) return "fltInfo succeeded with an unsupported depth";
  if (info.height < 0) return "fltInfo left a negative height";
  if (info.rowOrder != ROW_ORDER_TOP_FIRST && info.rowOrder != ROW_ORDER_BOTTOM_FIRST) {
    return "fltInfo set an unknown row order";
  }
  // The colour order follows from the depth alone: 1, 4 and 8 bits need the palette order, 16, 24
  // and 32 bits need BGR.
  if (info.colorOrder != (info.bitsPerPixel > 8 ? COLOR_ORDER_BGR : COLOR_ORDER_PALETTE)) {
    return "fltInfo set the wrong colour order";
  }
  // Only icons and cursors report a page count to the caller; for bitmaps it stays 0, which ends
  // the page loop in fuzzInfo.
  if (info.format == FORMAT_ICON || info.format == FORMAT_CURSOR) {
    if (info.pageCount < 1 || info.page < 1 || info.page > info.pageCount) {
      return "fltInfo described a page outside the directory";
    }
    if (options.page != info.page) return "fltInfo did not write the clamped page back";
    *pageCount = info.pageCount;
  }
  return nullptr;
}

}  // namespace

const char* fuzzInfo(const uint8_t* data, size_t size) {
  fuzzhost::Run run;
  const std::string path = "info.bin";
  fuzzhost::putMemoryFile(path, data, size);
  const int32_t handle = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  if (handle == FILE_INVALID_HANDLE) return "the kernel could not open the scratch file";
  // Counted after the open, so the handle itself belongs to the baseline that the calls must
  // return to.
  const standin::LiveCounts opened = standin::liveCounts();

  int32_t pageCount = 0;
  const char* broken = describeOnce(handle, 1, &pageCount);
  // Pages outside the directory are clamped; a few of them per input.
  const int32_t morePages[] = {0, -1, pageCount, pageCount + 1, 70000};
  for (int32_t page : morePages) {
    // Files with fewer than two pages get only the first call. With three pages the loop asks for
    // 0, -1, 3, 4 and 70000, and the first broken check ends it.
    if (broken != nullptr || pageCount < 2) break;
    int32_t ignored = 0;
    broken = describeOnce(handle, page, &ignored);
  }
  // Compared while the handle is still open: both a handle closed too early and a leaked object
  // change the counts.
  if (broken == nullptr && !(standin::liveCounts() == opened)) {
    broken = "fltInfo closed the kernel's handle or left something alive";
  }
  // The handle is closed on the broken path too, and before leftovers() is asked, or the target's
  // own handle would still be open then.
  krnFileClose(handle);
  if (broken != nullptr) return broken;
  return run.leftovers();
}
