// dibtool on icons that store an image as PNG, as most icons made since 2007
// store their largest one: pages list shows it from its own header, convert
// writes its bytes or decodes them, --all-pages writes every page, page edits
// keep its bytes, and damaged PNG entries are refused with a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "standin/host.h"
#include "standin/png_io.h"
#include "support/run_tool.h"
#include "support/scratch_file.h"
#include "testkit/byte_builder.h"
#include "testkit/icon_builder.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Only text closed by a newline counts as a line: "a\nb" gives just "a". The line counts asserted
// below therefore also require the output to end with a newline.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    found.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return found;
}

// A picture whose pixels differ from one another; with `transparent` its
// left column is see-through, which makes the PNG RGBA.
void drawPicture(standin::OwnedBitmap& bitmap, int32_t width, int32_t height, bool transparent) {
  // ASSERT needs a function that returns void, so the bitmap is filled through a reference. A
  // failure here leaves only this helper, not the calling test.
  ASSERT_EQ(bitmap.make(width, height, 32), 1);
  // With the top row stored first, row(y) is picture row y and the loop needs no mapping.
  bitmap.descriptor.rowOrder = ROW_ORDER_TOP_FIRST;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.row(y);
    for (int32_t x = 0; x < width; ++x) {
      // The cast keeps the low byte, so x = 52 gives 260 - 256 = 4. As 5 and 3 are odd, neither
      // product repeats within 256 steps, and pixels stay distinct up to 256 x 256.
      row[4 * x + 0] = static_cast<uint8_t>(x * 5);
      row[4 * x + 1] = static_cast<uint8_t>(y * 3);
      row[4 * x + 2] = static_cast<uint8_t>(x ^ y);
      row[4 * x + 3] = transparent && x == 0 ? 0 : 255;
    }
  }
}

// The bytes of a PNG made by the stand-in's writer.
std::vector<uint8_t> pngBytes(const ScratchDir& dir, int32_t width, int32_t height, bool transparent) {
  // The writer works on a path, so the PNG goes through a temporary file, which is removed so that
  // it can't be mistaken for the tool's output.
  standin::OwnedBitmap bitmap;
  drawPicture(bitmap, width, height, transparent);
  const std::string path = dir.file("made.png");
  EXPECT_EQ(standin::writePng(path, bitmap.descriptor), standin::PNG_OK);
  std::vector<uint8_t> bytes = readWholeFile(path);
  std::filesystem::remove(path);
  return bytes;
}

icon::Image bitmapPage(int32_t side, uint16_t bits) {
  icon::Image image;
  image.width = side;
  image.height = side;
  image.bitCount = bits;
  return image;
}

// The entry claims a square image at 32 bits whatever the PNG holds. Tests with a 40 x 24, a 20 x
// 10 or an opaque PNG thus show that the tool reports the PNG's own header and not the entry.
icon::Entry pngEntry(int32_t side) {
  icon::Entry entry;
  entry.width = static_cast<uint8_t>(side);  // 0 for 256
  entry.height = static_cast<uint8_t>(side);
  entry.bitCountOrHotspotY = 32;
  return entry;
}

// An icon of two bitmap pages (16 x 16 at 4 bits, 32 x 32 at 8 bits) and `png` as page 3.
std::vector<uint8_t> modernIcon(const std::vector<uint8_t>& png, int32_t side = 64) {
  // The PNG is the last page, so a page number above the count, such as 9, also lands on it.
  return icon::FileBuilder()
      .add(bitmapPage(16, 4))
      .add(bitmapPage(32, 8))
      .addRaw(png, pngEntry(side))
      .build();
}

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes.at(at)} | uint32_t{bytes.at(at + 1)} << 8 | uint32_t{bytes.at(at + 2)} << 16 |
         uint32_t{bytes.at(at + 3)} << 24;
}

// The stored image of every page, as the directory places it.
std::vector<std::vector<uint8_t>> storedImages(const std::vector<uint8_t>& file) {
  std::vector<std::vector<uint8_t>> images;
  const uint32_t count = uint32_t{file.at(4)} | uint32_t{file.at(5)} << 8;
  for (uint32_t n = 0; n < count; ++n) {
    const size_t entry = 6 + 16 * size_t{n};
    const uint32_t size = u32At(file, entry + 8);
    const uint32_t offset = u32At(file, entry + 12);
    // Added in 64 bits, because offset and size can wrap past 32. The empty result then fails the
    // caller's check of the page count.
    if (uint64_t{offset} + size > file.size()) return {};
    images.emplace_back(file.begin() + offset, file.begin() + offset + size);
  }
  return images;
}

