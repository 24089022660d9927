// dibtool pages create, and --store on the page edits: every page stored the
// way it reads best (PNG for 256 pixels or partial alpha, else a bitmap at the
// smallest depth that holds its colours), read back by convert --all-pages
// with the pixels it was made from; --sizes resampled in linear light with
// alpha-weighted colours; a cursor's hot spot scaled with each page; nothing
// written when an input fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "standin/host_bitmaps.h"
#include "standin/png_io.h"
#include "support/run_tool.h"
#include "support/scratch_file.h"
#include "testkit/icon_builder.h"

namespace {

// Test pictures are kept as red, green, blue, alpha, four bytes a pixel without row padding. The
// library's bitmaps hold blue first, so writePicture and readPicture swap the two. Neither form of
// at() checks its coordinates.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;  // top row first
  uint8_t* at(int32_t x, int32_t y) { return rgba.data() + 4 * (size_t(y) * size_t(width) + size_t(x)); }
  const uint8_t* at(int32_t x, int32_t y) const {
    return rgba.data() + 4 * (size_t(y) * size_t(width) + size_t(x));
  }
};

// A picture of `colours` different colours, none of them black, opaque; with
// `hardMask` every third pixel transparent, with `softAlpha` alpha rising from
// left to right.
Picture drawPicture(int32_t side, uint32_t colours, bool hardMask, bool softAlpha) {
  // The pixel's running number modulo the number of colours picks the colour, so a picture needs
  // at least that many pixels to show them all: 48 x 48 = 2304 is enough for 2000. The same
  // arguments give the same picture, which lets a test draw it again as its expectation.
  Picture picture{side, side, std::vector<uint8_t>(4 * size_t(side) * size_t(side))};
  for (int32_t y = 0; y < side; ++y) {
    for (int32_t x = 0; x < side; ++x) {
      const uint32_t n = (uint32_t(y) * uint32_t(side) + uint32_t(x)) % colours;
      // The product wraps at 32 bits before the remainder is taken. For n = 0, 2654435761 %
      // 0xFFFFFF is 0x377A4F, which is red 55, green 122, blue 79. The remainder stays below
      // 0xFFFFFF, so white does not occur either.
      const uint32_t colour = (n + 1) * 2654435761u % 0xFFFFFFu;  // spread over the colour cube, never black
      uint8_t* pixel = picture.at(x, y);
      pixel[0] = uint8_t(colour >> 16);
      pixel[1] = uint8_t(colour >> 8);
      pixel[2] = uint8_t(colour);
      pixel[3] = 255;
      if (hardMask && (x + y) % 3 == 0) pixel[3] = 0;
      // This overwrites the mask set above when both flags are given. At side 16 alpha rises by 17
      // a column, from 0 to 255. The lower bound of 1 keeps a picture of one pixel from dividing
      // by zero.
      if (softAlpha) pixel[3] = uint8_t((x * 255) / std::max(side - 1, 1));
    }
  }
  return picture;
}

// Black and white stripes, every third pixel transparent.
Picture blackAndWhite(int32_t side) {
  Picture picture = drawPicture(side, 2, true, false);
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    // Transparent pixels keep the colour drawPicture gave them, which is neither black nor white.
    // The 1-bit page expected for this picture therefore shows that hidden colours do not count
    // towards the depth.
    if (picture.rgba[i + 3] == 0) continue;
    // The running pixel number decides, and with an even side its parity is that of the column, so
    // the stripes are vertical.
    std::fill_n(picture.rgba.begin() + long(i), 3, (i / 4) % 2 == 0 ? 0 : 255);
  }
  return picture;
}

// Saves a picture as a 32-bit PNG in the scratch folder and returns the full path, ready to be
// used as a tool argument. Failures are recorded with EXPECT, so the path comes back even then.
std::string writePicture(const ScratchDir& dir, const std::string& name, const Picture& picture) {
  standin::OwnedBitmap bitmap;
  EXPECT_EQ(bitmap.make(picture.width, picture.height, 32), 1);
  // The loop fills row 0 with the top of the picture, and the descriptor has to say so before
  // writePng reads it; otherwise the image could be written upside down.
  bitmap.descriptor.rowOrder = ROW_ORDER_TOP_FIRST;
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint8_t* in = picture.at(x, y);
      uint8_t* out = bitmap.row(y) + 4 * x;
      out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
    }
  }
  const std::string path = dir.file(name);
  EXPECT_EQ(standin::writePng(path, bitmap.descriptor), standin::PNG_OK);
  return path;
}

