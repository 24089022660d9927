// How a page of an icon or cursor file stores its picture. A bitmap page
// (written by the filter) has 1, 4, 8 or 24 bits and a 1-bit mask, so it holds
// only opaque and fully transparent pixels and at most 255 pixels a side; any
// other picture reads best as a PNG image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rgba_picture.h"

enum class PageStore {
  Best,    // PNG for 256 pixels a side or partial alpha, else a bitmap
  Png,     // every page as PNG
  Bitmap,  // every page through the filter; partial alpha is cut at 128
};

// "png" or "bitmap"; nothing for any other word.
std::optional<PageStore> parsePageStore(const std::string& word);

// The side from which a page can only be stored as PNG: the directory's bytes
// hold 1 to 255, and 0 stands for 256.
inline constexpr int32_t PNG_ONLY_SIDE = 256;
// An icon page is at most this many pixels a side.
inline constexpr int32_t MAX_PAGE_SIDE = 256;

// Some pixel has an alpha other than 0 and 255.
bool hasPartialAlpha(const RgbaPicture& picture);

// Whether the picture is stored as PNG under `store`.
bool storedAsPng(const RgbaPicture& picture, PageStore store);

// Alpha below 128 becomes 0, the rest 255: what a 1-bit mask holds. True when
// any pixel had an alpha other than 0 and 255.
bool cutAlphaToMask(RgbaPicture& picture);

// Fully transparent pixels become black: their colour is never seen, and a
// bitmap page's transparent pixels must be 0 so that the mask and the colour
// together leave the screen as it was.
void blackenTransparentPixels(RgbaPicture& picture);

// The smallest depth of a bitmap page that holds every colour of the picture
// exactly: 1 bit for black and white, 4 or 8 bits with a palette of its own
// colours, else 24.
int32_t exactBitmapDepth(const RgbaPicture& picture);