TEST(ModernIcon, PagesListShowsThePngImageFromItsOwnHeader) {
  ScratchDir dir;
  struct Case {
    int32_t side;
    bool transparent;
    std::string line;
    std::string json;
  };
  // At 256 the entry's size bytes are 0, so the listed size has to come from the PNG. The opaque
  // picture is stored without alpha, hence 24 bits where the entry says 32.
  const Case cases[] = {
      {256, true, "  page 3: 256 x 256, PNG image, 32 bits per pixel; not decoded by the filter",
       R"("page": 3, "pageCount": 3, "format": 91, "result": 0, "stored": "png", "width": 256, "height": 256, "bitsPerPixel": 32)"},
      {48, false, "  page 3: 48 x 48, PNG image, 24 bits per pixel; not decoded by the filter",
       R"("page": 3, "pageCount": 3, "format": 91, "result": 0, "stored": "png", "width": 48, "height": 48, "bitsPerPixel": 24)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string file =
        dir.write("modern.ico", modernIcon(pngBytes(dir, c.side, c.side, c.transparent), c.side));
    const ToolRun list = runTool(dir, {"pages", "list", file});
    EXPECT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> listed = lines(list.out);
    // One heading line and three pages; a failed count stops the test before listed[3] is read.
    ASSERT_EQ(listed.size(), 4u) << list.out;
    EXPECT_TRUE(contains(listed[0], "icon file, 3 images")) << listed[0];
    EXPECT_EQ(listed[1], "  page 1: 16 x 16, 4 bits per pixel");
    EXPECT_EQ(listed[2], "  page 2: 32 x 32, 8 bits per pixel");
    EXPECT_TRUE(contains(listed[3], c.line)) << listed[3];
    // The filter's own answer is the reason given.
    EXPECT_TRUE(contains(listed[3], "fltInfo answered 0 FLT_E_VARIANT")) << listed[3];

    const ToolRun json = runTool(dir, {"pages", "list", "--json", file});
    EXPECT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> objects = lines(json.out);
    // The JSON form has no heading, just one object for each page.
    ASSERT_EQ(objects.size(), 3u) << json.out;
    EXPECT_EQ(
        objects[0],
        "{\"file\": \"" + jsonText(file) +
            R"(", "page": 1, "pageCount": 3, "format": 91, "result": 1, "stored": "bitmap", "width": 16, "height": 16, "bitsPerPixel": 4})");
    EXPECT_EQ(objects[2], "{\"file\": \"" + jsonText(file) + "\", " + c.json + "}");
  }
  // A cursor whose first page is the PNG is still listed as a cursor.
  const std::string cursor = dir.write("modern.cur", icon::FileBuilder(icon::TYPE_CURSOR)
                                                         .addRaw(pngBytes(dir, 20, 10, true), pngEntry(20))
                                                         .add(bitmapPage(16, 1))
                                                         .build());
  const ToolRun list = runTool(dir, {"pages", "list", cursor});
  EXPECT_EQ(list.status, 0) << list.err;
  // The entry gives this page a height of 20, and in a cursor the entry's 32 is a hotspot, not a
  // depth. The 10 and the 8 bits expected below can only come from the PNG header.
  EXPECT_TRUE(contains(list.out, "cursor file, 2 images")) << list.out;
  // 20 x 10 pixels of at most 200 colours: the writer stores them with an 8-bit palette.
  EXPECT_TRUE(contains(list.out, "page 1: 20 x 10, PNG image, 8 bits per pixel")) << list.out;
  EXPECT_TRUE(contains(list.out, "page 2: 16 x 16, 1 bits per pixel")) << list.out;
}