// Decodes a PNG into the form drawPicture makes. A file that cannot be read gives an empty 0 x 0
// picture, which sameVisiblePixels then reports as a wrong size.
Picture readPicture(const std::string& path) {
  standin::OwnedBitmap bitmap;
  Picture picture;
  if (standin::readPng(path, bitmap.descriptor) != standin::PNG_OK) return picture;
  picture = {bitmap.descriptor.width, bitmap.descriptor.height,
             std::vector<uint8_t>(4 * size_t(bitmap.descriptor.width) * size_t(bitmap.descriptor.height))};
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint8_t* in = bitmap.row(y) + 4 * x;
      uint8_t* out = picture.at(x, y);
      out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
    }
  }
  return picture;
}

// The same size, the same alpha everywhere, the same colour wherever a pixel is seen.
::testing::AssertionResult sameVisiblePixels(const Picture& expected, const Picture& actual) {
  // Sizes are compared first because the loops index both pictures with the same coordinates. The
  // result names the first pixel that differs, with both colours, instead of listing thousands of
  // bytes.
  if (expected.width != actual.width || expected.height != actual.height) {
    return ::testing::AssertionFailure() << "size " << actual.width << " x " << actual.height << ", not "
                                         << expected.width << " x " << expected.height;
  }
  for (int32_t y = 0; y < expected.height; ++y) {
    for (int32_t x = 0; x < expected.width; ++x) {
      const uint8_t* e = expected.at(x, y);
      const uint8_t* a = actual.at(x, y);
      // Alpha has to match exactly, but under alpha 0 the colour is ignored: a masked bitmap page
      // does not keep the hidden colours of its source.
      const bool same = e[3] == a[3] && (e[3] == 0 || (e[0] == a[0] && e[1] == a[1] && e[2] == a[2]));
      if (!same) {
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << int(a[0]) << "," << int(a[1]) << "," << int(a[2])
               << "," << int(a[3]) << ", not " << int(e[0]) << "," << int(e[1]) << "," << int(e[2]) << ","
               << int(e[3]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Reads little-endian, low byte first. Access goes through at(), so an offset beyond the file
// throws and fails the test instead of reading stray memory.
uint16_t u16At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint16_t(bytes.at(at) | bytes.at(at + 1) << 8);
}
uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(u16At(bytes, at)) | uint32_t(u16At(bytes, at + 2)) << 16;
}

// One directory entry together with what its image data shows. Words 4 and 6 are named by their
// offset because their meaning depends on the file: planes and bits per pixel in an icon, the hot
// spot's x and y in a cursor. A side of 256 does not fit the byte and is stored as 0.
struct StoredPage {
  uint8_t width = 0;
  uint8_t height = 0;
  uint16_t word4 = 0;
  uint16_t word6 = 0;
  bool png = false;
  uint16_t headerBits = 0;  // a bitmap page's bits per pixel, from its info header
};

// The pages as the directory describes them; empty when any image lies outside the file.
std::vector<StoredPage> storedPages(const std::vector<uint8_t>& file) {
  std::vector<StoredPage> pages;
  // The directory starts with 6 bytes, the last two of which hold the number of images. A shorter
  // file has no pages to report.
  if (file.size() < 6) return pages;
  for (uint16_t n = 0; n < u16At(file, 4); ++n) {
    // Entries of 16 bytes follow the 6-byte header, so page 3 (n = 2) starts at offset 38. Within
    // an entry the data size is at 8 and the data offset at 12.
    const size_t entry = 6 + 16 * size_t(n);
    const uint32_t size = u32At(file, entry + 8);
    const uint32_t offset = u32At(file, entry + 12);
    // The sum is made in 64 bits so that a huge offset cannot wrap around and pass. 40 bytes is
    // the size of a bitmap's info header, and it also covers the reads below. One bad entry
    // empties the whole list, so the callers' size checks fail.
    if (uint64_t(offset) + size > file.size() || size < 40) return {};
    StoredPage page{file[entry], file[entry + 1], u16At(file, entry + 4), u16At(file, entry + 6)};
    // The first two bytes of the PNG signature are enough to tell the forms apart, since a bitmap
    // page starts with its header's size, whose low byte is 40 for the usual header.
    page.png = file[offset] == 0x89 && file[offset + 1] == 'P';
    // The bit count sits 14 bytes into the info header. For a PNG page headerBits stays 0.
    if (!page.png) page.headerBits = u16At(file, offset + 14);
    pages.push_back(page);
  }
  return pages;
}

// convert --all-pages of `icon` into `folder`, each page read back.
std::vector<Picture> pagesReadBack(const ScratchDir& dir, const std::string& icon,
                                   const std::string& folder) {
  // The tool names its output after the icon's stem, for example made-page1.png for made.ico.
  const ToolRun run = runTool(dir, {"convert", "--all-pages", icon, "-o", dir.file(folder)});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<Picture> pictures;
  const std::string stem = std::filesystem::path(icon).stem().string();
  // Pages are collected from 1 up to the first number without a file, so a missing page shortens
  // the list. Callers have to check the count before they index it.
  for (int page = 1;
       std::filesystem::exists(dir.file(folder + "/" + stem + "-page" + std::to_string(page) + ".png"));
       ++page) {
    pictures.push_back(readPicture(dir.file(folder + "/" + stem + "-page" + std::to_string(page) + ".png")));
  }
  return pictures;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// All ten pictures go into one icon, so a single run covers the choice of storage for every case.
// The directory shows how a page was stored, and the pages converted back show that its pixels
// survived.
TEST(IconCreate, EachPageIsStoredTheWayItReadsBestAndReadsBackTheSame) {
  ScratchDir dir;
  struct Case {
    const char* name;
    Picture picture;
    bool png;
    uint16_t bits;
  };
  // The depth steps are 1, 4, 8 and 24. One bit is expected just for pure black and white; two
  // other colours already take 4. A mask needs black beneath the hidden pixels, so 15 colours
  // become 16 and still fit 4 bits, while 256 become 257 and need 24. Partial alpha or a side of
  // 256 makes a PNG, and 255 is the largest side stored as a bitmap.
  const Case cases[] = {
      {"one pixel", drawPicture(1, 1, false, false), false, 4},
      {"two colours", drawPicture(16, 2, false, false), false, 4},
      {"black and white", blackAndWhite(16), false, 1},
      {"hard mask and 15 colours: black makes 16", drawPicture(16, 15, true, false), false, 4},
      {"200 colours", drawPicture(32, 200, false, false), false, 8},
      {"256 colours and a mask: black makes 257", drawPicture(32, 256, true, false), false, 24},
      {"many colours", drawPicture(48, 2000, false, false), false, 24},
      {"soft alpha", drawPicture(32, 40, false, true), true, 32},
      {"256 pixels", drawPicture(256, 3, false, false), true, 32},
      {"255 pixels", drawPicture(255, 3, true, false), false, 4},
  };
  // Input order becomes page order, which is why index i can stand for the case, its input file
  // and its page alike.
  std::vector<std::string> arguments = {"pages", "create", dir.file("made.ico")};
  for (size_t i = 0; i < std::size(cases); ++i) {
    arguments.push_back(writePicture(dir, "in" + std::to_string(i) + ".png", cases[i].picture));
  }
  const ToolRun run = runTool(dir, arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(contains(run.out, "made.ico: icon file, 10 pages written")) << run.out;
  const std::vector<StoredPage> pages = storedPages(readWholeFile(dir.file("made.ico")));
  const std::vector<Picture> readBack = pagesReadBack(dir, dir.file("made.ico"), "pages");
  ASSERT_EQ(pages.size(), std::size(cases));
  ASSERT_EQ(readBack.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // The cast turns 256 into 0, the same value the directory byte holds.
    EXPECT_EQ(pages[i].width, uint8_t(c.picture.width));  // 256 is stored as 0
    EXPECT_EQ(pages[i].png, c.png);
    if (!c.png) {
      EXPECT_EQ(pages[i].headerBits, c.bits);
    }
    // Planes and depth in the entry, as readers choose a page by them.
    EXPECT_EQ(pages[i].word4, 1);
    // The entry states the depth for PNG pages too: 32, although they have no info header to check
    // it against.
    EXPECT_EQ(pages[i].word6, c.bits);
    EXPECT_TRUE(sameVisiblePixels(c.picture, readBack[i]));
  }
}

TEST(IconCreate, StoreTakesEveryPageAsPngOrEveryPageThroughTheFilter) {
  ScratchDir dir;
  // Five colours without transparency would go into a bitmap by default, so finding this page as
  // PNG below shows that --store overrides the choice.
  const Picture opaque = drawPicture(16, 5, false, false);
  const Picture soft = drawPicture(16, 5, false, true);
  const std::string opaquePath = writePicture(dir, "opaque.png", opaque);
  const std::string softPath = writePicture(dir, "soft.png", soft);

  ToolRun run =
      runTool(dir, {"pages", "create", "--store", "png", dir.file("png.ico"), opaquePath, softPath});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<StoredPage> pages = storedPages(readWholeFile(dir.file("png.ico")));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0].png && pages[1].png);
  std::vector<Picture> readBack = pagesReadBack(dir, dir.file("png.ico"), "png");
  ASSERT_EQ(readBack.size(), 2u);
  EXPECT_TRUE(sameVisiblePixels(opaque, readBack[0]));
  EXPECT_TRUE(sameVisiblePixels(soft, readBack[1]));

  run = runTool(dir, {"pages", "create", "--store", "bitmap", dir.file("bitmap.ico"), opaquePath, softPath});
  ASSERT_EQ(run.status, 0) << run.err;
  // Comparing the whole of standard error also proves that page 1, which is opaque, brings no
  // warning of its own.
  EXPECT_EQ(run.err, "dibtool pages create: warning: page 2 (" + softPath +
                         "): partial transparency cut to a mask at alpha 128 (--store png keeps it)\n");
  pages = storedPages(readWholeFile(dir.file("bitmap.ico")));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages[0].png || pages[1].png);
  readBack = pagesReadBack(dir, dir.file("bitmap.ico"), "bitmap");
  ASSERT_EQ(readBack.size(), 2u);
  Picture cut = soft;
  // The expected mask follows from the threshold. At side 16 column 7 has alpha 119 and becomes
  // transparent, while column 8 has 136 and becomes opaque.
  for (size_t i = 3; i < cut.rgba.size(); i += 4) cut.rgba[i] = cut.rgba[i] < 128 ? 0 : 255;
  EXPECT_TRUE(sameVisiblePixels(cut, readBack[1]));

  // A bitmap page holds at most 255 pixels a side: the filter refuses, nothing is written.
  const std::string large = writePicture(dir, "large.png", drawPicture(256, 2, false, false));
  run = runTool(dir, {"pages", "create", "--store", "bitmap", dir.file("large.ico"), large});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "fltSave answered")) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("large.ico")));
}

