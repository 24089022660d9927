// In-place edits of any icon or cursor file: an image inserted, put in place
// of a page, appended, added as a page, or a page deleted; with a mask service
// or the plain mask, failing callbacks and a failing kernel call. Then the
// file that is left is described, loaded and edited once more.
#include <algorithm>

#include "fuzz_host.h"
#include "fuzz_load_common.h"
#include "fuzz_params.h"
#include "fuzz_targets.h"
#include "interface/dibflt.h"
#include "kernel/services.h"
#include "testkit/placed_load.h"
#include "testkit/save_recorder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fuzzparams::EditParams;

constexpr int32_t EDIT_DEPTHS[] = {1, 4, 8, 24};
// Widths whose row buffer (4 bytes a pixel) the fuzzers' kernel grants but that
// take from 1 MiB to 32 MiB (fuzz/fuzz_main.cpp) to set up.
constexpr int32_t COSTLY_WIDTH_FROM = 1 << 18;
constexpr int32_t COSTLY_WIDTH_TO = 1 << 23;

uint32_t u16At(const Bytes& file, size_t at) {
  return at + 2 <= file.size() ? static_cast<uint32_t>(file[at] | (file[at + 1] << 8)) : 0;
}

// The bytes one image takes in a container: header, palette, colour and mask rows.
uint64_t imageBytes(int32_t width, int32_t height, int32_t bits) {
  const uint64_t colours = bits <= 8 ? (1u << bits) : 0;
  const uint64_t rows = static_cast<uint64_t>(savetest::rowSize(bits, width)) +
                        static_cast<uint64_t>(savetest::rowSize(1, width));
  return 40 + 4 * colours + rows * static_cast<uint64_t>(height);
}

bool refusedWithoutChange(int32_t result) {
  return result == FLT_E_FORMAT || result == FLT_E_PAGE_RANGE || result == FLT_E_ONLY_PAGE ||
         result == FLT_E_BITS || result == FLT_E_ICON_SIZE || result == FLT_E_NULL;
}

// Describes and loads a few pages of the file that is left, then deletes one:
// each must answer with a code and never grow the file.
const char* revisit(const std::string& path, int32_t pageToDelete) {
  const Bytes before = fuzzhost::memoryFile(path);
  const int32_t count = static_cast<int32_t>(u16At(before, 4));
  for (int32_t page : {1, std::max(1, count)}) {
    ImageFileInfo info{};
    int32_t described = 0;
    if (!fuzzhost::describeFile(path, page, &info, &described))
      return "the kernel could not open the edited file";
    FileOptions options{};
    options.page = page;
    if (described > FLT_OK) return "fltInfo on an edited file gave a positive code other than 1";
    // An edit writes images up to 63 pixels wide; a page whose header declares
    // rows of a million pixels came in with the input, and its load (a row
    // buffer of megabytes filled before any byte is read) is the load target's
    // work. Wider still, the kernel refuses the buffer at once: that is kept.
    if (described == FLT_OK && info.width > COSTLY_WIDTH_FROM && info.width <= COSTLY_WIDTH_TO) continue;

    fuzzload::Target target(std::clamp(info.width, 1, 64), std::clamp(info.height, 1, 64), 32);
    fuzzload::RowChecker rows(&info, target.descriptor());
    rows.maxRows = described == FLT_OK ? fuzzload::rowsWorthDelivering(target.descriptor()->height,
                                                                       info.bitsPerPixel, info.width)
                                       : target.descriptor()->height;
    LoadRequest load = testkit::loadRequestFor(path, target.descriptor(), fuzzload::checkRow,
                                               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&rows)),
                                               info, options, 509);
    if (described != FLT_OK) info.format = FORMAT_ICON;
    const int32_t loaded = fltLoad(&load);
    if (rows.broken != nullptr) return rows.broken;
    if (loaded > FLT_OK) return "fltLoad on an edited file gave a positive code other than 1";
  }
  DeleteRequest remove{path.c_str(), pageToDelete};
  const int32_t deleted = fltDeletePage(&remove);
  const Bytes after = fuzzhost::memoryFile(path);
  if (after.size() > before.size()) return "fltDeletePage made a file longer";
  if (deleted == FLT_OK && after.size() != before.size() - 16)
    return "fltDeletePage did not take exactly 16 bytes out";
  if (deleted != FLT_OK && deleted != FLT_E_WRITE && after != before)
    return "a refused deletion changed the file";
  return nullptr;
}

}  // namespace

