// Transparency masks: applying an icon's AND mask to a loaded bitmap, and
// deriving a 1-bit mask from a bitmap's alpha for saving.
#include <algorithm>
#include <cstring>

#include "call_hooks.h"
#include "kernel_internal.h"
#include "mask_services.h"
#include "pixel_codec.h"

namespace standin::detail {
namespace {

constexpr uint8_t ALPHA_THRESHOLD = 128;

// A set bit of an AND mask is a transparent pixel.
bool maskBit(const uint8_t* row, int32_t x) { return indexAt(row, x, 1) != 0; }

}  // namespace

// Sets alpha from the attached mask on one row of a 32-bit bitmap: 0 where masked, 255 elsewhere.
void applyMaskAlphaToRow(const BitmapDescriptor* bitmap, const BitmapState& state, int32_t row) {
  if (state.mask == nullptr || bitmap->bitsPerPixel != 32) return;
  uint8_t* pixels = state.pixels + static_cast<size_t>(row) * static_cast<size_t>(bitmap->bytesPerLine);
  const uint8_t* maskRow =
      state.mask + static_cast<size_t>(row) * static_cast<size_t>(maskRowBytes(bitmap->width));
  for (int32_t x = 0; x < bitmap->width; ++x) {
    pixels[4 * x + 3] = maskBit(maskRow, x) ? 0 : OPAQUE_ALPHA_BYTE;
  }
}

namespace {

// The image's own alpha decides: the mask is dropped, and on a 32-bit bitmap every row
// but `kept` gets back the alpha of 0 its pixels had (the mask had set it).
void dropMaskForImageAlpha(BitmapDescriptor* bitmap, BitmapState& state, int32_t kept) {
  freeStorage(state.mask);
  state.mask = nullptr;
  state.maskAlpha = MASK_ALPHA_NONE;
  writeBitmapState(bitmap, state);
  if (bitmap->bitsPerPixel != 32) return;
  for (int32_t y = 0; y < bitmap->height; ++y) {
    if (y == kept) continue;
    uint8_t* pixels = state.pixels + static_cast<size_t>(y) * static_cast<size_t>(bitmap->bytesPerLine);
    for (int32_t x = 0; x < bitmap->width; ++x) pixels[4 * x + 3] = 0;
  }
}

}  // namespace

void maskPlacedRow(BitmapDescriptor* bitmap, BitmapState& state, int32_t row, int32_t sourceBits,
                   bool rowHasAlpha) {
  if (state.mask == nullptr) return;
  if (state.maskAlpha == MASK_ALPHA_UNLESS_IMAGE_ALPHA) {
    if (sourceBits == 32 && rowHasAlpha) {
      dropMaskForImageAlpha(bitmap, state, row);
      return;
    }
    // Rows of another depth carry no alpha: the mask is settled as the transparency.
    if (sourceBits != 32) {
      state.maskAlpha = MASK_ALPHA_FROM_MASK;
      writeBitmapState(bitmap, state);
    }
  }
  applyMaskAlphaToRow(bitmap, state, row);
}

int32_t attachMask(BitmapDescriptor* bitmap, const uint8_t* maskRows, int32_t maskBytesPerLine,
                   int32_t maskWidth, int32_t maskRowCount) {
  BitmapState state;
  if (!readBitmapState(bitmap, state) || state.pixels == nullptr || maskRows == nullptr ||
      maskBytesPerLine < 0)
    return 0;
  // A 32-bit icon image whose alpha is not all 0 is drawn by its alpha alone:
  // its AND mask is for displays without alpha, and is not used.
  if (state.alphaSeen != 0) {
    if (state.mask != nullptr) dropMaskForImageAlpha(bitmap, state, -1);
    return KRN_OK;
  }
  const int32_t perLine = maskRowBytes(bitmap->width);
  const uint64_t bytes = static_cast<uint64_t>(perLine) * static_cast<uint64_t>(bitmap->height);
  uint8_t* mask = state.mask != nullptr ? state.mask : allocateStorage(bytes);
  if (mask == nullptr) return KRN_FAILED;
  std::memset(mask, 0, static_cast<size_t>(bytes));
  // Bits past the narrower of the two widths are padding, never transparency.
  const int32_t keptBits = std::min({maskWidth, maskBytesPerLine * 8, bitmap->width});
  const int32_t rows = std::min(maskRowCount, bitmap->height);
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* out = mask + static_cast<size_t>(y) * static_cast<size_t>(perLine);
    const uint8_t* in = maskRows + static_cast<size_t>(y) * static_cast<size_t>(maskBytesPerLine);
    const int32_t fullBytes = keptBits / 8;
    std::memcpy(out, in, static_cast<size_t>(fullBytes));
    if (keptBits % 8 != 0) {
      out[fullBytes] = static_cast<uint8_t>(in[fullBytes] & (0xFF00 >> (keptBits % 8)));
    }
  }
  const bool held = state.pixels != nullptr || state.palette != nullptr || state.mask != nullptr;
  if (!held) countBitmap(1);
  state.mask = mask;
  // Until a 32-bit row brings alpha of its own (the last row comes after the mask), the mask decides.
  const bool only32BitRowsSoFar = state.anyRowPlaced == 0 || state.placedSourceBits == 32;
  state.maskAlpha = only32BitRowsSoFar ? MASK_ALPHA_UNLESS_IMAGE_ALPHA : MASK_ALPHA_FROM_MASK;
  writeBitmapState(bitmap, state);
  for (int32_t y = 0; y < bitmap->height; ++y) applyMaskAlphaToRow(bitmap, state, y);
  return KRN_OK;
}