// Opaque white on transparent black, and a black and white checkerboard.
TEST(IconCreate, SizesAreResampledInLinearLightWithAlphaWeightedColours) {
  ScratchDir dir;
  // The zeros make both pictures transparent black to begin with. Around the disc that stays, and
  // it is what a careless average would mix into the edge.
  Picture disc{64, 64, std::vector<uint8_t>(64 * 64 * 4, 0)};
  Picture checks{64, 64, std::vector<uint8_t>(64 * 64 * 4, 0)};
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      const int32_t dx = x - 32;
      const int32_t dy = y - 32;
      // The disc has a radius of 24 around (32, 32). Filling all four bytes with 255 makes its
      // pixels white and opaque, with no soft edge of their own, so partial alpha in the result
      // can only come from resampling.
      if (dx * dx + dy * dy < 24 * 24) std::fill_n(disc.at(x, y), 4, 255);
      const uint8_t level = (x + y) % 2 == 0 ? 255 : 0;
      std::fill_n(checks.at(x, y), 3, level);
      checks.at(x, y)[3] = 255;
    }
  }
  Picture hand = drawPicture(16, 3, false, false);
  const std::string discPath = writePicture(dir, "disc.png", disc);
  const std::string handPath = writePicture(dir, "hand16.png", hand);
  ToolRun run =
      runTool(dir, {"pages", "create", "--sizes", "16,24,48", dir.file("disc.ico"), discPath, handPath});
  ASSERT_EQ(run.status, 0) << run.err;
  // The 16 x 16 input matches a listed size and is used unchanged, as its three colours at 4 bits
  // show. A resampled page would be marked so, as page 2 is.
  EXPECT_TRUE(contains(run.out, "page 1: 16 x 16, bitmap, 4 bits per pixel, from " + handPath + "\n"))
      << run.out;
  EXPECT_TRUE(
      contains(run.out, "page 2: 24 x 24, PNG image, 32 bits per pixel, from " + discPath + " (resampled)"));
  const std::vector<Picture> readBack = pagesReadBack(dir, dir.file("disc.ico"), "disc");
  ASSERT_EQ(readBack.size(), 3u);
  EXPECT_TRUE(sameVisiblePixels(hand, readBack[0]));  // an input of a listed size is taken as it is
  for (size_t page = 1; page < 3; ++page) {
    const Picture& made = readBack[page];
    ASSERT_EQ(made.width, page == 1 ? 24 : 48);
    int32_t edges = 0;
    // Steps through the pixels by their four bytes and looks just at those with partial alpha.
    // Their colour must still be nearly white, since transparent pixels carry no weight.
    for (size_t i = 0; i < made.rgba.size(); i += 4) {
      const uint8_t alpha = made.rgba[i + 3];
      if (alpha == 0 || alpha == 255) continue;
      ++edges;
      // Weighted by alpha, the transparent black around the disc darkens no edge pixel.
      EXPECT_GE(made.rgba[i], 250) << "edge pixel " << i / 4 << " with alpha " << int(alpha);
    }
    // Guards the loop above: without any edge pixels its colour check would pass having tested
    // nothing.
    EXPECT_GT(edges, 8);
  }

  const std::string checksPath = writePicture(dir, "checks.png", checks);
  // Going from 64 to 32, each new pixel covers 2 x 2 checks, two white and two black, so it
  // receives exactly half the light.
  run = runTool(dir, {"pages", "create", "--sizes", "32", dir.file("checks.ico"), checksPath});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<Picture> grey = pagesReadBack(dir, dir.file("checks.ico"), "checks");
  ASSERT_EQ(grey.size(), 1u);
  // Half the light of white is sRGB 188; averaging the stored values would give 128.
  const uint8_t* middle = grey[0].at(16, 16);
  // The tolerance allows 180 to 196, which leaves room for the filter's shape but keeps 128 well
  // outside.
  EXPECT_NEAR(middle[0], 188, 8);
  EXPECT_EQ(middle[3], 255);
}

