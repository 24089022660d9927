// PNG files of the stand-in kernel's host side: written in the smallest form
// that holds every pixel (palette, grey, RGB, RGBA), the same bytes on any
// number of threads and from bands, and read back into 32-bit bitmaps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interface/formats.h"
#include "standin/host.h"
#include "standin/mask_services.h"
#include "standin/png_header.h"
#include "standin/png_io.h"
#include "standin/test_controls.h"
#include "support/band_server.h"
#include "support/scratch_file.h"
#include "testkit/byte_builder.h"

namespace {

using standin::OwnedBitmap;

// Counted from the start of the file: 8 bytes of signature, 4 of chunk length, 4 of chunk type, 4
// of width and 4 of height come first, which puts the depth at byte 24 and the colour type right
// behind it.
constexpr size_t PNG_BIT_DEPTH_OFFSET = 24;  // in the IHDR chunk
constexpr size_t PNG_COLOUR_TYPE_OFFSET = 25;
constexpr uint8_t PNG_GREY = 0;
constexpr uint8_t PNG_RGB = 2;
constexpr uint8_t PNG_PALETTE = 3;
constexpr uint8_t PNG_RGBA = 6;

// Colours as blue-green-red-alpha words.
constexpr uint32_t bgra(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 255) {
  // Alpha sits in the top byte, so on a little-endian machine the word lies in memory as blue,
  // green, red, alpha; fill and expectPixels rely on that when they copy words to and from rows.
  // The channels are not masked, so a value above 255 runs into the next channel up.
  return alpha << 24 | red << 16 | green << 8 | blue;
}
uint32_t grey(uint32_t level) { return bgra(level, level, level); }
// A well-mixed number for pixel (x, y): many colours that no filter predicts.
uint32_t mixed(int32_t x, int32_t y) {
  // The products are unsigned and may wrap. All 32 bits get mixed, alpha included, so callers that
  // want opaque pixels set the top byte themselves.
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ (h >> 12);
}

// A picture given by the colour of each pixel, stored at a depth; indexed
// depths get a palette of the picture's colours in the order they appear.
struct Picture {
  // The cases fill these fields by position, so their order is part of the tables below.
  int32_t bits = 24;
  int32_t rowOrder = ROW_ORDER_BOTTOM_FIRST;
  int32_t width = 9;
  int32_t height = 7;
  // A plain function pointer, which a lambda without captures converts to. It has to be set before
  // fill or expectPixels runs, since both call it unchecked; y counts from the top of the picture
  // whatever the row order.
  uint32_t (*colour)(int32_t x, int32_t y) = nullptr;
};

// Packs pixels from the high bits down, leftmost first. With 2 bits and x = 5 there are 4 pixels
// to a byte, so the index goes into byte 1, shifted by (4 - 1 - 1) * 2 = 4. The index is ORed in,
// so the pixel's bits must still be zero.
void putIndex(uint8_t* row, int32_t x, int32_t bits, uint32_t index) {
  const int32_t perByte = 8 / bits;
  const int32_t shift = (perByte - 1 - x % perByte) * bits;
  row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | (index << shift));
}

// Stores the picture at its depth and, for indexed depths, gathers the palette on the way. It
// returns void because the ASSERT macros leave the function with a plain return; such a failure
// ends this function, not the test that called it.
void fill(OwnedBitmap& bitmap, const Picture& picture) {
  ASSERT_EQ(bitmap.make(picture.width, picture.height, picture.bits), 1);
  // Set before any pixel is stored, because storageRowOf works from the descriptor to turn a
  // picture row into a stored one.
  bitmap.descriptor.rowOrder = picture.rowOrder;
  std::vector<uint32_t> palette;
  for (int32_t y = 0; y < picture.height; ++y) {
    uint8_t* row = bitmap.row(standin::storageRowOf(bitmap.descriptor, y));
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.colour(x, y);
      switch (picture.bits) {
        case 16: {
          // Keeps the top five bits of each channel, red highest: a red of 206 becomes 206 >> 3 =
          // 25. The low three bits are lost, so a 16-bit picture must use levels that five bits
          // can give back exactly.
          const uint32_t word = ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31);
          row[2 * x] = static_cast<uint8_t>(word);
          row[2 * x + 1] = static_cast<uint8_t>(word >> 8);
          break;
        }
        // Copies blue, green and red and drops alpha, so a 24-bit picture has to be opaque to
        // compare equal after reading.
        case 24: std::memcpy(row + 3 * x, &c, 3); break;
        case 32: std::memcpy(row + 4 * x, &c, 4); break;
        default: {
          // A linear search gives a colour the index of its first appearance; a new colour is
          // added at the end, where index already points.
          size_t index = 0;
          while (index < palette.size() && palette[index] != c) ++index;
          if (index == palette.size()) palette.push_back(c);
          // An index must fit the depth: below 2 at 1 bit, 16 at 4 bits, 256 at 8 bits. A larger
          // one would spill into the neighbouring pixels in putIndex.
          ASSERT_LT(index, size_t{1} << picture.bits) << "more colours than the depth indexes";
          putIndex(row, x, picture.bits, static_cast<uint32_t>(index));
        }
      }
    }
  }
  // The palette can be handed over only now, as it is complete once the last pixel has been seen.
  // Its entries carry no alpha, so indexed pictures are opaque until a mask is applied.
  if (picture.bits <= 8) {
    std::vector<RgbQuad> quads;
    for (uint32_t c : palette) {
      quads.push_back(
          RgbQuad{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 0});
    }
    standin::setBitmapPalette(bitmap.descriptor, quads.data(), static_cast<int32_t>(quads.size()));
  }
}

