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
void applyMaskAlphaToRow(const BitmapDescriptor* bitmap, const BitmapBook& book, int32_t row) {
  if (book.mask == nullptr || bitmap->bitsPerPixel != 32) return;
  uint8_t* pixels = book.pixels + static_cast<size_t>(row) * static_cast<size_t>(bitmap->bytesPerLine);
  const uint8_t* maskRow =
      book.mask + static_cast<size_t>(row) * static_cast<size_t>(maskRowBytes(bitmap->width));
  for (int32_t x = 0; x < bitmap->width; ++x) {
    pixels[4 * x + 3] = maskBit(maskRow, x) ? 0 : OPAQUE_ALPHA_BYTE;
  }
}

namespace {

// The image's own alpha decides: the mask is dropped, and on a 32-bit bitmap every row
// but `kept` gets back the alpha of 0 its pixels had (the mask had set it).
void dropMaskForImageAlpha(BitmapDescriptor* bitmap, BitmapBook& book, int32_t kept) {
  freeStorage(book.mask);
  book.mask = nullptr;
  book.maskAlpha = MASK_ALPHA_NONE;
  writeBook(bitmap, book);
  if (bitmap->bitsPerPixel != 32) return;
  for (int32_t y = 0; y < bitmap->height; ++y) {
    if (y == kept) continue;
    uint8_t* pixels = book.pixels + static_cast<size_t>(y) * static_cast<size_t>(bitmap->bytesPerLine);
    for (int32_t x = 0; x < bitmap->width; ++x) pixels[4 * x + 3] = 0;
  }
}

}  // namespace

void maskPlacedRow(BitmapDescriptor* bitmap, BitmapBook& book, int32_t row, int32_t sourceBits,
                   bool rowHasAlpha) {
  if (book.mask == nullptr) return;
  if (book.maskAlpha == MASK_ALPHA_UNLESS_IMAGE_ALPHA) {
    if (sourceBits == 32 && rowHasAlpha) {
      dropMaskForImageAlpha(bitmap, book, row);
      return;
    }
    // Rows of another depth carry no alpha: the mask is settled as the transparency.
    if (sourceBits != 32) {
      book.maskAlpha = MASK_ALPHA_FROM_MASK;
      writeBook(bitmap, book);
    }
  }
  applyMaskAlphaToRow(bitmap, book, row);
}

int32_t attachMask(BitmapDescriptor* bitmap, const uint8_t* maskRows, int32_t maskBytesPerLine,
                   int32_t maskWidth, int32_t maskRowCount) {
  BitmapBook book;
  if (!readBook(bitmap, book) || book.pixels == nullptr || maskRows == nullptr || maskBytesPerLine < 0)
    return 0;
  // A 32-bit icon image whose alpha is not all 0 is drawn by its alpha alone:
  // its AND mask is for displays without alpha, and is not used.
  if (book.alphaSeen != 0) {
    if (book.mask != nullptr) dropMaskForImageAlpha(bitmap, book, -1);
    return 1;
  }
  const int32_t perLine = maskRowBytes(bitmap->width);
  const uint64_t bytes = static_cast<uint64_t>(perLine) * static_cast<uint64_t>(bitmap->height);
  uint8_t* mask = book.mask != nullptr ? book.mask : allocateStorage(bytes);
  if (mask == nullptr) return -1;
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
  const bool held = book.pixels != nullptr || book.palette != nullptr || book.mask != nullptr;
  if (!held) countBitmap(1);
  book.mask = mask;
  // Until a 32-bit row brings alpha of its own (the last row comes after the mask), the mask decides.
  const bool only32BitRowsSoFar = book.placedRows == 0 || book.placedSourceBits == 32;
  book.maskAlpha = only32BitRowsSoFar ? MASK_ALPHA_UNLESS_IMAGE_ALPHA : MASK_ALPHA_FROM_MASK;
  writeBook(bitmap, book);
  for (int32_t y = 0; y < bitmap->height; ++y) applyMaskAlphaToRow(bitmap, book, y);
  return 1;
}

int32_t maskFromBitmap(BitmapDescriptor* source, BitmapDescriptor* mask, int32_t descriptorSize) {
  BitmapBook book;
  if (!readBook(source, book) || book.pixels == nullptr || mask == nullptr || mask == source) return 0;
  static constexpr RgbQuad BLACK_WHITE[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  const int32_t created =
      createBitmap(mask, descriptorSize, source->width, source->height, 1, BLACK_WHITE, source->rowOrder);
  if (created != 1) return created;
  BitmapBook maskBook;
  readBook(mask, maskBook);
  const int32_t width = source->width;
  const int32_t sourceMaskBytes = maskRowBytes(width);
  for (int32_t y = 0; y < source->height; ++y) {
    const uint8_t* pixels = book.pixels + static_cast<size_t>(y) * static_cast<size_t>(source->bytesPerLine);
    const uint8_t* attached = book.mask != nullptr
                                  ? book.mask + static_cast<size_t>(y) * static_cast<size_t>(sourceMaskBytes)
                                  : nullptr;
    uint8_t* out = maskBook.pixels + static_cast<size_t>(y) * static_cast<size_t>(mask->bytesPerLine);
    // Padding bits count as drawn, so they go to the file as 0 once inverted.
    std::memset(out, 0xFF, static_cast<size_t>(mask->bytesPerLine));
    for (int32_t x = 0; x < width; ++x) {
      bool transparent = attached != nullptr && maskBit(attached, x);
      if (source->bitsPerPixel == 32 && pixels[4 * x + 3] < ALPHA_THRESHOLD) transparent = true;
      if (transparent) putIndex(out, x, 1, 0);
    }
  }
  return 1;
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
  BitmapBook maskBook;
  if (mode != APPLY_MASK_MODE || !readBook(mask, maskBook) || maskBook.pixels == nullptr ||
      mask->bitsPerPixel != 1) {
    return endCall(decision, 0);
  }
  return endCall(decision,
                 attachMask(target, maskBook.pixels, mask->bytesPerLine, mask->width, mask->height));
}

DIBKRN_API int32_t DIB_CALL svcMaskFromBitmap(BitmapDescriptor* source, BitmapDescriptor* mask,
                                              int32_t descriptorSize) {
  const CallDecision decision =
      beginCall(Service::MaskFromBitmap, {word(source), word(mask), word(descriptorSize)});
  if (decision.fault) return endCall(decision, decision.value);
  return endCall(decision, maskFromBitmap(source, mask, descriptorSize));
}

}  // extern "C"
