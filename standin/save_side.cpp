// The save callbacks: the work bitmap at the asked depth, the row buffer and
// the colour table, made from the source bitmap and freed again.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "../interface/formats.h"
#include "../interface/result_codes.h"
#include "kernel_internal.h"
#include "pixel_codec.h"
#include "quantize.h"
#include "save_handout.h"
#include "save_side.h"

namespace standin {
namespace {

using detail::BitmapState;

// Storage row y of the source as blue-green-red-alpha words; `lookup` made by detail::buildLookup.
void sourceRowColours(const BitmapDescriptor& source, const BitmapState& state, const uint32_t (&lookup)[256],
                      int32_t y, uint32_t* out) {
  const uint8_t* row = state.pixels + static_cast<size_t>(y) * static_cast<size_t>(source.bytesPerLine);
  for (int32_t x = 0; x < source.width; ++x) out[x] = detail::colourAt(row, x, source.bitsPerPixel, lookup);
  if (state.mask == nullptr) return;
  // A transparency mask from an icon load becomes alpha 0.
  const uint8_t* mask =
      state.mask + static_cast<size_t>(y) * static_cast<size_t>(detail::maskRowBytes(source.width));
  for (int32_t x = 0; x < source.width; ++x) {
    if (detail::indexAt(mask, x, 1) != 0) out[x] &= 0xFFFFFFu;
  }
}

// The source's pixels as blue-green-red-alpha words, one storage row after another.
std::vector<uint32_t> sourceColours(const BitmapDescriptor& source, const BitmapState& state) {
  uint32_t lookup[256];
  detail::buildLookup(state, lookup);
  std::vector<uint32_t> colours(static_cast<size_t>(source.width) * static_cast<size_t>(source.height));
  for (int32_t y = 0; y < source.height; ++y) {
    sourceRowColours(source, state, lookup, y,
                     colours.data() + static_cast<size_t>(y) * static_cast<size_t>(source.width));
  }
  return colours;
}

// The palette index of each colour seen so far: open addressing over a table
// sixteen times larger than the 256 colours a palette holds, small enough to
// stay in the first-level cache, so that a pixel costs a multiply and a compare.
class ColourIndex {
 public:
  // The index of `rgb`, or -1 when it has none yet.
  int32_t find(uint32_t rgb) const {
    for (uint32_t slot = slotOf(rgb);; slot = (slot + 1) & MASK) {
      if (keys_[slot] == rgb) return indexes_[slot];
      if (keys_[slot] == EMPTY) return -1;
    }
  }
  void add(uint32_t rgb, uint8_t index) {
    uint32_t slot = slotOf(rgb);
    while (keys_[slot] != EMPTY) slot = (slot + 1) & MASK;
    keys_[slot] = rgb;
    indexes_[slot] = index;
  }