// Every pixel of a decoded 32-bit, top-first bitmap against the picture; a
// masked pixel (mask: the top-left one) is transparent, its colour not compared.
void expectPixels(const BitmapDescriptor& decoded, const Picture& picture, bool masked, const char* reader) {
  // The size is asserted before the loops, which index the decoded rows by the picture's width and
  // height.
  ASSERT_EQ(decoded.width, picture.width);
  ASSERT_EQ(decoded.height, picture.height);
  int32_t wrong = 0;
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = standin::bitmapRow(decoded, standin::storageRowOf(decoded, y));
    // Reporting stops after five wrong pixels; once that count is reached, the remaining rows end
    // before their first pixel.
    for (int32_t x = 0; x < picture.width && wrong < 5; ++x) {
      uint32_t got = 0;
      std::memcpy(&got, row + 4 * x, 4);
      uint32_t want = picture.colour(x, y);
      if (masked && x == 0 && y == 0) {
        // Clearing the colour bits of what was read leaves its alpha alone, so the comparison with
        // 0 holds exactly when the pixel is fully transparent.
        want = 0;
        got &= 0xFF000000u;
      }
      if (got != want) {
        ++wrong;
        // The coordinates go out before std::hex, which would otherwise turn them hexadecimal too.
        ADD_FAILURE() << reader << ": pixel " << x << "," << y << " is " << std::hex << got << ", not "
                      << want;
      }
    }
  }
}

std::vector<uint8_t> wholeFile(const std::string& path) { return readWholeFile(path); }