int32_t maskFromBitmap(BitmapDescriptor* source, BitmapDescriptor* mask, int32_t descriptorSize) {
  BitmapState state;
  if (!readBitmapState(source, state) || state.pixels == nullptr || mask == nullptr || mask == source)
    return 0;
  static constexpr RgbQuad BLACK_WHITE[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  const int32_t created =
      createBitmap(mask, descriptorSize, source->width, source->height, 1, BLACK_WHITE, source->rowOrder);
  if (created != 1) return created;
  BitmapState maskState;
  readBitmapState(mask, maskState);
  const int32_t width = source->width;
  const int32_t sourceMaskBytes = maskRowBytes(width);
  for (int32_t y = 0; y < source->height; ++y) {
    const uint8_t* pixels = state.pixels + static_cast<size_t>(y) * static_cast<size_t>(source->bytesPerLine);
    const uint8_t* attached = state.mask != nullptr
                                  ? state.mask + static_cast<size_t>(y) * static_cast<size_t>(sourceMaskBytes)
                                  : nullptr;
    uint8_t* out = maskState.pixels + static_cast<size_t>(y) * static_cast<size_t>(mask->bytesPerLine);
    // Padding bits count as drawn, so they go to the file as 0 once inverted.
    std::memset(out, 0xFF, static_cast<size_t>(mask->bytesPerLine));
    for (int32_t x = 0; x < width; ++x) {
      bool transparent = attached != nullptr && maskBit(attached, x);
      if (source->bitsPerPixel == 32 && pixels[4 * x + 3] < ALPHA_THRESHOLD) transparent = true;
      if (transparent) putIndex(out, x, 1, 0);
    }
  }
  return KRN_OK;
}

}  // namespace standin::detail

using namespace standin;
using namespace standin::detail;

extern "C" {

DIBKRN_API int32_t DIB_CALL svcApplyMask(BitmapDescriptor* target, int32_t reserved, BitmapDescriptor* mask,
                                         int32_t mode) {
  const CallDecision decision =
      beginCall(Service::ApplyMask, {word(target), word(reserved), word(mask), word(mode)});
  if (decision.fault) return endCall(decision, decision.value);
  BitmapState maskState;
  if (mode != APPLY_MASK_MODE || !readBitmapState(mask, maskState) || maskState.pixels == nullptr ||
      mask->bitsPerPixel != 1) {
    return endCall(decision, 0);
  }
  return endCall(decision,
                 attachMask(target, maskState.pixels, mask->bytesPerLine, mask->width, mask->height));
}

DIBKRN_API int32_t DIB_CALL svcMaskFromBitmap(BitmapDescriptor* source, BitmapDescriptor* mask,
                                              int32_t descriptorSize) {
  const CallDecision decision =
      beginCall(Service::MaskFromBitmap, {word(source), word(mask), word(descriptorSize)});
  if (decision.fault) return endCall(decision, decision.value);
  return endCall(decision, maskFromBitmap(source, mask, descriptorSize));
}

}  // extern "C"