// info on a page stored as PNG says so, with the size and depth of its PNG header, and exits 0.
TEST(ModernIcon, InfoDescribesAPngPageFromItsOwnHeader) {
  ScratchDir dir;
  const std::string file = dir.write("modern.ico", modernIcon(pngBytes(dir, 48, 48, true), 48));
  const ToolRun info = runTool(dir, {"info", "--page", "3", file});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(contains(info.out, "stored       PNG image, not decoded by the filter (fltInfo answered 0"))
      << info.out;
  EXPECT_TRUE(contains(info.out, "size         48 x 48 pixels")) << info.out;
  EXPECT_TRUE(contains(info.out, "depth        32 bits per pixel")) << info.out;
  EXPECT_TRUE(contains(info.out, "page         page 3 of 3")) << info.out;
  // Page 9 of 3 is answered as page 3, and the output names the page that was really used.
  const ToolRun json = runTool(dir, {"info", "--json", "--page", "9", file});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(contains(
      json.out,
      R"("result": 0, "stored": "png", "format": 91, "width": 48, "height": 48, "bitsPerPixel": 32)"))
      << json.out;
  EXPECT_TRUE(contains(json.out, R"("page": 3, "pageCount": 3)")) << json.out;
  // A bitmap page stays as it was: no stored key.
  const ToolRun bitmap = runTool(dir, {"info", "--json", "--page", "1", file});
  EXPECT_EQ(bitmap.status, 0) << bitmap.err;
  // This differs from pages list, whose JSON marks bitmap pages with "stored": "bitmap".
  EXPECT_FALSE(contains(bitmap.out, "stored")) << bitmap.out;
}

// Pixels of a PNG file, top row first, as blue, green, red, alpha.
std::vector<uint8_t> pixelsOf(const std::string& path) {
  standin::OwnedBitmap bitmap;
  // An unreadable file gives no pixels, which callers can test for with empty().
  if (standin::readPng(path, bitmap.descriptor) != standin::PNG_OK) return {};
  std::vector<uint8_t> pixels;
  for (int32_t y = 0; y < bitmap.descriptor.height; ++y) {
    // storageRowOf finds where picture row y is stored, so files with different row orders compare
    // equal. Only the 4 * width pixel bytes are copied, without any padding after them.
    const uint8_t* row = bitmap.row(standin::storageRowOf(bitmap.descriptor, y));
    pixels.insert(pixels.end(), row, row + 4 * bitmap.descriptor.width);
  }
  return pixels;
}

TEST(ModernIcon, ConvertWritesThePngUnchangedOrDecodesIt) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "no PNG support in this build";
  ScratchDir dir;
  // Unequal sides reveal swapped dimensions, and an opaque picture loses nothing in formats
  // without alpha.
  const std::vector<uint8_t> png = pngBytes(dir, 40, 24, false);
  const std::string file = dir.write("modern.ico", modernIcon(png, 40));
  const std::string original = dir.write("original.png", png);

  const ToolRun asPng = runTool(dir, {"convert", "--page", "3", file, dir.file("page3.png")});
  ASSERT_EQ(asPng.status, 0) << asPng.err;
  EXPECT_EQ(readWholeFile(dir.file("page3.png")), png);
  // Pages above the count are the last, as fltInfo clamps them.
  ASSERT_EQ(runTool(dir, {"convert", "--page", "9", file, dir.file("page9.png")}).status, 0);
  EXPECT_EQ(readWholeFile(dir.file("page9.png")), png);

  // Any other output is decoded and saved by the filter; back to PNG it has the same pixels.
  for (const char* format : {"bmp", "os2v2", "ico"}) {
    SCOPED_TRACE(format);
    // The name has no extension, so --format alone decides what is written.
    const std::string saved = dir.file(std::string("page3-") + format);
    const ToolRun run = runTool(dir, {"convert", "--format", format, "--page", "3", file, saved});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string back = dir.file(std::string("back-") + format + ".png");
    ASSERT_EQ(runTool(dir, {"convert", saved, back}).status, 0);
    // Pixels are compared and not bytes, since the second PNG is encoded anew and may be packed
    // differently.
    EXPECT_EQ(pixelsOf(back), pixelsOf(original));
  }
  const ToolRun info = runTool(dir, {"info", dir.file("page3-bmp")});
  EXPECT_TRUE(contains(info.out, "40 x 24 pixels")) << info.out;
  EXPECT_TRUE(contains(info.out, "24 bits per pixel")) << info.out;
}

