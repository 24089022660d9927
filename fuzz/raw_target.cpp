// Raw loads (formats 156 to 159) of any data, with the whole description
// drawn from the parameter block: size, depth, palette and colour-mask flags,
// the masks, the data offset, the colour count, a band and a kernel fault.
#include <algorithm>

#include "fuzz_host.h"
#include "fuzz_load_common.h"
#include "fuzz_params.h"
#include "fuzz_targets.h"
#include "interface/dibflt.h"
#include "kernel/services.h"

namespace {

// Masks are set whatever the depth and whether or not RAW_HAS_MASKS is raised, so a load can meet
// masks that do not fit its pixels. The default case passes the drawn values unchanged, which
// reaches combinations outside the three the loader takes.
void chooseMasks(const fuzzparams::RawParams& params, RawDescription* raw) {
  switch (params.maskSet()) {
    case fuzzparams::RawParams::MASKS_555:
      raw->redMask = 0x7C00;
      raw->greenMask = 0x3E0;
      raw->blueMask = 0x1F;
      break;
    case fuzzparams::RawParams::MASKS_565:
      raw->redMask = 0xF800;
      raw->greenMask = 0x7E0;
      raw->blueMask = 0x1F;
      break;
    case fuzzparams::RawParams::MASKS_888:
      raw->redMask = 0xFF0000;
      raw->greenMask = 0xFF00;
      raw->blueMask = 0xFF;
      break;
    default:
      raw->redMask = params.redMask;
      raw->greenMask = params.greenMask;
      raw->blueMask = params.blueMask;
      break;
  }
}

// What one raw load delivered, to compare two loads of the same data.
struct RawSummary {
  int32_t result = 0;
  int32_t rows = 0;
  uint32_t checksum = 0;
  bool operator==(const RawSummary&) const = default;
};

}  // namespace

// Returns a message for the first broken check. Everything drawn here is shared by each call of
// loadOnce, so loads differ only in buffer size and fault.
const char* fuzzRaw(const uint8_t* data, size_t size) {
  fuzzhost::Run run;
  fuzzhost::ParamReader reader(data, size);
  const fuzzparams::RawParams params = fuzzparams::RawParams::decode(reader);
  const std::string path = "raw.bin";
  // Decoding must come first: rest() is what the parameter block left over, and that becomes the
  // raw file.
  fuzzhost::putMemoryFile(path, reader.rest(), reader.restSize());

  // Keeps the size within 0 to 1023; a drawn 1024 becomes 0, so empty pictures are tried too.
  const int32_t width = params.width & 0x3FF;
  const int32_t height = params.height & 0x3FF;
  const int32_t bits = fuzzparams::decodeDepth(params.depth, 2);
  standin::Fault fault;
  const bool faulted = fuzzhost::drawFault(params.faultSelector, params.faultNth, &fault);

  // One raw load through a read buffer of `bufferSize` bytes; nullptr when every check held.
  auto loadOnce = [&](int32_t bufferSize, bool withFault, RawSummary* summary) -> const char* {
    fuzzload::Target target(width, height, bits);
    BitmapDescriptor* bitmap = target.descriptor();
    // Up to 511, so the count can exceed the 256 palette entries filled below.
    bitmap->colorCount = params.colorCount & 0x1FF;
    bitmap->rowOrder = (params.control & fuzzparams::RawParams::FLAG_TOP_FIRST) != 0 ? ROW_ORDER_TOP_FIRST
                                                                                     : ROW_ORDER_BOTTOM_FIRST;

    RawDescription raw;
    // The pattern gives bytes not assigned below a known value, which the bytewise comparison
    // after the load relies on.
    fuzzhost::fillWithPattern(raw);
    raw.dataOffset = params.dataOffset;
    raw.rawFlags = ((params.control & fuzzparams::RawParams::FLAG_PALETTE) != 0 ? RAW_HAS_PALETTE : 0u) |
                   ((params.control & fuzzparams::RawParams::FLAG_MASKS) != 0 ? RAW_HAS_MASKS : 0u);
    // The products wrap at 256: entry 100 holds 100, 44 and 188. The first byte alone keeps all
    // entries distinct.
    for (uint32_t i = 0; i < 256; ++i)
      raw.palette[i] = RgbQuad{uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 0};
    chooseMasks(params, &raw);
    const RawDescription rawBefore = raw;

    ImageFileInfo info;
    fuzzhost::fillWithPattern(info);
    info.format = params.format();
    const ImageFileInfo infoBefore = info;
    FileOptions options{};
    fuzzload::RowChecker rows(&info, bitmap);
    rows.maxRows = std::max(1, height);
    rows.touchBytes = fuzzload::storedRowBytes(bits, width);

    LoadRequest request;
    fuzzhost::fillWithPattern(request);
    request.fileName = path.c_str();
    request.bitmap = bitmap;
    request.rowCallback = fuzzload::checkRow;
    // The pointer fits 32 bits because the interface builds only for 32-bit targets. The checker
    // must outlive the fltLoad call.
    request.callbackData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&rows));
    request.readBufferSize = bufferSize;
    request.partialLoad = params.partial & 1;
    // The band is passed on unmasked, so it may lie outside the picture.
    request.bandFirstRow = params.bandFirstRow;
    request.bandTopRow = params.bandTopRow;
    request.bandRowCount = params.bandRowCount;
    request.fileInfo = &info;
    request.useRawOffset = (params.control & fuzzparams::RawParams::FLAG_USE_OFFSET) != 0 ? 1 : 0;
    request.options = &options;
    request.rawDescription = &raw;
    // Taken after the last field is set; an assignment below this point would look like a write by
    // the filter.
    const LoadRequest requestBefore = request;

    fuzzhost::resetControls();
    // Injected between the two resets, so the fault is confined to this one fltLoad call.
    if (withFault) standin::injectFault(fault);
    const int32_t result = fltLoad(&request);
    fuzzhost::resetControls();
    *summary = RawSummary{result, rows.nextIndex, rows.checksum};

    // What the row checker found is reported ahead of any complaint about the result code.
    if (rows.broken != nullptr) return rows.broken;
    if (!withFault && !rows.failed && result != FLT_OK && result != FLT_E_MEMORY && result != FLT_E_READ &&
        result != FLT_E_FORMAT && result != FLT_E_OPEN_READ && result != FLT_E_SEEK) {
      return "a raw load gave a code it never gives";
    }
    // A kernel answer the injected fault made up is passed on as the load's result, as the
    // filter passes on every kernel failure; any other positive code is the filter's own.
    const bool injectedAnswer = withFault && result == fault.value;
    // With a fault value of 5, a result of 5 passes but 7 is reported; without a fault both are.
    if (result > FLT_OK && !injectedAnswer) return "a raw load gave a positive code other than 1";
    if (std::memcmp(&request, &requestBefore, sizeof request) != 0)
      return "a raw load wrote into its request";
    if (std::memcmp(&raw, &rawBefore, sizeof raw) != 0) return "a raw load wrote into the raw description";
    if (std::memcmp(&info, &infoBefore, sizeof info) != 0)
      return "a raw load wrote into the file information";
    // The colour count and row order are left out of this comparison.
    if (bitmap->width != width || bitmap->height != height || bitmap->bitsPerPixel != bits) {
      return "a raw load changed the target's width, height or depth";
    }
    return nullptr;
  };

  const int32_t bufferSize = fuzzparams::decodeBufferSize(params.bufferCode);
  return fuzzload::loadAlikeWithAnyBuffer<RawSummary>(
      loadOnce, run, bufferSize, faulted, reader.restSize(),
      "the raw load's result or rows depend on the read buffer size");
}
