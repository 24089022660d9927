// Icon and cursor files for the in-place edit tests: good ones of known
// sizes, and directories an edit must refuse without touching the file.
#pragma once

#include <string>
#include <vector>

#include "testkit/icon_builder.h"

namespace pagestest {

inline icon::Image image(int32_t width, int32_t height, uint16_t bits, uint8_t fill) {
  icon::Image result;
  result.width = width;
  result.height = height;
  result.bitCount = bits;
  result.pixels = std::vector<uint8_t>(
      static_cast<size_t>(bmp::rowBytes(bits, static_cast<uint32_t>(width))) * static_cast<size_t>(height),
      fill);
  return result;
}

// A file of `count` 16 x 16 images at 4 bits, image n filled with n.
inline std::vector<uint8_t> iconFile(int count, uint16_t type = icon::TYPE_ICON) {
  icon::FileBuilder builder(type);
  for (int n = 1; n <= count; ++n) builder.add(image(16, 16, 4, static_cast<uint8_t>(n * 0x11)));
  return builder.build();
}

struct BrokenFile {
  const char* name;
  std::vector<uint8_t> bytes;
};

// Files whose directory can't be trusted: each must be refused with -9, untouched.
inline std::vector<BrokenFile> brokenDirectories() {
  std::vector<BrokenFile> files;
  files.push_back({"OneByte", {0}});
  files.push_back({"FiveBytes", {0, 0, 1, 0, 1}});
  files.push_back({"ReservedNotZero", icon::FileBuilder().reserved(1).add(image(16, 16, 4, 1)).build()});
  files.push_back({"TypeThree", icon::FileBuilder(3).add(image(16, 16, 4, 1)).build()});
  files.push_back({"TypeZero", icon::FileBuilder(0).add(image(16, 16, 4, 1)).build()});
  files.push_back({"BitmapFile", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0}});
  // Three entries stated, one present and the directory runs past the end of the file.
  {
    std::vector<uint8_t> bytes = {0, 0, 1, 0, 200, 0};
    bytes.resize(6 + 16, 0);
    files.push_back({"EntriesPastTheEnd", bytes});
  }
  {
    icon::FileBuilder builder;
    builder.add(image(16, 16, 4, 1));
    builder.entry(0).imageSize = 5000;
    files.push_back({"ImageSizePastTheEnd", builder.build()});
  }
  {
    icon::FileBuilder builder;
    builder.add(image(16, 16, 4, 1));
    builder.entry(0).imageOffset = 0xFFFFFFF0u;
    files.push_back({"ImageOffsetPastTheEnd", builder.build()});
  }
  {
    icon::FileBuilder builder;
    builder.add(image(16, 16, 4, 1)).add(image(16, 16, 4, 2));
    builder.entry(1).imageOffset = 10;
    files.push_back({"ImageInsideTheDirectory", builder.build()});
  }
  return files;
}

}  // namespace pagestest
