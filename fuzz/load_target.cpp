// fltLoad on any file, with the request drawn from the parameter block: the
// read buffer size (odd sizes and 1 included), the wanted depth, the target
// bitmap's size, the page, a band, a missing mask service, a failing row
// callback and a failing kernel call.
#include <algorithm>
#include <cstdlib>

#include "fuzz_host.h"
#include "fuzz_load_common.h"
#include "fuzz_params.h"
#include "fuzz_targets.h"
#include "interface/dibflt.h"
#include "kernel/services.h"

namespace {

bool isLoadResult(int32_t result) {
  switch (result) {
    case FLT_OK:
    case FLT_E_VARIANT:
    case FLT_E_MEMORY:
    case FLT_E_SEEK:
    case FLT_E_READ:
    case FLT_E_FORMAT:
    case FLT_E_OPEN_READ:
    case FLT_E_NULL:
    case FLT_E_BITS: return true;
    default: return false;
  }
}

// What one load delivered, to compare two loads of the same file.
struct LoadSummary {
  int32_t result = 0;
  int32_t rows = 0;
  uint32_t checksum = 0;
  bool operator==(const LoadSummary&) const = default;
};

int32_t targetSide(uint16_t asked, int32_t own) {
  if (asked != 0) return std::max<int32_t>(1, asked & 0x1FF);
  return std::clamp(own, 1, 511);
}

}  // namespace

const char* fuzzLoad(const uint8_t* data, size_t size) {
  fuzzhost::Run run;
  fuzzhost::ParamReader reader(data, size);
  const fuzzparams::LoadParams params = fuzzparams::LoadParams::decode(reader);
  const std::string path = "load.bin";
  fuzzhost::putMemoryFile(path, reader.rest(), reader.restSize());

  // What fltInfo says of the file, as the kernel would learn it before a load.
  int32_t infoResult = FLT_E_OPEN_READ;
  ImageFileInfo info{};
  fuzzhost::describeFile(path, params.page, &info, &infoResult);
  if (infoResult != FLT_OK) info.format = FORMAT_WIN_BMP;
  const int32_t ownDepth = infoResult == FLT_OK ? info.bitsPerPixel : 8;
  const int32_t wantedDepth = fuzzparams::decodeDepth(params.depth, ownDepth);

  standin::Fault fault;
  const bool faulted = fuzzhost::drawFault(params.faultSelector, params.faultNth, &fault);

  // One load through a read buffer of `bufferSize` bytes; nullptr when every check held.
  auto loadOnce = [&](int32_t bufferSize, bool withFault, LoadSummary* summary) -> const char* {
    fuzzload::Target target(targetSide(params.targetWidth, info.width),
                            targetSide(params.targetHeight, info.height), wantedDepth);
    target.descriptor()->colorOrder = params.colorOrder & 3;

    FileOptions options{};
    options.page = params.page;
    fuzzload::RowChecker rows(&info, target.descriptor());
    rows.maxRows = infoResult == FLT_OK ? fuzzload::rowsWorthDelivering(target.descriptor()->height,
                                                                        info.bitsPerPixel, info.width)
                                        : target.descriptor()->height;
    if ((params.flags & fuzzparams::LoadParams::FLAG_FAIL_ROW) != 0) rows.failAtRow = params.failRow;
    if (infoResult == FLT_OK) rows.touchBytes = fuzzload::storedRowBytes(info.bitsPerPixel, info.width);

    LoadRequest request;
    fuzzhost::fillWithPattern(request);
    request.fileName = path.c_str();
    request.bitmap = target.descriptor();
    request.rowCallback = fuzzload::checkRow;
    request.callbackData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&rows));
    request.readBufferSize = bufferSize;
    request.partialLoad = params.flags & fuzzparams::LoadParams::FLAG_PARTIAL;
    request.bandFirstRow = params.bandFirstRow;
    request.bandTopRow = params.bandTopRow;
    request.bandRowCount = params.bandRowCount;
    request.fileInfo = &info;
    request.options = &options;
    request.rawDescription = nullptr;  // a load of a file with headers never looks at it
    const LoadRequest requestBefore = request;
    const ImageFileInfo infoBefore = info;
    const int32_t width = target.descriptor()->width;
    const int32_t height = target.descriptor()->height;
    const int32_t bits = target.descriptor()->bitsPerPixel;

    fuzzhost::resetControls();
    if ((params.flags & fuzzparams::LoadParams::FLAG_NO_MASK_SERVICE) != 0) {
      standin::setServiceSlotMissing(standin::Service::ApplyMask, true);
    }
    if (withFault) standin::injectFault(fault);
    const int32_t result = fltLoad(&request);
    fuzzhost::resetControls();
    *summary = LoadSummary{result, rows.nextIndex, rows.checksum};

    if (rows.broken != nullptr) return rows.broken;
    if (!withFault && !rows.failed && !isLoadResult(result)) return "fltLoad gave a code it never gives";
    // A kernel answer the injected fault made up is passed on as the load's result, as the
    // filter passes on every kernel failure; any other positive code is the filter's own.
    const bool injectedAnswer = withFault && result == fault.value;
    if (result > FLT_OK && !injectedAnswer) return "fltLoad gave a positive code other than 1";
    if (std::memcmp(&request, &requestBefore, sizeof request) != 0) return "fltLoad wrote into its request";
    if (std::memcmp(&info, &infoBefore, sizeof info) != 0) return "fltLoad wrote into the file information";
    if (options.page != params.page) return "fltLoad wrote the page back";
    if (target.descriptor()->width != width || target.descriptor()->height != height ||
        target.descriptor()->bitsPerPixel != bits) {
      return "fltLoad changed the target's width, height or depth";
    }
    return nullptr;
  };

  const int32_t bufferSize = fuzzparams::decodeBufferSize(params.bufferCode);
  return fuzzload::loadAlikeWithAnyBuffer<LoadSummary>(
      loadOnce, run, bufferSize, faulted, reader.restSize(),
      "the load's result or rows depend on the read buffer size");
}