 private:
  static constexpr uint32_t SLOTS = 4096;
  static constexpr uint32_t MASK = SLOTS - 1;
  static constexpr uint32_t EMPTY = 0xFFFFFFFFu;  // no colour: the keys are 24-bit
  static uint32_t slotOf(uint32_t rgb) { return (rgb * 0x9E3779B1u) >> 20; }
  std::vector<uint32_t> keys_ = std::vector<uint32_t>(SLOTS, EMPTY);
  std::vector<uint8_t> indexes_ = std::vector<uint8_t>(SLOTS, 0);
};

// A palette of at most `limit` entries that holds every colour of the source
// exactly, when there is one: each pixel's index goes straight into its work
// row (`workRow(y)`), without a copy of the picture in between. `fixedSource`
// and `fixedTarget` are the depths when known at compile time (0: read them).
template <int32_t fixedSource, int32_t fixedTarget, typename WorkRow>
bool exactPaletteOf(const BitmapDescriptor& source, const BitmapState& state, int32_t targetBits,
                    const WorkRow& workRow, std::vector<RgbQuad>& palette) {
  const int32_t sourceBits = fixedSource != 0 ? fixedSource : source.bitsPerPixel;
  const int32_t bits = fixedTarget != 0 ? fixedTarget : targetBits;
  uint32_t lookup[256];
  detail::buildLookup(state, lookup);
  const int32_t limit = 1 << bits;
  ColourIndex seen;
  palette.clear();
  uint32_t last = 0xFFFFFFFFu;  // no 24-bit colour
  uint8_t lastIndex = 0;
  for (int32_t y = 0; y < source.height; ++y) {
    const uint8_t* row = state.pixels + static_cast<size_t>(y) * static_cast<size_t>(source.bytesPerLine);
    uint8_t* out = workRow(y);
    for (int32_t x = 0; x < source.width; ++x) {
      // The palette holds colours, not alpha: a mask or an alpha channel changes no index.
      const uint32_t rgb = detail::colourAt(row, x, sourceBits, lookup) & 0xFFFFFFu;
      // Neighbours often share a colour.
      if (rgb != last) {
        int32_t found = seen.find(rgb);
        if (found < 0) {
          if (static_cast<int32_t>(palette.size()) == limit) return false;
          found = static_cast<int32_t>(palette.size());
          seen.add(rgb, static_cast<uint8_t>(found));
          palette.push_back(RgbQuad{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                                    static_cast<uint8_t>(rgb >> 16), 0});
        }
        last = rgb;
        lastIndex = static_cast<uint8_t>(found);
      }
      detail::putIndex(out, x, bits, lastIndex);
    }
  }
  return true;
}

template <typename WorkRow>
bool exactPalette(const BitmapDescriptor& source, const BitmapState& state, int32_t targetBits,
                  const WorkRow& workRow, std::vector<RgbQuad>& palette) {
  // A loaded picture is 32-bit: its most common way to 8 bits gets a loop of its own.
  if (source.bitsPerPixel == 32 && targetBits == 8) {
    return exactPaletteOf<32, 8>(source, state, targetBits, workRow, palette);
  }
  return exactPaletteOf<0, 0>(source, state, targetBits, workRow, palette);
}

void nearestToPalette(const std::vector<uint32_t>& colours, const std::vector<RgbQuad>& palette,
                      std::vector<uint8_t>& indexes) {
  std::unordered_map<uint32_t, uint8_t> cache;
  indexes.resize(colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    const uint32_t rgb = colours[i] & 0xFFFFFFu;
    auto found = cache.find(rgb);
    if (found == cache.end()) {
      const auto index = static_cast<uint8_t>(
          detail::nearestEntry(palette.data(), static_cast<int32_t>(palette.size()), rgb));
      found = cache.emplace(rgb, index).first;
    }
    indexes[i] = found->second;
  }
}

// Fills the work bitmap's pixels and palette from the source.
void convertPixels(const BitmapDescriptor& source, const BitmapState& sourceState, BitmapDescriptor& work,
                   SavePreparation& context) {
  BitmapState workState;
  detail::readBitmapState(&work, workState);
  const int32_t targetBits = work.bitsPerPixel;
  const int32_t sourceBits = source.bitsPerPixel;
  const size_t perLine = static_cast<size_t>(work.bytesPerLine);
  auto workRow = [&](int32_t y) { return workState.pixels + static_cast<size_t>(y) * perLine; };
  auto sourceRow = [&](int32_t y) {
    return sourceState.pixels + static_cast<size_t>(y) * static_cast<size_t>(source.bytesPerLine);
  };

  if (targetBits == sourceBits) {
    for (int32_t y = 0; y < source.height; ++y) std::memcpy(workRow(y), sourceRow(y), perLine);
    if (targetBits <= 8 && sourceState.palette != nullptr) {
      detail::setBitmapPalette(&work, sourceState.palette,
                               std::min(sourceState.paletteCount, 1 << targetBits));
    }
    context.paletteColours = targetBits <= 8 ? std::min(sourceState.paletteCount, 1 << targetBits) : 0;
    return;
  }
  if (targetBits <= 8 && sourceBits < targetBits) {
    // More room for indexes: they stay as they are, and so does the palette.
    for (int32_t y = 0; y < source.height; ++y) {
      for (int32_t x = 0; x < source.width; ++x) {
        detail::putIndex(workRow(y), x, targetBits, detail::indexAt(sourceRow(y), x, sourceBits));
      }
    }
    if (sourceState.palette != nullptr)
      detail::setBitmapPalette(&work, sourceState.palette, sourceState.paletteCount);
    context.paletteColours = sourceState.paletteCount;
    return;
  }

  std::vector<RgbQuad> palette;
  if (targetBits <= 8 && exactPalette(source, sourceState, targetBits, workRow, palette)) {
    detail::setBitmapPalette(&work, palette.data(), static_cast<int32_t>(palette.size()));
    context.paletteColours = static_cast<int32_t>(palette.size());
    return;
  }
  if (targetBits > 8) {
    // Row by row: a copy of the whole picture would be one more block of its size for each save.
    uint32_t lookup[256];
    detail::buildLookup(sourceState, lookup);
    std::vector<uint32_t> colours(static_cast<size_t>(source.width));
    const uint32_t* in = colours.data();
    for (int32_t y = 0; y < source.height; ++y) {
      uint8_t* out = workRow(y);
      sourceRowColours(source, sourceState, lookup, y, colours.data());
      // Deeper sources without alpha are opaque; a 32-bit source keeps its alpha.
      for (int32_t x = 0; x < source.width; ++x) detail::storeWidened(out, x, targetBits, in[x]);
    }
    return;
  }

  // More colours than the palette holds.
  const std::vector<uint32_t> colours = sourceColours(source, sourceState);
  const int32_t limit = 1 << targetBits;
  std::vector<uint8_t> indexes;
  context.quantized = detail::quantizeImage(colours, source.width, source.height, limit, palette, indexes);
  if (!context.quantized) {
    palette.assign(static_cast<size_t>(limit), RgbQuad{0, 0, 0, 0});
    detail::standardPalette(palette.data(), targetBits);
    nearestToPalette(colours, palette, indexes);
  }
  for (int32_t y = 0; y < source.height; ++y) {
    const uint8_t* in = indexes.data() + static_cast<size_t>(y) * static_cast<size_t>(source.width);
    for (int32_t x = 0; x < source.width; ++x) detail::putIndex(workRow(y), x, targetBits, in[x]);
  }
  detail::setBitmapPalette(&work, palette.data(), static_cast<int32_t>(palette.size()));
  context.paletteColours = static_cast<int32_t>(palette.size());
}

// The depths a work bitmap is prepared at: every depth the kernel holds but 2, which no file stores.
bool saveDepth(int32_t bits) { return detail::supportedDepth(bits) && bits != 2; }

SavePreparation& contextOf(uint32_t callbackData, SavePreparation& defaults) {
  return callbackData != 0 ? *reinterpret_cast<SavePreparation*>(static_cast<uintptr_t>(callbackData))
                           : defaults;
}

}  // namespace

bool haveImagequant() { return detail::imagequantAvailable(); }

int32_t DIB_CALL saveStart(BitmapDescriptor* source, BitmapDescriptor** workBitmap, int32_t bitsPerPixel,
                           uint32_t* /*flags*/, uint8_t** rowBuffer, int32_t /*rowsPerFetch*/,
                           uint32_t callbackData, uint32_t /*callbackData2*/, ColorTableRecord** colorTable) {
  SavePreparation defaults;
  SavePreparation& context = contextOf(callbackData, defaults);
  context.startCalls += 1;
  context.quantized = false;
  context.paletteColours = 0;
  if (workBitmap == nullptr || rowBuffer == nullptr || colorTable == nullptr) return FLT_E_NULL;
  *workBitmap = nullptr;
  *rowBuffer = nullptr;
  *colorTable = nullptr;
  BitmapState sourceState;
  if (!detail::readBitmapState(source, sourceState) || sourceState.pixels == nullptr) return FLT_E_NULL;
  if (!saveDepth(bitsPerPixel)) return FLT_E_BITS;

  detail::SaveHandout made;
  auto allocationFails = [&](int32_t step) { return context.failAllocation == step; };
  made.work = allocationFails(1) ? nullptr : detail::newWorkDescriptor(*source, bitsPerPixel);
  if (made.work == nullptr) return FLT_E_MEMORY;
  if (allocationFails(2) || detail::allocateBitmap(made.work) != 1) {
    detail::releaseHandout(made);
    return FLT_E_MEMORY;
  }
  BitmapDescriptor& work = *made.work;
  made.rowBuffer = allocationFails(3) ? nullptr : detail::newRowBuffer(work);
  made.table = allocationFails(4) ? nullptr : detail::newColourTable();
  if (made.rowBuffer == nullptr || made.table == nullptr) {
    detail::releaseHandout(made);
    return FLT_E_MEMORY;
  }

  convertPixels(*source, sourceState, work, context);
  int32_t count = 0;
  const RgbQuad* palette = bitmapPalette(work, &count);
  if (bitsPerPixel <= 8 && palette != nullptr) {
    std::memcpy(made.table->entries, palette, static_cast<size_t>(std::min(count, 256)) * sizeof(RgbQuad));
  }
  detail::handOut(made, workBitmap, rowBuffer, colorTable);
  return FLT_OK;
}

int32_t DIB_CALL saveRow(BitmapDescriptor* /*source*/, BitmapDescriptor* workBitmap, uint8_t* rowBuffer,
                         int32_t rowIndex, int32_t rowCount, uint32_t /*flags*/, uint32_t callbackData,
                         uint32_t /*callbackData2*/, ColorTableRecord* /*colorTable*/) {
  SavePreparation defaults;
  SavePreparation& context = contextOf(callbackData, defaults);
  context.rowCalls += 1;
  const uint8_t* row = workBitmap != nullptr ? bitmapRow(*workBitmap, rowIndex) : nullptr;
  if (row == nullptr || rowBuffer == nullptr || rowCount != 1) return HOST_E_PLACE_ROW;
  std::memcpy(rowBuffer, row, static_cast<size_t>(workBitmap->bytesPerLine));
  return FLT_OK;
}

int32_t DIB_CALL saveEnd(BitmapDescriptor* /*source*/, BitmapDescriptor** workBitmap, uint32_t* /*flags*/,
                         uint8_t** rowBuffer, ColorTableRecord** colorTable) {
  return detail::endHandout(workBitmap, rowBuffer, colorTable);
}

}  // namespace standin