// One source picture and the form its PNG must take: colourType and bitDepth are compared with the
// bytes of the written header. With withMask set, the top-left pixel is made transparent before
// writing.
struct FormCase {
  const char* what;
  Picture picture;
  bool withMask;
  uint8_t colourType;
  uint8_t bitDepth;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in place of its raw
// bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.what; }

// Greys go without a palette where the levels of a grey depth hit them: 0, 85, 170 and 255 are the
// 2-bit levels. The greys 0 to 4 miss the 4-bit levels, which are multiples of 17, so a palette
// takes them. Transparency uses up entries as well: the masked picture has two opaque colours and
// a transparent one, three entries, hence 2 bits.
const FormCase FORM_CASES[] = {
    {"two colours from 8 bits: a 1-bit palette",
     {8, ROW_ORDER_BOTTOM_FIRST, 9, 7,
      [](int32_t x, int32_t y) { return (x + y) % 2 ? bgra(200, 0, 0) : bgra(0, 0, 90); }},
     false,
     PNG_PALETTE,
     1},
    {"three colours from 24 bits: a 2-bit palette",
     {24, ROW_ORDER_TOP_FIRST, 9, 7, [](int32_t x, int32_t y) { return bgra(10 * ((x + y) % 3), 1, 2); }},
     false,
     PNG_PALETTE,
     2},
    {"sixteen colours from 32 bits: a 4-bit palette",
     {32, ROW_ORDER_BOTTOM_FIRST, 9, 7,
      [](int32_t x, int32_t y) { return bgra(3, 16 * ((x * 3 + y) % 16), 7); }},
     false,
     PNG_PALETTE,
     4},
    {"200 colours from 24 bits: an 8-bit palette",
     {24, ROW_ORDER_BOTTOM_FIRST, 40, 5,
      [](int32_t x, int32_t y) { return bgra(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 9); }},
     false,
     PNG_PALETTE,
     8},
    {"black and white from 1 bit: 1-bit grey",
     {1, ROW_ORDER_BOTTOM_FIRST, 11, 3,
      [](int32_t x, int32_t y) { return x % 3 == y ? grey(255) : grey(0); }},
     false,
     PNG_GREY,
     1},
    {"four even greys from 4 bits: 2-bit grey",
     {4, ROW_ORDER_TOP_FIRST, 9, 7,
      [](int32_t x, int32_t y) { return grey(85 * static_cast<uint32_t>((x + y) % 4)); }},
     false,
     PNG_GREY,
     2},
    {"five greys off the 4-bit levels: a 4-bit palette",
     {8, ROW_ORDER_BOTTOM_FIRST, 9, 7,
      [](int32_t x, int32_t y) { return grey(static_cast<uint32_t>((x + y) % 5)); }},
     false,
     PNG_PALETTE,
     4},
    {"every grey from 24 bits: 8-bit grey",
     {24, ROW_ORDER_BOTTOM_FIRST, 64, 4,
      [](int32_t x, int32_t y) { return grey(static_cast<uint32_t>(x + 64 * y)); }},
     false,
     PNG_GREY,
     8},
    {"many colours from 24 bits: RGB",
     {24, ROW_ORDER_BOTTOM_FIRST, 33, 17, [](int32_t x, int32_t y) { return mixed(x, y) | 0xFF000000u; }},
     false,
     PNG_RGB,
     8},
    {"many opaque colours from 32 bits: RGB",
     {32, ROW_ORDER_TOP_FIRST, 33, 17, [](int32_t x, int32_t y) { return mixed(x, y) | 0xFF000000u; }},
     false,
     PNG_RGB,
     8},
    {"64 colours of 5-5-5 from 16 bits: an 8-bit palette",
     {16, ROW_ORDER_BOTTOM_FIRST, 32, 32,
      [](int32_t x, int32_t y) {
        // Widening repeats the top bits, v << 3 | v >> 2: 16 gives 128 + 4 = 132 and 25 gives 200
        // + 6 = 206. Other levels would not survive the 5-bit store in fill.
        static constexpr uint32_t levels[4] = {0, 132, 206, 255};  // 5-bit 0, 16, 25, 31 widened
        // Three independent choices of four levels make 4 * 4 * 4 = 64 colours, too many for a
        // 4-bit palette.
        return bgra(levels[x % 4], levels[y % 4], levels[(x / 4 + y / 4) % 4]);
      }},
     false,
     PNG_PALETTE,
     8},
    {"many translucent colours from 32 bits: RGBA",
     {32, ROW_ORDER_BOTTOM_FIRST, 33, 17, [](int32_t x, int32_t y) { return mixed(x, y); }},
     false,
     PNG_RGBA,
     8},
    {"few colours, some translucent: a palette with transparency",
     {32, ROW_ORDER_TOP_FIRST, 9, 7,
      [](int32_t x, int32_t y) { return bgra(50, 60, 70, x == y ? 0 : (x < y ? 128 : 255)); }},
     false,
     PNG_PALETTE,
     2},
    {"an icon mask on 8 bits: a palette with transparency",
     {8, ROW_ORDER_BOTTOM_FIRST, 9, 7,
      [](int32_t x, int32_t y) { return x > y ? bgra(1, 2, 3) : bgra(200, 100, 50); }},
     true,
     PNG_PALETTE,
     2},
};

class StandinPngForms : public testing::TestWithParam<FormCase> {};

TEST_P(StandinPngForms, SmallestExactFormDecodesToTheSourcePixels) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "built without libpng";
  const FormCase& c = GetParam();
  OwnedBitmap source;
  fill(source, c.picture);
  OwnedBitmap mask;
  if (c.withMask) {
    ASSERT_EQ(mask.make(c.picture.width, c.picture.height, 1), 1);
    // 0x80 is the leftmost pixel of the row's first byte. The row is looked up with the source's
    // descriptor, so the mask follows the source's row order rather than its own.
    mask.row(standin::storageRowOf(source.descriptor, 0))[0] = 0x80;  // the top-left pixel is transparent
    ASSERT_EQ(svcApplyMask(source.get(), 0, mask.get(), APPLY_MASK_MODE), 1);
  }
  ScratchDir dir;
  const std::string path = dir.file("out.png");
  std::string error;
  ASSERT_EQ(standin::writePng(path, source.descriptor, &error), standin::PNG_OK) << error;
  const std::vector<uint8_t> file = wholeFile(path);
  // The colour type is the later of the two header bytes read below, so this one check covers
  // both.
  ASSERT_GT(file.size(), PNG_COLOUR_TYPE_OFFSET);
  EXPECT_EQ(file[PNG_COLOUR_TYPE_OFFSET], c.colourType);
  EXPECT_EQ(file[PNG_BIT_DEPTH_OFFSET], c.bitDepth);