TEST(IconCreate, CursorHotSpotIsScaledWithEachPage) {
  ScratchDir dir;
  const std::string big = writePicture(dir, "arrow.png", drawPicture(64, 2, true, false));
  // The hot spot is given in pixels of the 64 x 64 input, and the directory must hold it rescaled
  // for each page.
  ToolRun run = runTool(
      dir, {"pages", "create", "--sizes", "64,32,16", "--hotspot", "40,21", dir.file("arrow.cur"), big});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "arrow.cur: cursor file, 3 pages written"));
  const std::vector<uint8_t> file = readWholeFile(dir.file("arrow.cur"));
  // The type word at offset 2 is 2 for a cursor and 1 for an icon.
  EXPECT_EQ(u16At(file, 2), 2);
  const std::vector<StoredPage> pages = storedPages(file);
  ASSERT_EQ(pages.size(), 3u);
  // At 32 the point (40, 21) halves to (20, 10.5) and at 16 it quarters to (10, 5.25). The
  // expected values show that fractions are dropped.
  const uint16_t expected[3][2] = {{40, 21}, {20, 10}, {10, 5}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pages[i].word4, expected[i][0]) << "page " << i + 1;
    EXPECT_EQ(pages[i].word6, expected[i][1]) << "page " << i + 1;
  }
  // Columns run from 0 to 63, so 64 is the first value outside. It is an error in the arguments,
  // hence status 2.
  run = runTool(dir, {"pages", "create", "--hotspot", "64,0", dir.file("off.cur"), big});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(contains(run.err, "lies outside the largest input (64 x 64)")) << run.err;
}