TEST(ModernIcon, AllPagesWritesEveryPage) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "no PNG support in this build";
  ScratchDir dir;
  const std::vector<uint8_t> png = pngBytes(dir, 64, 64, true);
  const std::string file = dir.write("app.ico", modernIcon(png));
  const std::string out = dir.file("pages");
  const ToolRun run = runTool(dir, {"convert", "--all-pages", file, "-o", out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "3 of 3 pages written")) << run.out;
  // Outputs are named after the input, then the page number. The PNG page is copied as it is,
  // while the two bitmap pages are converted and need only decode.
  EXPECT_EQ(readWholeFile(dir.file("pages/app-page3.png")), png);
  for (const char* page : {"pages/app-page1.png", "pages/app-page2.png"}) {
    EXPECT_FALSE(pixelsOf(dir.file(page)).empty()) << page;
  }
  // Existing outputs are kept without --force; with --format each page gets that format's extension.
  std::filesystem::remove(dir.file("pages/app-page2.png"));
  const ToolRun again = runTool(dir, {"convert", "--all-pages", file, "-o", out});
  EXPECT_EQ(again.status, 0) << again.err;
  // Only page 2 was removed, so one page is written and the outputs of pages 1 and 3 are kept.
  EXPECT_TRUE(contains(again.out, "1 of 3 pages written, 2 kept")) << again.out;
  const ToolRun bitmaps = runTool(dir, {"convert", "--all-pages", "--format", "bmp", "-o", out, file});
  EXPECT_EQ(bitmaps.status, 0) << bitmaps.err;
  for (const char* page : {"pages/app-page1.bmp", "pages/app-page2.bmp", "pages/app-page3.bmp"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.file(page))) << page;
  }
  struct Usage {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  // The bitmap written by the run above serves as the input that is no icon, so this has to follow
  // it.
  const std::string bitmap = dir.file("pages/app-page1.bmp");
  // Wrong usage exits with 2, whereas a damaged icon exits with 1 in the last test.
  const Usage usages[] = {
      {{"convert", "--all-pages", file}, 2, "needs --output-dir"},
      {{"convert", "--all-pages", "-o", out, file, file}, 2, "one ICON"},
      {{"convert", "--all-pages", "--page", "2", "-o", out, file}, 2, "--page is not for --all-pages"},
      {{"convert", "--all-pages", "-o", out, bitmap}, 2, "not an icon or cursor file"},
  };
  for (const Usage& usage : usages) {
    const ToolRun refused = runTool(dir, usage.arguments);
    EXPECT_EQ(refused.status, usage.status) << usage.message;
    EXPECT_TRUE(contains(refused.err, usage.message)) << refused.err;
  }
}

TEST(ModernIcon, PageEditsKeepThePngImageByteForByte) {
  if (!standin::pngAvailable()) GTEST_SKIP() << "no PNG support in this build";
  ScratchDir dir;
  const std::vector<uint8_t> png = pngBytes(dir, 256, 256, true);
  const std::string file = dir.write("app.ico", modernIcon(png, 256));
  standin::OwnedBitmap picture;
  drawPicture(picture, 16, 16, false);
  const std::string image = dir.file("image.png");
  ASSERT_EQ(standin::writePng(image, picture.descriptor), standin::PNG_OK);
  struct Step {
    std::vector<std::string> arguments;
    size_t pngPage;  // where the PNG image is after the step, from 1
    size_t pages;
  };
  // The steps build on one another, each editing the file the last one left. The PNG starts as
  // page 3 of 3; the insert at 1 moves it to 4, the append and the replace leave it there, and
  // deleting page 1 brings it back to 3. Deleting page 4 then removes a page behind it.
  const Step steps[] = {
      {{"pages", "insert", file, "1", image}, 4, 4},  {{"pages", "append", file, image}, 4, 5},
      {{"pages", "replace", file, "2", image}, 4, 5}, {{"pages", "delete", file, "1"}, 3, 4},
      {{"pages", "delete", file, "4"}, 3, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.arguments[1] + " " + step.arguments[3]);
    const ToolRun run = runTool(dir, step.arguments);
    // Stops at the first failure, because later steps count on the pages this one made.
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::vector<uint8_t>> images = storedImages(readWholeFile(file));
    ASSERT_EQ(images.size(), step.pages);
    EXPECT_EQ(images[step.pngPage - 1], png);
    const ToolRun list = runTool(dir, {"pages", "list", file});
    EXPECT_EQ(list.status, 0) << list.out;
    EXPECT_TRUE(contains(list.out, "page " + std::to_string(step.pngPage) + ": 256 x 256, PNG image"))
        << list.out;
  }
}