  OwnedBitmap back;
  ASSERT_EQ(standin::readPng(path, back.descriptor, &error), standin::PNG_OK) << error;
  expectPixels(back.descriptor, c.picture, c.withMask, "libpng");
}

INSTANTIATE_TEST_SUITE_P(Cases, StandinPngForms, testing::ValuesIn(FORM_CASES));

#if !defined(_WIN32)
// Pillow as a reader of its own: every case's file decoded to the same pixels.
TEST(StandinPngForms, PillowDecodesEveryFormToTheSourcePixels) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "built without libpng";
  // A non-zero status means that the interpreter or the import failed; either way the test is
  // skipped, not failed.
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Pillow";
  ScratchDir dir;
  std::string list;
  std::vector<std::string> paths;
  for (const FormCase& c : FORM_CASES) {
    OwnedBitmap source;
    fill(source, c.picture);
    OwnedBitmap mask;
    if (c.withMask) {
      ASSERT_EQ(mask.make(c.picture.width, c.picture.height, 1), 1);
      mask.row(standin::storageRowOf(source.descriptor, 0))[0] = 0x80;
      ASSERT_EQ(svcApplyMask(source.get(), 0, mask.get(), APPLY_MASK_MODE), 1);
    }
    // Numbered by the paths gathered so far, from case0.png on, so paths[i] belongs to
    // FORM_CASES[i] in the loop that checks the results.
    paths.push_back(dir.file("case" + std::to_string(paths.size()) + ".png"));
    ASSERT_EQ(standin::writePng(paths.back(), source.descriptor), standin::PNG_OK);
    // The leading space separates the arguments and the quotes keep a path with spaces in one
    // piece.
    list += " '" + paths.back() + "'";
  }
  // Each file becomes blue-green-red-alpha rows, top first, in a file beside it.
  const std::string script =
      "import sys\nfrom PIL import Image\nfor p in sys.argv[1:]:\n"
      "    im = Image.open(p).convert('RGBA')\n    r, g, b, a = im.split()\n"
      "    open(p + '.bgra', 'wb').write(Image.merge('RGBA', (b, g, r, a)).tobytes())\n";
  const std::string scriptPath = dir.write("decode.py", std::vector<uint8_t>(script.begin(), script.end()));
  // One interpreter run decodes the whole list, and an exception on one file makes the status
  // non-zero.
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + scriptPath + "'" + list).c_str()), 0);
  for (size_t i = 0; i < paths.size(); ++i) {
    const FormCase& c = FORM_CASES[i];
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> pixels = wholeFile(paths[i] + ".bgra");
    // Four bytes for each pixel with no padding between rows; the copy below depends on this size.
    ASSERT_EQ(pixels.size(), size_t{4} * static_cast<size_t>(c.picture.width * c.picture.height));
    OwnedBitmap decoded;
    ASSERT_EQ(decoded.make(c.picture.width, c.picture.height, 32), 1);
    // The script writes rows from the top, so with this order row(y) is row y of the picture and
    // expectPixels looks it up the same way.
    decoded.descriptor.rowOrder = ROW_ORDER_TOP_FIRST;
    for (int32_t y = 0; y < c.picture.height; ++y) {
      std::memcpy(decoded.row(y), pixels.data() + 4 * static_cast<size_t>(y * c.picture.width),
                  4 * static_cast<size_t>(c.picture.width));
    }
    expectPixels(decoded.descriptor, c.picture, c.withMask, "Pillow");
  }
}
#endif