TEST(IconCreate, PagesOfIconsAreTakenAsFileColonN) {
  ScratchDir dir;
  icon::Image small;
  small.width = 16;
  small.height = 16;
  small.bitCount = 4;
  // Page 1 is a 4-bit bitmap. Page 2 is a finished PNG put in as raw data, for which the test has
  // to supply the directory entry with its size of 20 x 20.
  const std::string source = dir.write(
      "source.ico", icon::FileBuilder()
                        .add(small)
                        .addRaw(readWholeFile(writePicture(dir, "p.png", drawPicture(20, 4, false, true))),
                                [] {
                                  icon::Entry entry;
                                  entry.width = 20;
                                  entry.height = 20;
                                  return entry;
                                }())
                        .build());
  // The pages are asked for in reverse, so the checks below would notice if the number after the
  // colon were ignored.
  const ToolRun run = runTool(dir, {"pages", "create", dir.file("two.ico"), source + ":2", source + ":1"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<StoredPage> pages = storedPages(readWholeFile(dir.file("two.ico")));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].width, 20);
  EXPECT_TRUE(pages[0].png);
  EXPECT_EQ(pages[1].width, 16);
  EXPECT_FALSE(pages[1].png);
  const std::vector<Picture> readBack = pagesReadBack(dir, dir.file("two.ico"), "two");
  ASSERT_EQ(readBack.size(), 2u);
  EXPECT_TRUE(sameVisiblePixels(drawPicture(20, 4, false, true), readBack[0]));
}