TEST(ModernIcon, DamagedPngEntriesAreRefusedWithAMessage) {
  ScratchDir dir;
  const std::vector<uint8_t> png = pngBytes(dir, 32, 32, true);
  ByteBuilder huge;
  huge.bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}).bytes({0, 0, 0, 13}).text("IHDR");
  // The header declares 0x000186A0 = 100000 pixels a side, ten thousand million in all. It is well
  // formed, so listing succeeds and only decoding has to refuse it.
  huge.bytes({0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0, 8, 6, 0, 0, 0}).fill(4).fill(64);
  std::vector<uint8_t> badColour(png);
  // Byte 25 is the colour type: 8 bytes of signature, 4 of length, 4 of chunk type, 4 each of
  // width and height, and 1 of bit depth come before it.
  badColour.at(25) = 5;  // no PNG colour type 5
  // Twenty bytes end right after the width, so the height is already missing.
  const std::vector<uint8_t> cutHeader(png.begin(), png.begin() + 20);
  // A chunk before IHDR, which PNG forbids.
  std::vector<uint8_t> chunkFirst(png.begin(), png.begin() + 8);
  // A complete chunk of 13 bytes: length 1, its type, the one data byte and four checksum bytes.
  chunkFirst.insert(chunkFirst.end(), {0, 0, 0, 1, 't', 'E', 'X', 't', 'x', 0, 0, 0, 0});
  chunkFirst.insert(chunkFirst.end(), png.begin() + 8, png.end());
  // The closing IEND chunk takes 12 bytes, so cutting 30 reaches into the data before it while the
  // header stays whole.
  const std::vector<uint8_t> cutData(png.begin(), png.end() - 30);
  struct Case {
    std::string name;
    std::vector<uint8_t> file;
    bool listFails;  // the header itself is unusable, so pages list fails too
    std::string message;
  };
  // Without a value for size or offset the builder's own figures stand, so each case breaks one
  // thing. The PNG is page 2 here, after a sound bitmap page.
  auto withEntry = [&](const std::vector<uint8_t>& bytes, std::optional<uint32_t> size,
                       std::optional<uint32_t> offset) {
    icon::Entry entry = pngEntry(32);
    entry.imageSize = size;
    entry.imageOffset = offset;
    return icon::FileBuilder().add(bitmapPage(16, 4)).addRaw(bytes, entry).build();
  };
  // Where the PNG really starts: after the header, two entries and page 1's image.
  const uint32_t pngOffset = 6 + 2 * 16 + static_cast<uint32_t>(icon::imageBytes(bitmapPage(16, 4)).size());
  // One byte too many is the smallest overrun, as the PNG is last in the file. With 0xFFFFFFF0 the
  // end would wrap to a small number in 32 bits and look valid.
  const Case cases[] = {
      {"size past the end", withEntry(png, static_cast<uint32_t>(png.size()) + 1, std::nullopt), true,
       "runs past the end of the file"},
      {"huge size", withEntry(png, 0xFFFFFFF0u, std::nullopt), true, "runs past the end of the file"},
      {"header cut", withEntry(cutHeader, std::nullopt, std::nullopt), true, "ends within its header"},
      {"bad colour type", withEntry(badColour, std::nullopt, std::nullopt), true, "colour type 5"},
      {"a chunk before IHDR", withEntry(chunkFirst, std::nullopt, std::nullopt), true, "header chunk (IHDR)"},
      {"data cut", withEntry(cutData, std::nullopt, std::nullopt), false, "damaged"},
      {"huge header", withEntry(huge.data(), std::nullopt, std::nullopt), false, "above the limit"},
      {"offset past the end", withEntry(png, std::nullopt, pngOffset + 0x10000), true, "FLT_E_READ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.write("bad.ico", c.file);
    const ToolRun list = runTool(dir, {"pages", "list", file});
    EXPECT_EQ(list.status, c.listFails ? 1 : 0) << list.out << list.err;
    if (c.listFails) {
      EXPECT_TRUE(contains(list.out, c.message)) << list.out;
    }
    // A damaged page 2 doesn't keep page 1 from being listed, even when the exit status is 1.
    EXPECT_TRUE(contains(list.out, "page 1: 16 x 16, 4 bits per pixel")) << list.out;
    // One output would copy the PNG and the other decode it. Both must refuse, so even a plain
    // copy isn't written from cut data.
    for (const char* out : {"page.png", "page.bmp"}) {
      const ToolRun run = runTool(dir, {"convert", "--page", "2", file, dir.file(out)});
      EXPECT_EQ(run.status, 1) << out << ": " << run.err;
      EXPECT_TRUE(contains(run.err, c.message)) << run.err;
      // No partial output may remain; the directory is shared by all cases, so a leftover would
      // also fail the next ones.
      EXPECT_FALSE(std::filesystem::exists(dir.file(out)));
    }
  }
}

}  // namespace
