// dibtool dump and convert as a user runs them: what the filter delivered,
// the pixel limit, and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "standin/host.h"
#include "standin/png_io.h"
#include "support/run_tool.h"
#include "support/scratch_file.h"
#include "testkit/bmp_builder.h"
#include "testkit/byte_builder.h"
#include "testkit/icon_builder.h"

namespace {

// A 4 x 2 8-bit file, rows 01.. (bottom) and 02.. (top), two palette entries.
std::vector<uint8_t> smallFile() {
  // Pixel rows go in from the bottom up, and 4 pixels of 8 bits fill 4 bytes, so the rows need no
  // padding. Index 2 in the top row points past the two palette entries;
  // ConvertWritesTheLoadedPicture relies on that.
  bmp::FileBuilder file;
  file.image(4, 2, 8);
  file.header().colorsUsed = 2;
  // 2835 pixels per metre times 0.0254 is 72.009, which the dump shows as a yResolution of 72.
  file.header().yPixelsPerMetre = 2835;
  file.palette({0x000000, 0xFF8000}).pixels({1, 1, 1, 1, 2, 2, 2, 2});
  return file.build();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(LoadTool, DumpShowsWhatTheFilterDelivered) {
  ScratchDir dir;
  const std::string path = dir.write("small.bmp", smallFile());
  const ToolRun run = runTool(dir, {"dump", path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "\"result\": 1,")) << run.out;
  // The file stores two palette entries, yet the filter reports the full 256 that 8 bits can
  // address.
  EXPECT_TRUE(contains(run.out, "\"colorCount\": 256, \"rowOrder\": 4, \"colorOrder\": 0")) << run.out;
  EXPECT_TRUE(contains(run.out, "\"yResolution\": 72")) << run.out;
  // Stored entries come first and the rest are filled with black, so the third entry is already
  // 000000.
  EXPECT_TRUE(contains(
      run.out, "\"palette\": {\"count\": 256, \"calls\": 1, \"entries\": [\"000000\",\"ff8000\",\"000000\""))
      << run.out;
  // Rows arrive in stored order, bottom row first, one per call. The flags differ between the two:
  // 39 on the first row and 43 on the last, the value the single row of the band below carries
  // too.
  EXPECT_TRUE(
      contains(run.out,
               "\"rows\": [{\"rowIndex\": 0, \"rowFlags\": 39, \"rowCount\": 1, \"bytes\": \"01010101\"},"
               "{\"rowIndex\": 1, \"rowFlags\": 43, \"rowCount\": 1, \"bytes\": \"02020202\"}]"))
      << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "one JSON object on one line";
}

TEST(LoadTool, DumpOptionsReachTheRequest) {
  ScratchDir dir;
  const std::string path = dir.write("small.bmp", smallFile());
  {
    // A bottom-up band from the top: the top row only, stored row 1.
    const ToolRun run = runTool(dir, {"dump", "--band", "0", "0", "1", path});
    EXPECT_EQ(run.status, 0) << run.err;
    // rowIndex counts within the band: this row has index 1 in the full dump above and index 0
    // here. Being the last row delivered, it carries flags 43.
    EXPECT_TRUE(contains(
        run.out, "\"rows\": [{\"rowIndex\": 0, \"rowFlags\": 43, \"rowCount\": 1, \"bytes\": \"02020202\"}]"))
        << run.out;
  }
  {
    // A refusal by the filter still prints the JSON with its result on standard output, while the
    // error's name goes to standard error and the exit status is 1.
    const ToolRun run = runTool(dir, {"dump", "--buffer", "0", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, "\"result\": -1,")) << run.out;
    EXPECT_TRUE(contains(run.err, "FLT_E_MEMORY")) << run.err;
  }
  {
    // An unsupported depth is passed on and refused by the filter, hence a result in the JSON and
    // status 1, not the status 2 of a malformed option.
    const ToolRun run = runTool(dir, {"dump", "--bits", "2", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, "\"result\": -27,")) << run.out;
  }
  {
    // The RLE8 stream is a run of three 07, then a literal run of three bytes 10 20 30 with one
    // pad byte to an even length, then the end-of-bitmap mark. That covers six of the eight
    // pixels, and the last two are expected as 00.
    const std::string raw =
        dir.write("raw.rle", {0x03, 0x07, 0x00, 0x03, 0x10, 0x20, 0x30, 0x00, 0x00, 0x01});
    const ToolRun run = runTool(dir, {"dump", "--buffer", "3", "--raw", "8,1,8,rle8", raw});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "\"bytes\": \"0707071020300000\"")) << run.out;
  }
  {
    // The offset of 2 skips the first two bytes, leaving the little-endian pixels 0xFFFF and
    // 0xF800. Read as 5-6-5 and delivered as 5-5-5 they become 0x7FFF and 0x7C00, white and pure
    // red, which the dump shows as ff7f007c.
    const std::string raw = dir.write("raw16.bin", {0x00, 0x00, 0xff, 0xff, 0x00, 0xf8, 0x00, 0x00});
    const ToolRun run = runTool(dir, {"dump", "--raw", "2,1,16,159,offset=2,masks=565", raw});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "\"bytes\": \"ff7f007c\"")) << run.out;
  }
  {
    // 160 instead of the 159 taken above is rejected as a bad option value, so the status is 2 and
    // the message names the FORMAT part.
    const ToolRun run = runTool(dir, {"dump", "--raw", "2,1,16,160", path});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "FORMAT")) << run.err;
  }
}

