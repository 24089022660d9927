// Files of the kinds real programs write and the filter once misread, loaded
// through the filter and the kernel's row placement, and read by Pillow and
// ImageMagick: each sees the same pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "interface/dibflt.h"
#include "standin/host.h"
#include "support/peer_readers.h"
#include "support/scratch_file.h"
#include "testkit/bmp_builder.h"
#include "testkit/icon_builder.h"
#include "testkit/placed_load.h"

namespace {

using peers::Picture;
using peers::Rgba;

constexpr int32_t SIZE = 16;

// A 32-bit icon image with an anti-aliased alpha (0 at the left edge, 0x20 to
// 0xE0 across, 0xFF on the right) and the given mask rows; `withMask` false
// stores no mask rows, as resource compilers do.
std::vector<uint8_t> iconFile(bool alpha, uint8_t maskByte, bool withMask) {
  icon::Image image;
  image.width = SIZE;
  image.height = SIZE;
  image.bitCount = 32;
  std::vector<uint8_t> pixels;
  for (int32_t y = 0; y < SIZE; ++y) {
    for (int32_t x = 0; x < SIZE; ++x) {
      const uint8_t edge = x == 0 ? 0 : (x == SIZE - 1 ? 0xFF : static_cast<uint8_t>(0x20 + 14 * x));
      pixels.insert(pixels.end(), {static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 16), 0x80,
                                   alpha ? edge : uint8_t{0}});
    }
  }
  image.pixels = pixels;
  image.mask = std::vector<uint8_t>(bmp::rowBytes(1, SIZE) * SIZE, maskByte);
  std::vector<uint8_t> bytes = icon::imageBytes(image);
  if (!withMask) bytes.resize(40 + pixels.size());
  icon::Entry entry;
  entry.width = SIZE;
  entry.height = SIZE;
  entry.bitCountOrHotspotY = 32;
  return icon::FileBuilder().addRaw(bytes, entry).build();
}

// A 4 x 2 bitmap with colour masks only in its header of `headerSize` bytes.
std::vector<uint8_t> maskedHeaderFile(uint32_t headerSize, uint16_t bits, uint32_t red, uint32_t green,
                                      uint32_t blue) {
  bmp::FileBuilder file;
  file.header().size = headerSize;
  file.image(4, 2, bits);
  file.header().compression = 3;  // colour masks
  ByteBuilder tail;
  tail.u32(red).u32(green).u32(blue).u32(0);
  file.header().tail = tail.data();
  ByteBuilder pixels;
  if (bits == 16) {
    pixels.u16(0xF800).u16(0x07E0).u16(0x001F).u16(0xFFFF).u16(0x1234).u16(0x8421).u16(0x0000).u16(0x7BEF);
  } else {
    for (uint32_t i = 0; i < 8; ++i) pixels.u32(0x00FF0000u >> (8 * (i % 3)) | (i * 0x101010u));
  }
  file.pixels(pixels.data());
  return file.build();
}

struct PeerCase {
  const char* name;
  const char* fileName;
  std::vector<uint8_t> bytes;
  // False where a reader's alpha is its own: Pillow and ImageMagick take a 32-bit icon's all-zero
  // alpha as transparent (the platform draws it with the mask), and ImageMagick reads the 4 pixel
  // bytes after a 52-byte header as an alpha mask.
  bool compareAlpha;
  bool pillowReads;   // Pillow refuses the 52 and 56-byte headers
  int32_t tolerance;  // levels of red and blue: Pillow widens 5-bit channels with other rounding
  int32_t greenTolerance;
};

