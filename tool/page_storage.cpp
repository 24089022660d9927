/*
 * Chooses between PNG and bitmap storage for a page, and readies a picture's pixels for a bitmap
 * one. The pixel loops step through a flat byte array, four bytes to a pixel with alpha at offset
 * 3. Order matters for a caller that uses several of them: cutAlphaToMask has to run before
 * blackenTransparentPixels, which matches an alpha of exactly 0, and exactBitmapDepth counts the
 * colours of transparent pixels too, so blackening first can lower the depth.
 */
#include "page_storage.h"

#include <algorithm>
#include <unordered_set>

namespace {

constexpr uint8_t TRANSPARENT = 0;
constexpr uint8_t OPAQUE = 255;
constexpr uint8_t MASK_THRESHOLD = 128;
constexpr size_t PALETTE_LIMIT = 256;

}  // namespace

std::optional<PageStore> parsePageStore(const std::string& word) {
  if (word == "png") return PageStore::Png;
  if (word == "bitmap") return PageStore::Bitmap;
  return std::nullopt;
}

bool hasPartialAlpha(const RgbaPicture& picture) {
  for (size_t i = 3; i < picture.pixels.size(); i += 4) {
    if (picture.pixels[i] != TRANSPARENT && picture.pixels[i] != OPAQUE) return true;
  }
  return false;
}

bool storedAsPng(const RgbaPicture& picture, PageStore store) {
  switch (store) {
    case PageStore::Png: return true;
    case PageStore::Bitmap: return false;
    case PageStore::Best: break;
  }
  return picture.width >= PNG_ONLY_SIDE || picture.height >= PNG_ONLY_SIDE || hasPartialAlpha(picture);
}

bool cutAlphaToMask(RgbaPicture& picture) {
  bool partial = false;
  for (size_t i = 3; i < picture.pixels.size(); i += 4) {
    uint8_t& alpha = picture.pixels[i];
    if (alpha != TRANSPARENT && alpha != OPAQUE) partial = true;
    // An alpha of 127 becomes 0 and 128 becomes 255; the test above must come first, as the old
    // value is lost here.
    alpha = alpha < MASK_THRESHOLD ? TRANSPARENT : OPAQUE;
  }
  return partial;
}

void blackenTransparentPixels(RgbaPicture& picture) {
  for (size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
    if (picture.pixels[i + 3] == TRANSPARENT)
      std::fill_n(picture.pixels.begin() + static_cast<long>(i), 3, 0);
  }
}

int32_t exactBitmapDepth(const RgbaPicture& picture) {
  std::unordered_set<uint32_t> colours;
  uint32_t last = 0xFFFFFFFFu;  // no colour: the keys are 24-bit
  for (size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
    const uint32_t colour = uint32_t{picture.pixels[i]} << 16 | uint32_t{picture.pixels[i + 1]} << 8 |
                            uint32_t{picture.pixels[i + 2]};
    // Runs of one colour skip the set lookup.
    if (colour == last) continue;
    last = colour;
    colours.insert(colour);
    // The 257th distinct colour settles the answer, so the scan stops there.
    if (colours.size() > PALETTE_LIMIT) return 24;
  }
  // Some readers (gdk-pixbuf) draw every 1-bit page in black and white, whatever its palette.
  const bool blackAndWhite = std::all_of(colours.begin(), colours.end(),
                                         [](uint32_t colour) { return colour == 0 || colour == 0xFFFFFF; });
  // One colour can suffice: all white gives 1, but black and red give 4. A picture without pixels
  // gives 1 as well.
  if (blackAndWhite) return 1;
  if (colours.size() <= 16) return 4;
  return 8;
}