TEST(LoadTool, ImagesAboveThePixelLimitAreRefusedBeforeAnyBitmap) {
  ScratchDir dir;
  const std::string path = dir.write("small.bmp", smallFile());
  // The limit of 7 is one below the picture's 8 pixels, so both commands are tested right at the
  // boundary.
  const std::vector<std::vector<std::string>> commands = {
      {"dump", "--max-pixels", "7", path}, {"convert", "--max-pixels", "7", path, dir.file("out.png")}};
  for (const auto& arguments : commands) {
    SCOPED_TRACE(arguments[0]);
    const ToolRun run = runTool(dir, arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "4 x 2 = 8 pixels, above the limit of 7")) << run.err;
    // Unlike a refusal by the filter, which leaves a JSON object with its result, this one prints
    // nothing to standard output.
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
  }
  // 70000 x 70000 is 4,900,000,000 pixels, more than 32 bits can count and far above the default
  // limit of 268435456. No pixel rows are added here, though at 1 bit they would take over 600 MB,
  // so the refusal has to rest on the stated size.
  bmp::FileBuilder huge;
  huge.image(70000, 70000, 1);
  const std::string hugePath = dir.write("huge.bmp", huge.build());
  const ToolRun run = runTool(dir, {"dump", hugePath});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "above the limit of 268435456")) << run.err;
}

// The colour type byte of a PNG's header chunk: 2 for RGB, 3 for a palette, 6 for RGBA.
int pngColourType(const std::string& path) {
  // The signature takes 8 bytes, the chunk's length and type 8 more, width and height another 8
  // and the bit depth 1, which puts the colour type at offset 25. A shorter file gives -1, which
  // equals no colour type.
  const std::vector<uint8_t> bytes = readWholeFile(path);
  return bytes.size() > 25 ? bytes[25] : -1;
}

