#include "dump_load.h"

#include <cstring>

#include "describe_file.h"
#include "filter_library.h"
#include "kernel_file.h"
#include "standin/row_placement.h"
#include "standin/test_controls.h"

namespace {

// Records a row and lets the load go on; it places nothing.
int32_t DIB_CALL recordRow(ImageFileInfo* /*fileInfo*/, BitmapDescriptor* /*bitmap*/, uint8_t* row,
                           int32_t rowFlags, int32_t rowIndex, int32_t rowCount, uint32_t callbackData) {
  auto* log = reinterpret_cast<RowLog*>(static_cast<uintptr_t>(callbackData));
  log->rows.push_back(
      RecordedRow{rowIndex, rowFlags, rowCount, std::vector<uint8_t>(row, row + log->rowBytes)});
  return FLT_OK;
}

PaletteCalls paletteCallsOf(const BitmapDescriptor& target) {
  const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&target));
  PaletteCalls found;
  for (const standin::CallRecord& call : standin::callsOf(standin::Service::BitmapSetPalette)) {
    if (call.args.size() >= 3 && call.args[0] == address) {
      found.count = static_cast<int32_t>(call.args[2]);
      ++found.calls;
    }
  }
  return found;
}

}  // namespace

// False, with the reason, when the file cannot be opened.
bool describeSource(const FilterLibrary& filter, const DumpOptions& dump, DumpSource& source,
                    std::string& error) {
  std::memset(&source.info, 0, sizeof source.info);
  std::memset(&source.fileOptions, 0, sizeof source.fileOptions);
  source.fileOptions.page = dump.page;
  source.width = dump.raw.width;
  source.height = dump.raw.height;
  source.storedBits = dump.raw.bits;
  if (dump.isRaw) {
    source.info.format = dump.raw.format;
    return true;
  }
  const KernelFile file = KernelFile::openForReading(dump.path);
  if (!file.isOpen()) {
    error = file.error();
    return false;
  }
  source.infoResult = describeOpenFile(filter, file, source.fileOptions, source.info);
  // The load reads the page as the kernel passes it, not as fltInfo clamped it.
  source.fileOptions.page = dump.page;
  source.width = source.info.width;
  source.height = source.info.height;
  source.storedBits = source.info.bitsPerPixel;
  return true;
}

void loadRecorded(const FilterLibrary& filter, const DumpOptions& dump, DumpSource& source, DumpLoad& load) {
  const RawLayout& raw = dump.raw;
  // A real kernel bitmap where the kernel can make one (an icon's mask is applied to it).
  const int32_t targetBits =
      dump.isRaw ? raw.bits : (dump.wantedBits != 0 ? dump.wantedBits : source.storedBits);
  standin::OwnedBitmap& target = load.target;
  if (target.make(source.width, source.height, targetBits) != FLT_OK) {
    standin::releaseBitmap(target.descriptor);
    std::memset(&target.descriptor, 0, sizeof target.descriptor);
    target.descriptor.width = source.width;
    target.descriptor.height = source.height;
    target.descriptor.bitsPerPixel = targetBits;
  }
  RawDescription rawDescription;
  std::memset(&rawDescription, 0, sizeof rawDescription);
  if (dump.isRaw) {
    rawDescription.dataOffset = raw.offset;
    rawDescription.rawFlags = raw.flags;
    rawDescription.redMask = raw.masks[0];
    rawDescription.greenMask = raw.masks[1];
    rawDescription.blueMask = raw.masks[2];
    for (size_t i = 0; i < raw.palette.size(); ++i) rawDescription.palette[i] = raw.palette[i];
    // The raw loader sets as many entries as the target says it has.
    target.descriptor.colorCount = !raw.palette.empty()
                                       ? static_cast<int32_t>(raw.palette.size())
                                       : static_cast<int32_t>(standin::paletteEntriesOf(raw.bits));
  }

  // Rows arrive only when the filter can lay them out, and then with this stride.
  load.log.rowBytes = standin::storedRowBytes(source.storedBits, source.width);

  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  request.fileName = dump.path.c_str();
  request.bitmap = &target.descriptor;
  request.rowCallback = recordRow;
  request.callbackData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&load.log));
  request.readBufferSize = dump.bufferSize;
  request.partialLoad = dump.banded ? 1 : 0;
  request.bandFirstRow = dump.band[0];
  request.bandTopRow = dump.band[1];
  request.bandRowCount = dump.band[2];
  request.fileInfo = &source.info;
  request.useRawOffset = raw.useOffset ? 1u : 0u;
  request.options = &source.fileOptions;
  request.rawDescription = &rawDescription;
  standin::setCallLogging(true);
  standin::clearCallLog();
  load.result = filter.load(&request);
  load.paletteCalls = paletteCallsOf(target.descriptor);
  standin::clearCallLog();
}
