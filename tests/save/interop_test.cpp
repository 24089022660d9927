// Files the filter writes, opened by independent readers: Pillow and
// ImageMagick must see the pixels of the work bitmap the kernel prepared,
// icoutils must list the icon and cursor files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "interface/dibflt.h"
#include "standin/host.h"
#include "support/peer_readers.h"
#include "support/run_tool.h"
#include "support/save_helpers.h"
#include "support/scratch_file.h"

namespace {

constexpr int32_t WIDTH = 13;  // odd, so rows are padded and a 4-bit row ends in half a byte
constexpr int32_t HEIGHT = 7;

using peers::decodeWithImageMagick;
using peers::decodeWithPillow;
using peers::haveIcotool;
using peers::haveImageMagick;
using peers::havePillow;
using peers::Picture;
using peers::Rgba;
using peers::runCapture;

// The source: a kernel bitmap with colours that need a palette reduction and
// a transparent pixel in every fifth diagonal.
struct Source {
  standin::OwnedBitmap bitmap;
  Source() {
    bitmap.make(WIDTH, HEIGHT, 32);
    for (int32_t y = 0; y < HEIGHT; ++y) {
      uint8_t* row = bitmap.row(standin::storageRowOf(bitmap.descriptor, y));
      for (int32_t x = 0; x < WIDTH; ++x) {
        row[4 * x + 0] = static_cast<uint8_t>((x * y * 7) % 256);
        row[4 * x + 1] = static_cast<uint8_t>(y * 36);
        row[4 * x + 2] = static_cast<uint8_t>(x * 19);
        row[4 * x + 3] = (x + y) % 5 == 0 ? 0 : 255;
      }
    }
  }
  bool transparent(int32_t x, int32_t y) const {
    return bitmap.row(standin::storageRowOf(bitmap.descriptor, y))[4 * x + 3] < 128;
  }
};

// The work bitmap the kernel's start callback prepares, expanded to colours.
Picture workPicture(Source& source, int32_t depth) {
  BitmapDescriptor* work = nullptr;
  uint8_t* rowBuffer = nullptr;
  ColorTableRecord* table = nullptr;
  uint32_t flags = 0;
  standin::SavePreparation preparation;
  Picture picture;
  if (standin::saveStart(source.bitmap.get(), &work, depth, &flags, &rowBuffer, 1,
                         standin::callbackDataOf(preparation), 0, &table) < 1) {
    standin::saveEnd(source.bitmap.get(), &work, &flags, &rowBuffer, &table);
    return picture;
  }
  for (int32_t y = 0; y < HEIGHT; ++y) {
    const uint8_t* row = standin::bitmapRow(*work, standin::storageRowOf(*work, y));
    for (int32_t x = 0; x < WIDTH; ++x) {
      Rgba colour{0, 0, 0, 255};
      if (depth <= 8) {
        const int32_t bit = x * depth;
        const int32_t index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
        const RgbQuad& entry = table->entries[index];
        colour = {entry.red, entry.green, entry.blue, 255};
      } else if (depth == 16) {
        const uint16_t value = static_cast<uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
        const auto expand = [](int v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); };
        colour = {expand((value >> 10) & 31), expand((value >> 5) & 31), expand(value & 31), 255};
      } else {
        const int32_t bytes = depth / 8;
        colour = {row[bytes * x + 2], row[bytes * x + 1], row[bytes * x], 255};
      }
      picture.push_back(colour);
    }
  }
  standin::saveEnd(source.bitmap.get(), &work, &flags, &rowBuffer, &table);
  return picture;
}

struct Kind {
  const char* name;
  int32_t format;
  int32_t depth;
  const char* extension;
};