TEST(LoadTool, ConvertWritesTheLoadedPicture) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "no PNG support in this build";
  ScratchDir dir;
  const std::string out = dir.file("small.png");
  const ToolRun run = runTool(dir, {"convert", dir.write("small.bmp", smallFile()), out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(pngColourType(out), 3) << "two colours need no more than a palette";
  // The PNG is read back through the library, so the checks below cover the decoded pixels and not
  // just the header byte.
  standin::OwnedBitmap picture;
  ASSERT_EQ(standin::readPng(out, picture.descriptor), standin::PNG_OK);
  ASSERT_EQ(picture.descriptor.width, 4);
  ASSERT_EQ(picture.descriptor.height, 2);
  // Top row: index 2, beyond the two stored entries, is black; bottom row: index 1.
  const uint8_t* top = standin::bitmapRow(picture.descriptor, standin::storageRowOf(picture.descriptor, 0));
  // storageRowOf turns a row counted from the top of the picture into the row as stored, so the
  // test holds whichever way up readPng stores the bitmap.
  const uint8_t* bottom =
      standin::bitmapRow(picture.descriptor, standin::storageRowOf(picture.descriptor, 1));
  EXPECT_EQ(std::vector<uint8_t>(top, top + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
  // Pixels are blue, green, red, alpha: palette entry 0xFF8000 reads back as 00 80 FF with full
  // opacity.
  EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 4), (std::vector<uint8_t>{0x00, 0x80, 0xFF, 255}));
}

TEST(LoadTool, ConvertOfAMaskedIconIsTransparentWhereMasked) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "no PNG support in this build";
  ScratchDir dir;
  icon::Image image;
  image.width = 2;
  image.height = 2;
  image.bitCount = 24;
  // Two 24-bit pixels take 6 bytes and each row is padded to 8. The first row stored is the bottom
  // one, so 1, 2, 3 is the bottom left pixel and 7, 8, 9 the top left.
  image.pixels = std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  // Mask rows are padded to 4 bytes, and the highest bit of a byte is its leftmost pixel.
  image.mask = std::vector<uint8_t>{0x80, 0, 0, 0, 0, 0, 0, 0};  // stored row 0 (the bottom), pixel 0
  const std::string out = dir.file("icon.png");
  const ToolRun run =
      runTool(dir, {"convert", dir.write("m.ico", icon::FileBuilder().add(image).build()), out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(pngColourType(out), 3) << "four colours, one transparent: a palette with transparency";
  standin::OwnedBitmap picture;
  ASSERT_EQ(standin::readPng(out, picture.descriptor), standin::PNG_OK);
  const uint8_t* bottom =
      standin::bitmapRow(picture.descriptor, standin::storageRowOf(picture.descriptor, 1));
  const uint8_t* top = standin::bitmapRow(picture.descriptor, standin::storageRowOf(picture.descriptor, 0));
  // Bytes 3 and 7 are the alpha of the row's first and second pixel. The mask bit hides the first
  // and leaves its neighbour opaque.
  EXPECT_EQ(bottom[3], 0) << "masked";
  EXPECT_EQ(bottom[7], 255);
  EXPECT_EQ(top[3], 255);
  EXPECT_EQ(std::vector<uint8_t>(top, top + 3), (std::vector<uint8_t>{7, 8, 9}));
}

// A refused load's message names what the file holds that the filter does not take.
TEST(LoadTool, RefusedLoadsNameTheirCause) {
  ScratchDir dir;
  // Builds a 2 x 2 file with colour masks, placed either after the header or, for a longer header,
  // within it as the fields that follow the first 40 bytes.
  auto masked = [](uint32_t headerSize, uint16_t bits, bool masksAfter, uint32_t red, uint32_t green,
                   uint32_t blue) {
    bmp::FileBuilder file;
    file.header().size = headerSize;
    file.image(2, 2, bits);
    file.header().compression = 3;  // colour masks
    if (masksAfter) {
      file.masks(red, green, blue);
    } else {
      ByteBuilder tail;
      tail.u32(red).u32(green).u32(blue);
      file.header().tail = tail.data();
    }
    return file.blankPixels().build();
  };
  // Builds a 2 x 2 file whose compression value does not suit its depth, or is no known value at
  // all; the pixel content does not matter.
  auto compressed = [](uint16_t bits, uint32_t compression) {
    bmp::FileBuilder file;
    file.image(2, 2, bits);
    file.header().compression = compression;
    file.palette(bmp::greyPalette(bits));
    return file.blankPixels().build();
  };
  // Compression 3 promises masks, but none are added and no pixels follow. The file ends after the
  // 14-byte file header and the 40-byte info header, at byte 54 as the message has to say.
  bmp::FileBuilder noMasks;
  noMasks.image(2, 2, 16);
  noMasks.header().compression = 3;
  icon::Image image;
  image.width = 8;
  image.height = 8;
  image.bitCount = 8;
  std::vector<uint8_t> cutMask = icon::FileBuilder().add(image).build();
  // The mask comes last in the image, with 8 rows of 4 bytes, so cutting 8 bytes takes away its
  // last two rows and leaves header and pixels whole.
  cutMask.resize(cutMask.size() - 8);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<std::string> said;
  };
  // The second case is one bit away from 5-5-5, with blue 0x1E instead of 0x1F, so a near miss
  // must be refused as well. The strings of a case are separate fragments, and the first is also
  // looked for in the output of dump.
  const Case cases[] = {
      {"a mask set not accepted",
       masked(40, 32, true, 0xFF000000, 0xFF0000, 0xFF00),
       {"-9 FLT_E_FORMAT: colour masks red 0xFF000000, green 0xFF0000, blue 0xFF00 at 32 bits per pixel",
        "the filter takes 0x7C00, 0x3E0, 0x1F (5-5-5) or 0xF800, 0x7E0, 0x1F (5-6-5) at 16 bits and "
        "0xFF0000, "
        "0xFF00, 0xFF at 32 bits"}},
      {"a mask set of a 124-byte header",
       masked(124, 16, false, 0x7C00, 0x3E0, 0x1E),
       {"colour masks red 0x7C00, green 0x3E0, blue 0x1E at 16 bits per pixel, not a set the filter "
        "accepts"}},
      {"masks missing",
       noMasks.build(),
       {"-7 FLT_E_READ: the colour masks are missing: the file ends at byte 54"}},
      {"compression 4 at 24 bits",
       compressed(24, 4),
       {"-9 FLT_E_FORMAT: compression 4 at 24 bits per pixel, which the filter does not decode",
        "24-bit run-length"}},
      {"a damaged compression", compressed(24, 0x990000C7), {"compression 2566914247 (0x990000C7)"}},
      {"compression 3 at 1 bit", compressed(1, 3), {"compression 3 at 1 bit per pixel", "1-D Huffman"}},
      {"an icon's mask rows missing",
       cutMask,
       {"-7 FLT_E_READ: the image's AND mask is missing: the file ends at byte"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same name is written again for each case, the icon included, so the kind of file has to
    // be told from its content and not from its extension.
    const std::string input = dir.write("in.bmp", c.file);
    const ToolRun run = runTool(dir, {"convert", input, dir.file("out.png")});
    EXPECT_EQ(run.status, 1) << run.err;
    for (const std::string& text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    // The general message for foreign files must not appear, since these files are recognised and
    // fail for a specific cause.
    EXPECT_EQ(run.err.find("not a file of the bitmap family"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
    const ToolRun dump = runTool(dir, {"dump", input});
    EXPECT_EQ(dump.status, 1);
    EXPECT_NE(dump.err.find(c.said.front()), std::string::npos) << dump.err;
  }
}

// A PNG is deflated in chunks on as many threads as -j allows: the bytes are
// the same for any number, for a picture of several chunks of both kinds (noise, flat).
TEST(LoadTool, ConvertToPngGivesTheSameBytesOnAnyNumberOfCores) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "no PNG support in this build";
  constexpr int32_t width = 1024;
  constexpr int32_t height = 700;
  // A row is 3 x 1024 = 3072 bytes, already a multiple of 4, so the pixels need no padding and
  // offset i can be turned into a row by division alone.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * 3 * height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Bands of 40 rows alternate: rows 0 to 39 hold noise from a multiplicative hash, rows 40 to
    // 79 repeat one byte along the row, and so on. That mixes data that hardly compresses with
    // data that compresses very well.
    const size_t row = i / (3 * width);
    pixels[i] =
        (row / 40) % 2 == 0 ? static_cast<uint8_t>((i * 2654435761u) >> 13) : static_cast<uint8_t>(row % 7);
  }
  bmp::FileBuilder file;
  file.image(width, height, 24);
  file.pixels(pixels);
  ScratchDir dir;
  const std::string in = dir.write("large.bmp", file.build());
  std::vector<uint8_t> first;
  for (const char* cores : {"1", "2", "7"}) {
    const std::string out = dir.file(std::string("j") + cores + ".png");
    const ToolRun run = runTool(dir, {"convert", "-j", cores, in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> bytes = readWholeFile(out);
    // The output for one core becomes the reference for the runs with 2 and 7.
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << "-j " << cores;
  }
  standin::OwnedBitmap picture;
  ASSERT_EQ(standin::readPng(dir.file("j7.png"), picture.descriptor), standin::PNG_OK);
  const uint8_t* bottom =
      standin::bitmapRow(picture.descriptor, standin::storageRowOf(picture.descriptor, height - 1));
  // Pixel rows were given bottom row first, so the picture's last row starts with pixels[0]. Both
  // sides are in blue, green, red order and need no swap.
  EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 3),
            (std::vector<uint8_t>{pixels[0], pixels[1], pixels[2]}));
  const ToolRun refused = runTool(dir, {"convert", "-j", "0", in, dir.file("zero.png")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(contains(refused.err, "-j needs a number of cores from 1, not '0'")) << refused.err;
}

// A plain bitmap is converted band by band, a run-length one whole: the same
// pixels give the same PNG and the same plain bitmap either way.
TEST(LoadTool, BandedAndWholeConversionsWriteTheSameFiles) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "no PNG support in this build";
  constexpr int32_t width = 37;
  constexpr int32_t height = 23;
  std::vector<uint8_t> pixels;
  for (int32_t y = 0; y < height; ++y) {
    // 37 pixels of 8 bits are padded to 40 bytes, with zeros in the last three. The picture is
    // made of blocks 5 wide and 3 high in six colours, which gives the run-length form real runs.
    for (int32_t x = 0; x < 40; ++x)
      pixels.push_back(x < width ? static_cast<uint8_t>((x / 5 + y / 3) % 6) : 0);
  }
  bmp::FileBuilder file;
  file.image(width, height, 8);
  file.header().colorsUsed = 6;
  file.palette({0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0xFFFFFF}).pixels(pixels);
  ScratchDir dir;
  const std::string plain = dir.write("plain.bmp", file.build());
  const std::string rle = dir.file("rle.bmp");
  // The tool makes the run-length input itself from the plain file, so both sources hold the same
  // pixels.
  ASSERT_EQ(runTool(dir, {"convert", "--format", "bmp-rle", plain, rle}).status, 0);
  // The output path is the last argument of each command, which is how the loop finds the two
  // files to compare.
  const std::vector<std::vector<std::string>> pairs[] = {
      {{"convert", plain, dir.file("banded.png")}, {"convert", rle, dir.file("whole.png")}},
      {{"convert", plain, dir.file("banded.bmp")},
       {"convert", "--format", "bmp", rle, dir.file("whole.bmp")}},
  };
  for (const auto& pair : pairs) {
    for (const auto& arguments : pair) {
      const ToolRun run = runTool(dir, arguments);
      ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_TRUE(readWholeFile(pair[0].back()) == readWholeFile(pair[1].back())) << pair[0].back();
  }
  EXPECT_EQ(pngColourType(dir.file("banded.png")), 3);
}

TEST(LoadTool, ConvertThatFailsLeavesTheOutputAsItWas) {
  ScratchDir dir;
  // These three bytes are no PNG; they only have to come through the failures below unchanged.
  const std::string out = dir.write("keep.png", {1, 2, 3});
  std::vector<uint8_t> cut = smallFile();
  // The 8 pixel bytes end the file, so taking off 6 leaves 2 of the first row's 4. The headers are
  // intact and the failure comes while reading pixels.
  cut.resize(cut.size() - 6);  // ends inside the first row
  const ToolRun run = runTool(dir, {"convert", dir.write("cut.bmp", cut), out});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.find("-7 FLT_E_READ") != std::string::npos) << run.err;
  EXPECT_EQ(readWholeFile(out), (std::vector<uint8_t>{1, 2, 3}));
  // An input that cannot be opened ends with status 2, where the damaged one above gave 1. The
  // existing output must survive both.
  const ToolRun missing = runTool(dir, {"convert", dir.file("absent.bmp"), out});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(readWholeFile(out), (std::vector<uint8_t>{1, 2, 3}));
  const ToolRun usage = runTool(dir, {"convert", out});
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
