// The description of a file's pixels that dibtool dump --raw takes, for data
// the filter cannot describe by itself: W,H,BITS,FORMAT[,offset=N][,masks=555|565][,palette=FILE].
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/records.h"

struct RawLayout {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;
  int32_t format = 0;
  bool useOffset = false;
  uint32_t offset = 0;
  uint32_t flags = 0;
  uint32_t masks[3] = {0, 0, 0};
  std::vector<RgbQuad> palette;
};

// Fills `layout` from the text of --raw; false, with the message in `error`, for
// a text it cannot take (a palette file that cannot be read included).
bool parseRawLayout(const std::string& text, RawLayout& layout, std::string& error);