TEST(IconCreate, NothingIsWrittenWhenAnInputFails) {
  ScratchDir dir;
  const std::string good = writePicture(dir, "good.png", drawPicture(16, 3, false, false));
  std::vector<uint8_t> damaged = readWholeFile(good);
  // Half a PNG still has its signature, so the file is recognised as one and fails while being
  // decoded.
  damaged.resize(damaged.size() / 2);
  const std::string broken = dir.write("broken.png", damaged);
  const std::string oneIcon = dir.write("one.ico", icon::FileBuilder().add(icon::Image{}).build());
  const std::string notAnImage = dir.write("text.png.txt", {'h', 'e', 'l', 'l', 'o'});
  const std::vector<uint8_t> before = {'o', 'l', 'd'};
  struct Case {
    std::vector<std::string> inputs;
    int status;
    std::string message;
  };
  // Missing or undecodable files end with status 2; content or page numbers that are refused end
  // with 1. In the first four cases a good input comes first, so the tool already has one usable
  // page when the second input fails.
  const Case cases[] = {
      {{good, dir.file("missing.png")}, 2, "missing.png"},
      {{good, broken}, 2, "broken.png"},
      {{good, oneIcon + ":2"}, 1, "has 1 page"},
      {{good, notAnImage}, 1, "FLT_E_FORMAT"},
      {{good + ":1"}, 1, "not an icon or cursor file"},
      {{writePicture(dir, "big.png", drawPicture(300, 2, false, false))}, 1, "a page is at most 256 x 256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The old content is restored before each case, so a case that damaged the output could not
    // hide behind the next one.
    const std::string out = dir.write("out.ico", before);
    std::vector<std::string> arguments = {"pages", "create", out};
    arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
    const ToolRun run = runTool(dir, arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readWholeFile(out), before);
  }
  // A partly written output would carry this text in its name. The scan runs after all cases, so
  // one left by any of them is found.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(contains(entry.path().filename().string(), "dibtool-partial")) << entry.path();
  }
}