// Pictures of several chunks: photograph-like bands that no match helps and
// flat ones that deflate to runs, so that both ways of deflating meet.
uint32_t bandedColour(int32_t x, int32_t y) {
  // Bands of 40 rows alternate: rows 0 to 39 are noise, 40 to 79 flat, 80 to 119 noise again. A
  // picture of at most 40 rows is therefore noise throughout.
  if ((y / 40) % 2 == 0) return mixed(x, y) | 0xFF000000u;
  // Red rises by 20 every 64 columns and passes 255 from column 832 on, where 13 * 20 = 260. The
  // extra bit lands in alpha, which is already full, so the pixel stays opaque and red keeps the
  // low byte, here 4.
  return bgra(static_cast<uint32_t>(x / 64) * 20, 90, static_cast<uint32_t>(y % 7));
}
// Blocks of 3 x 5 pixels share a grey, one of at most 100 odd levels from 1 to 199, which fits the
// 256 indexes of an 8-bit picture.
uint32_t indexedColour(int32_t x, int32_t y) { return grey((mixed(x / 3, y / 5) % 100) * 2 + 1); }

using bandtest::BandServer;

// A band server whose bands are bottom-up, as a load through the filter gives
// them, and whose failing read answers -10.
BandServer bottomUpBands(const OwnedBitmap* whole, int32_t failAt = 0) {
  // With failAt left at 0 the thread test expects every band to arrive; the failure test passes
  // the read that is to fail.
  return BandServer{.whole = whole, .failAt = failAt, .failure = -10, .rowOrder = ROW_ORDER_BOTTOM_FIRST};
}

struct ChunkCase {
  const char* what;
  Picture picture;
  // Need not divide the height: 400 rows in bands of 37 make ten full bands and a last one of 30.
  int32_t bandRows;
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.what; }

class StandinPngChunks : public testing::TestWithParam<ChunkCase> {};

// The file written on one thread is the reference, and each later file must match it byte for
// byte. The palette case stores its source top first while its bands come bottom-up, so a match
// there also shows that the storage order leaves no trace in the file.
TEST_P(StandinPngChunks, SameBytesOnAnyNumberOfThreadsAndFromBands) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "built without libpng";
  const ChunkCase& c = GetParam();
  OwnedBitmap source;
  fill(source, c.picture);
  ScratchDir dir;
  std::string error;
  const std::string first = dir.file("one-thread.png");
  ASSERT_EQ(standin::writePng(first, source.descriptor, &error, standin::PngChannels::AsNeeded, 1),
            standin::PNG_OK)
      << error;
  const std::vector<uint8_t> expected = wholeFile(first);
  for (unsigned threads : {2u, 5u, 16u}) {
    const std::string path = dir.file("threads" + std::to_string(threads) + ".png");
    ASSERT_EQ(standin::writePng(path, source.descriptor, &error, standin::PngChannels::AsNeeded, threads),
              standin::PNG_OK)
        << error;
    // Compared inside EXPECT_TRUE so that a mismatch prints the thread count and not two large
    // byte vectors.
    EXPECT_TRUE(wholeFile(path) == expected) << threads << " threads";
  }
  for (unsigned threads : {1u, 3u}) {
    BandServer server = bottomUpBands(&source);
    standin::BandSource bands;
    bands.width = c.picture.width;
    bands.height = c.picture.height;
    bands.bitsPerPixel = c.picture.bits;
    bands.readBand = BandServer::read;
    // The writer hands this pointer back to BandServer::read, so the server has to outlive the
    // write; both live within one pass of the loop.
    bands.context = &server;
    bands.bandRows = c.bandRows;
    const std::string path = dir.file("bands" + std::to_string(threads) + ".png");
    ASSERT_EQ(standin::writePngFromBands(path, bands, &error, threads), standin::PNG_OK) << error;
    EXPECT_TRUE(wholeFile(path) == expected)
        << "from bands of " << c.bandRows << " rows, " << threads << " threads";
  }
  OwnedBitmap back;
  ASSERT_EQ(standin::readPng(first, back.descriptor, &error), standin::PNG_OK) << error;
  expectPixels(back.descriptor, c.picture, false, "libpng");
  EXPECT_EQ(standin::liveCounts().bitmaps, 2);  // the source and the one read back
}