const char* fuzzEdit(const uint8_t* data, size_t size) {
  fuzzhost::ParamReader reader(data, size);
  const EditParams params = EditParams::decode(reader);
  const std::string path = "edit.ico";
  fuzzhost::putMemoryFile(path, reader.rest(), reader.restSize());
  const Bytes original(reader.rest(), reader.rest() + reader.restSize());

  const uint8_t op = params.operation();
  const int32_t width = params.width & 63;
  const int32_t height = params.height & 63;
  const int32_t bits = EDIT_DEPTHS[params.depth & 3];
  const int32_t format = (params.control & EditParams::FLAG_CURSOR) != 0 ? FORMAT_CURSOR : FORMAT_ICON;

  savetest::SourceBitmap source(width, height);
  savetest::SaveSetup save(path.c_str(), source.descriptor(), format, bits);
  fuzzhost::Run run;  // after the source bitmap, which stays alive through the edit
  save.recorder.startResult = (params.control & EditParams::FLAG_START_FAILS) != 0     ? 0
                              : (params.control & EditParams::FLAG_START_ABOVE_1) != 0 ? 2
                                                                                       : 1;
  if ((params.control & EditParams::FLAG_FAIL_ROW) != 0) save.recorder.failRowNumber = params.depth >> 2;
  save.options.page = params.page;
  if (op == EditParams::OP_INSERT) save.options.saveFlags = SAVE_PAGE_INSERT;
  if (op == EditParams::OP_REPLACE) save.options.saveFlags = SAVE_PAGE_REPLACE;
  if (op == EditParams::OP_ADD_PAGE) save.request.flags = SAVE_ADD_PAGE;

  fuzzhost::resetControls();
  if ((params.control & EditParams::FLAG_NO_MASK_SERVICE) != 0) {
    standin::setServiceSlotMissing(standin::Service::MaskFromBitmap, true);
  }
  standin::Fault fault;
  const bool faulted = fuzzhost::drawFault(params.faultSelector, params.faultNth, &fault);
  if (faulted) standin::injectFault(fault);
  int32_t result = 0;
  if (op == EditParams::OP_DELETE) {
    DeleteRequest remove{path.c_str(), params.page};
    result = fltDeletePage(&remove);
  } else {
    result = fltSave(&save.request);
  }
  fuzzhost::resetControls();

  if (save.recorder.broken != nullptr) return save.recorder.broken;
  if (!save.recorder.endsMatchStarts())
    return "the end callback did not run exactly once after the start callback";
  if (result > FLT_OK && !(result == 2 && save.recorder.startResult == 2))
    return "an edit gave a positive code other than 1";
  const Bytes edited = fuzzhost::memoryFile(path);
  if (refusedWithoutChange(result) && edited != original) return "a refused edit changed the file";
  if (op == EditParams::OP_DELETE) {
    if (edited.size() > original.size()) return "a deletion made the file longer";
    if (result == FLT_OK && edited.size() != original.size() - 16)
      return "a deletion did not take out exactly 16 bytes";
    if (result == FLT_OK && u16At(edited, 4) + 1 != u16At(original, 4))
      return "a deletion did not count one image less";
  } else {
    // Insertion adds an entry and the image; a new one-image file is the directory and the image.
    const uint64_t image = imageBytes(width, height, bits);
    const uint64_t allowed = std::max<uint64_t>(original.size() + 16 + image, 22 + image);
    if (edited.size() > allowed) return "an edit left the file longer than the new image allows";
  }
  if (const char* broken = run.leftovers()) return broken;

  if ((params.followUp & 1) != 0) {
    fuzzhost::Run again;
    if (const char* broken = revisit(path, params.page)) return broken;
    return again.leftovers();
  }
  return nullptr;
}