std::vector<Kind> kinds() {
  std::vector<Kind> all;
  for (int32_t depth : {1, 4, 8, 16, 24, 32}) all.push_back({"Windows", FORMAT_WIN_BMP, depth, ".bmp"});
  for (int32_t depth : {4, 8}) all.push_back({"RunLength", FORMAT_WIN_BMP_RLE, depth, ".bmp"});
  for (int32_t depth : {1, 4, 8, 24}) {
    all.push_back({"Os2V1", FORMAT_OS2_V1, depth, ".bmp"});
    all.push_back({"Os2V2", FORMAT_OS2_V2, depth, ".bmp"});
    all.push_back({"Icon", FORMAT_ICON, depth, ".ico"});
    all.push_back({"Cursor", FORMAT_CURSOR, depth, ".cur"});
  }
  return all;
}

std::string savedFile(const ScratchDir& dir, Source& source, const Kind& kind) {
  const std::string path = dir.file(std::string("saved") + kind.extension);
  standin::SavePreparation preparation;
  FileOptions options = savetest::pageOptions();
  SaveRequest request = standin::saveRequestThroughCallbacks(path.c_str(), source.bitmap.get(), kind.depth,
                                                             kind.format, preparation, &options);
  EXPECT_EQ(fltSave(&request), FLT_OK);
  return path;
}

// Compares what a reader decoded with the work bitmap; `alpha` also checks the
// mask (transparent where the source's alpha is below 128).
void expectPicture(const Picture& decoded, const Picture& expected, const Source& source, int32_t depth,
                   bool alpha, const char* reader) {
  SCOPED_TRACE(reader);
  ASSERT_EQ(decoded.size(), expected.size());
  const int tolerance = depth == 16 ? 8 : 0;
  int mismatches = 0;
  for (int32_t y = 0; y < HEIGHT; ++y) {
    for (int32_t x = 0; x < WIDTH; ++x) {
      const Rgba& got = decoded[static_cast<size_t>(y * WIDTH + x)];
      const Rgba& want = expected[static_cast<size_t>(y * WIDTH + x)];
      const bool hidden = alpha && source.transparent(x, y);
      if (alpha && got.a != (hidden ? 0 : 255)) ++mismatches;
      if (hidden) continue;
      if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
          std::abs(got.b - want.b) > tolerance) {
        ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class IndependentReaders : public testing::TestWithParam<Kind> {};

TEST_P(IndependentReaders, SeeTheWorkBitmap) {
  const Kind& kind = GetParam();
  const bool pillow = havePillow();
  const bool magick = haveImageMagick();
  if (!pillow && !magick) GTEST_SKIP() << "neither Pillow nor ImageMagick is installed";
  ScratchDir dir;
  Source source;
  const Picture expected = workPicture(source, kind.depth);
  ASSERT_EQ(expected.size(), static_cast<size_t>(WIDTH * HEIGHT));
  const std::string path = savedFile(dir, source, kind);
  const bool icon = kind.format == FORMAT_ICON || kind.format == FORMAT_CURSOR;
  // Pillow reads a cursor's colour image without its mask.
  if (pillow)
    expectPicture(decodeWithPillow(path), expected, source, kind.depth, kind.format == FORMAT_ICON, "Pillow");
  if (magick) {
    const Picture decoded = decodeWithImageMagick(path);
    if (kind.format == FORMAT_OS2_V2 && kind.depth <= 8) {
      // ImageMagick 6 takes 3-byte palette entries after a 64-byte header; OS/2 2.x stores 4-byte ones
      // (as Pillow reads them), so only the picture's size can be compared.
      EXPECT_EQ(decoded.size(), expected.size()) << "ImageMagick";
    } else {
      expectPicture(decoded, expected, source, kind.depth, icon, "ImageMagick");
    }
  }
  if (icon && haveIcotool()) {
    const std::string listing = runCapture("icotool -l " + shellQuoted(path) + " 2>&1");
    std::ostringstream want;
    want << (kind.format == FORMAT_ICON ? "--icon" : "--cursor") << " --index=1 --width=" << WIDTH
         << " --height=" << HEIGHT << " --bit-depth=" << kind.depth;
    EXPECT_NE(listing.find(want.str()), std::string::npos) << listing;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, IndependentReaders, testing::ValuesIn(kinds()),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param.name) + std::to_string(info.param.depth);
                         });

}  // namespace