// The file through the filter into a 32-bit bitmap, top row first.
Picture loadThroughFilter(const std::string& path) {
  ImageFileInfo info{};
  FileOptions options{};
  if (testkit::describeFile(path, options, info) != FLT_OK) return {};
  standin::OwnedBitmap target;
  if (target.make(info.width, info.height, 32) != FLT_OK) return {};
  standin::LoadPlacement placement;
  LoadRequest request = testkit::placedLoadRequest(path, target.get(), placement, info, options, 4096);
  if (fltLoad(&request) != FLT_OK) return {};
  Picture picture;
  for (int32_t y = 0; y < info.height; ++y) {
    const uint8_t* row = target.row(standin::storageRowOf(target.descriptor, y));
    for (int32_t x = 0; x < info.width; ++x) {
      picture.push_back({row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]});
    }
  }
  return picture;
}

void expectSamePicture(const Picture& ours, const Picture& theirs, const PeerCase& c, const char* reader) {
  SCOPED_TRACE(reader);
  ASSERT_EQ(theirs.size(), ours.size()) << reader << " decoded another size, or nothing";
  int32_t mismatches = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const Rgba& a = ours[i];
    const Rgba& b = theirs[i];
    const bool same = std::abs(a.r - b.r) <= c.tolerance && std::abs(a.b - b.b) <= c.tolerance &&
                      std::abs(a.g - b.g) <= c.greenTolerance && (!c.compareAlpha || a.a == b.a);
    if (!same && mismatches++ < 4) {
      ADD_FAILURE() << "pixel " << i << ": ours " << int{a.r} << "," << int{a.g} << "," << int{a.b} << ","
                    << int{a.a} << ", " << reader << " " << int{b.r} << "," << int{b.g} << "," << int{b.b}
                    << "," << int{b.a};
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class PeersOnRealFileKinds : public testing::TestWithParam<PeerCase> {};

TEST_P(PeersOnRealFileKinds, SeeThePixelsTheFilterLoads) {
  const PeerCase& c = GetParam();
  const bool pillow = peers::havePillow() && c.pillowReads;
  const bool magick = peers::haveImageMagick();
  if (!pillow && !magick) GTEST_SKIP() << "neither Pillow nor ImageMagick is installed";
  ScratchDir dir;
  const std::string path = dir.write(c.fileName, c.bytes);
  const Picture ours = loadThroughFilter(path);
  ASSERT_FALSE(ours.empty()) << "the filter did not load the file";
  if (pillow) expectSamePicture(ours, peers::decodeWithPillow(path), c, "Pillow");
  if (magick) expectSamePicture(ours, peers::decodeWithImageMagick(path), c, "ImageMagick");
}

// 5-6-5 pixels reach the kernel as 5-5-5: the lowest green bit is lost, up to 4 levels.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, PeersOnRealFileKinds,
    testing::Values(
        PeerCase{"icon_alpha_with_a_mask_that_hides_every_pixel", "a.ico", iconFile(true, 0xFF, true), true,
                 true, 0, 0},
        PeerCase{"icon_without_alpha_with_a_mask", "m.ico", iconFile(false, 0xA5, true), false, true, 0, 0},
        PeerCase{"icon_stored_without_mask_rows", "n.ico", iconFile(true, 0, false), true, true, 0, 0},
        PeerCase{"v4_header_565", "v4.bmp", maskedHeaderFile(108, 16, 0xF800, 0x7E0, 0x1F), true, true, 2, 4},
        PeerCase{"v5_header_32_bits", "v5.bmp", maskedHeaderFile(124, 32, 0xFF0000, 0xFF00, 0xFF), true, true,
                 0, 0},
        PeerCase{"v5_header_555", "v5-555.bmp", maskedHeaderFile(124, 16, 0x7C00, 0x3E0, 0x1F), true, true, 2,
                 2},
        PeerCase{"header_of_52_bytes", "v2.bmp", maskedHeaderFile(52, 16, 0xF800, 0x7E0, 0x1F), false, false,
                 0, 4},
        PeerCase{"header_of_56_bytes", "v3.bmp", maskedHeaderFile(56, 32, 0xFF0000, 0xFF00, 0xFF), true,
                 false, 0, 0}),
    [](const testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

}  // namespace