TEST(IconCreate, UsageErrors) {
  ScratchDir dir;
  const std::string good = writePicture(dir, "good.png", drawPicture(16, 3, false, false));
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The input is a good picture, so the error can only come from the arguments. The size cases
  // cover both ends of the range, 0 and 257, as well as a repeated size and an empty last entry.
  const Case cases[] = {
      {{dir.file("a.ico")}, "create needs OUT and at least one INPUT"},
      {{dir.file("a.bmp"), good}, "OUT must end in .ico or .cur"},
      {{"--hotspot", "1,1", dir.file("a.ico"), good}, "--hotspot is for a .cur file"},
      {{"--hotspot", "1", dir.file("a.cur"), good}, "--hotspot needs X,Y"},
      {{"--sizes", "16,0", dir.file("a.ico"), good}, "sides of 1 to 256 pixels, not '0'"},
      {{"--sizes", "257", dir.file("a.ico"), good}, "not '257'"},
      {{"--sizes", "16,32,16", dir.file("a.ico"), good}, "lists 16 twice"},
      {{"--sizes", "16,", dir.file("a.ico"), good}, "--sizes needs a list"},
      {{"--store", "jpeg", dir.file("a.ico"), good}, "--store takes png or bitmap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = {"pages", "create"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = runTool(dir, arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    // Both possible outputs are checked, because the cases use an .ico or a .cur name.
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.ico")) || std::filesystem::exists(dir.file("a.cur")));
  }
}

TEST(IconEdit, APngImageIsStoredAsPngOrThroughTheFilterAsStoreSays) {
  ScratchDir dir;
  const Picture soft = drawPicture(24, 6, false, true);
  const Picture opaque = drawPicture(16, 6, false, false);
  const std::string softPath = writePicture(dir, "soft.png", soft);
  const std::string opaquePath = writePicture(dir, "opaque.png", opaque);
  // Two plain bitmap pages to start from. They make it visible where the edits below put their
  // pages.
  icon::Image base;
  base.bitCount = 8;
  const std::string file = dir.write("edit.ico", icon::FileBuilder().add(base).add(base).build());

  // The four edits build on one another. Append gives base, base, soft; insert at 1 puts opaque in
  // front; replace 3 turns the second base into an opaque PNG; insert at 2 adds soft as a bitmap.
  // The result is opaque, soft bitmap, base, opaque PNG, soft PNG.
  ToolRun run = runTool(dir, {"pages", "append", file, softPath});
  ASSERT_EQ(run.status, 0) << run.err;
  run = runTool(dir, {"pages", "insert", file, "1", opaquePath});
  ASSERT_EQ(run.status, 0) << run.err;
  run = runTool(dir, {"pages", "replace", "--store", "png", file, "3", opaquePath});
  ASSERT_EQ(run.status, 0) << run.err;
  run = runTool(dir, {"pages", "insert", "--store", "bitmap", file, "2", softPath});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "warning: " + softPath + ": partial transparency cut")) << run.err;

  const std::vector<StoredPage> pages = storedPages(readWholeFile(file));
  ASSERT_EQ(pages.size(), 5u);
  // These two tables spell out that final order. The width of 24 marks the soft picture and 16 the
  // others, so a page in the wrong place shows up.
  const bool png[5] = {false, false, false, true, true};
  const uint8_t width[5] = {16, 24, 16, 16, 24};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(pages[i].png, png[i]) << "page " << i + 1;
    EXPECT_EQ(pages[i].width, width[i]) << "page " << i + 1;
  }
  // The picture has just six colours, and create would store it at 4 bits; an edit without --store
  // keeps 24.
  EXPECT_EQ(pages[0].headerBits, 24);  // a PNG IMAGE's own depth, as before --store
  const std::vector<Picture> readBack = pagesReadBack(dir, file, "edited");
  ASSERT_EQ(readBack.size(), 5u);
  // Pages 1, 4 and 5 hold their picture unchanged. Page 2 lost its partial alpha to the mask, so
  // it is not compared with the soft original.
  EXPECT_TRUE(sameVisiblePixels(opaque, readBack[0]));
  EXPECT_TRUE(sameVisiblePixels(opaque, readBack[3]));
  EXPECT_TRUE(sameVisiblePixels(soft, readBack[4]));

  // A page of another icon, given as FILE:N, keeps its PNG storage.
  run = runTool(dir, {"pages", "append", file, file + ":5"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<StoredPage> appended = storedPages(readWholeFile(file));
  ASSERT_EQ(appended.size(), 6u);
  EXPECT_TRUE(appended[5].png);
  EXPECT_EQ(appended[5].width, 24);

  // Deleting stores no image, so --store has no meaning there and is refused as a usage error.
  run = runTool(dir, {"pages", "delete", "--store", "png", file, "1"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(contains(run.err, "--store is for create, insert, replace and append"));
}

}  // namespace