// With a filter byte before each row, the first picture holds 400 * (3 * 1024 + 1) = 1,229,200
// bytes before deflating, the second 600 * 2001 = 1,200,600 at one byte a pixel, and the third
// just 4 rows of 600,001.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinPngChunks,
    testing::Values(
        ChunkCase{"RGB rows, five chunks", {24, ROW_ORDER_BOTTOM_FIRST, 1024, 400, bandedColour}, 37},
        ChunkCase{"palette rows, five chunks", {8, ROW_ORDER_TOP_FIRST, 2000, 600, indexedColour}, 256},
        // Each row is a chunk of its own, and its dictionary reaches two rows back.
        ChunkCase{"rows wider than a chunk", {24, ROW_ORDER_BOTTOM_FIRST, 200000, 4, bandedColour}, 1}));

TEST(StandinPngBands, AFailedBandEndsTheWriteWithItsCode) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "built without libpng";
  OwnedBitmap source;
  fill(source, {24, ROW_ORDER_BOTTOM_FIRST, 64, 64, bandedColour});
  ScratchDir dir;
  // 64 rows in bands of 16 make four bands, so these values stand for the first, an inner and the
  // last one.
  for (int32_t failAt : {1, 2, 4}) {
    BandServer server = bottomUpBands(&source, failAt);
    standin::BandSource bands{64, 64, 24, BandServer::read, &server, 16};
    std::string error;
    // -10 is the band server's own failure code; the writer must pass it on unchanged rather than
    // replace it with a PNG code.
    EXPECT_EQ(standin::writePngFromBands(dir.file("failed.png"), bands, &error, 2), -10) << failAt;
    EXPECT_EQ(error, "the band could not be read");
    EXPECT_EQ(standin::liveCounts().bitmaps, 1) << "only the source is left";
  }
  // Without a function to read bands the write is refused with the format code. The error text is
  // optional and left out here.
  standin::BandSource none{64, 64, 24, nullptr, nullptr, 0};
  EXPECT_EQ(standin::writePngFromBands(dir.file("none.png"), none), standin::PNG_E_FORMAT);
}

TEST(StandinPngErrors, BadFilesGiveCodesAndLeaveNothing) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "built without libpng";
  ScratchDir dir;
  // The failing reads all share this bitmap, and the live count further down shows that none of
  // them left pixels in it.
  OwnedBitmap bitmap;
  std::string error;
  EXPECT_EQ(standin::readPng(dir.file("missing.png"), bitmap.descriptor, &error), standin::PNG_E_OPEN_READ);
  EXPECT_EQ(standin::readPng(dir.write("text.png", {'h', 'e', 'l', 'l', 'o'}), bitmap.descriptor, &error),
            standin::PNG_E_FORMAT);
  EXPECT_FALSE(error.empty());

  // A real PNG, then cut short, and one above the pixel limit.
  OwnedBitmap source;
  ASSERT_EQ(source.make(64, 64, 24), 1);
  for (int32_t y = 0; y < 64; ++y) {
    // 192 is 64 pixels of 3 bytes; the cast keeps the low byte of the sum, which varies the rows.
    for (int32_t x = 0; x < 192; ++x) source.row(y)[x] = static_cast<uint8_t>(x * y + x);
  }
  const std::string whole = dir.file("whole.png");
  ASSERT_EQ(standin::writePng(whole, source.descriptor), standin::PNG_OK);
  std::vector<uint8_t> bytes = readWholeFile(whole);
  bytes.resize(bytes.size() / 2);
  EXPECT_EQ(standin::readPng(dir.write("cut.png", bytes), bitmap.descriptor, &error), standin::PNG_E_FORMAT);
  // The last argument limits the pixels: 64 * 63 = 4032 is one row short of the picture's 4096, so
  // an intact file is refused with the memory code.
  EXPECT_EQ(standin::readPng(whole, bitmap.descriptor, &error, 64 * 63), standin::PNG_E_MEMORY);
  EXPECT_EQ(standin::liveCounts().bitmaps, 1);  // only the source

  // All zero: no size, no depth and no pixels to write.
  BitmapDescriptor stranger{};
  EXPECT_EQ(standin::writePng(dir.file("none.png"), stranger, &error), standin::PNG_E_FORMAT);
  // The source is good here, so the missing directory alone decides the result.
  EXPECT_EQ(standin::writePng(dir.file("no/such/dir.png"), source.descriptor, &error),
            standin::PNG_E_OPEN_WRITE);
}

// Every PNG starts with its signature and then IHDR, whose fields PNG defines;
// the reader holds files and bytes to that before libpng sees them.
TEST(StandinPngHeader, SignatureThenHeaderChunkFirstWithItsFieldsChecked) {
  ScratchDir dir;
  OwnedBitmap source;
  ASSERT_EQ(source.make(3, 2, 24), 1);
  const std::string whole = dir.file("whole.png");
  // readPngHeader is tested in builds without libpng too, so only the file that the last part
  // needs depends on it.
  if (standin::pngAvailable()) {
    ASSERT_EQ(standin::writePng(whole, source.descriptor), standin::PNG_OK);
  }
  // A good start written by hand: 3 x 2 pixels, 8-bit RGB, not interlaced.
  ByteBuilder good;
  // Laid out as signature at 0, chunk length at 8, type at 12, width at 16, height at 20, then
  // depth, colour type, compression, filter and interlace at 24 to 28, and four bytes in place of
  // the checksum: 33 bytes in all.
  good.bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}).bytes({0, 0, 0, 13}).text("IHDR");
  good.bytes({0, 0, 0, 3, 0, 0, 0, 2, 8, 2, 0, 0, 0}).fill(4);
  struct Case {
    const char* what;
    size_t at;  // byte changed, from the start of the file
    uint8_t value;
    bool accepted;
  };
  // Each case overwrites one byte of the good start; byte 19, for one, is the low byte of the
  // width 3. The interlaced case changes a field but not the checksum bytes and is still accepted,
  // so the header reader does not hold the chunk to its checksum.
  const Case cases[] = {
      {"as written", 0, 0x89, true},
      {"no signature", 1, 'p', false},
      {"a first chunk of 12 bytes", 11, 12, false},
      {"a first chunk that is not IHDR", 12, 't', false},
      {"width 0", 19, 0, false},
      {"colour type 5", 25, 5, false},
      {"bit depth 3", 24, 3, false},
      {"compression method 1", 26, 1, false},
      {"filter method 1", 27, 1, false},
      {"interlace method 2", 28, 2, false},
      {"interlaced", 28, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that changes do not add up.
    std::vector<uint8_t> bytes = good.data();
    bytes.at(c.at) = c.value;
    standin::PngHeader header;
    std::string why;
    EXPECT_EQ(standin::readPngHeader(bytes, header, why), c.accepted) << why;
    if (c.accepted) {
      EXPECT_EQ(header.width, 3u);
      EXPECT_EQ(header.height, 2u);
      // Three samples of 8 bits for colour type 2.
      EXPECT_EQ(header.bitsPerPixel, 24);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
  standin::PngHeader header;
  std::string why;
  // Of 33 bytes 28 remain, numbered 0 to 27, so the cut takes the interlace method at byte 28 as
  // well as the checksum.
  EXPECT_FALSE(
      standin::readPngHeader(std::vector<uint8_t>(good.data().begin(), good.data().end() - 5), header, why))
      << "cut within its header";

  if (!standin::pngAvailable()) return;
  // An ancillary chunk before IHDR: libpng would read past it, the reader refuses it.
  std::vector<uint8_t> png = readWholeFile(whole);
  // A text chunk of one byte, with four filler bytes where its checksum belongs.
  ByteBuilder ancillary;
  ancillary.bytes({0, 0, 0, 1}).text("tEXt").u8('x').fill(4);
  // The signature is 8 bytes long; the extra chunk goes between it and the untouched rest of the
  // file, which still holds a good IHDR.
  std::vector<uint8_t> early(png.begin(), png.begin() + 8);
  early.insert(early.end(), ancillary.data().begin(), ancillary.data().end());
  early.insert(early.end(), png.begin() + 8, png.end());
  OwnedBitmap bitmap;
  std::string error;
  EXPECT_EQ(standin::readPng(dir.write("early.png", early), bitmap.descriptor, &error),
            standin::PNG_E_FORMAT);
  // The message has to name the chunk, which shows that the order of chunks was the reason and not
  // some later decoding error.
  EXPECT_NE(error.find("IHDR"), std::string::npos) << error;
  EXPECT_EQ(standin::readPngBytes(early.data(), early.size(), "early", bitmap.descriptor, &error),
            standin::PNG_E_FORMAT);
  // The unaltered file still reads into the bitmap that both refused reads were given.
  EXPECT_EQ(standin::readPng(whole, bitmap.descriptor, &error), standin::PNG_OK) << error;
  standin::releaseBitmap(bitmap.descriptor);
}

}  // namespace
