// dibtool convert and pages as a user runs them: round trips from a PNG to
// every format and back, the depths chosen by default, the pages edits as
// icoutils lists them, and failures that leave every file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "standin/host.h"
#include "standin/png_io.h"
#include "support/run_tool.h"
#include "support/scratch_file.h"

namespace {

// A plain, case-sensitive substring search: the expected texts below are fragments of a longer
// output, and neither their position nor their order is checked.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Channels are held as r, g, b, a, while the 32-bit bitmap rows are laid out blue, green, red,
// alpha; readPicture does the swap.
struct Colour {
  uint8_t r, g, b, a;
  bool operator==(const Colour&) const = default;
};

// A PNG of `width` x `height` whose pixels take `colours` distinct colours;
// with `transparency` every seventh pixel is transparent (in one of those colours).
std::string writeSourcePng(const ScratchDir& dir, const std::string& name, int32_t width, int32_t height,
                           int32_t colours, bool transparency) {
  standin::OwnedBitmap bitmap;
  // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in functions
  // that return void.
  EXPECT_EQ(bitmap.make(width, height, 32), 1);
  // Set before the rows are filled, so that y in the loop below is the picture's row counted from
  // the top.
  bitmap.descriptor.rowOrder = ROW_ORDER_TOP_FIRST;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.row(y);
    for (int32_t x = 0; x < width; ++x) {
      // The index repeats only once it reaches `colours`. At 23 x 9 the largest sum is 22 * 7 + 8
      // * 3 = 178, so 200 or 100000 never wraps there, while with 16 the pixel at (3, 1) gets 24 %
      // 16 = 8.
      const int32_t index = (x * 7 + y * 3) % colours;
      row[4 * x + 0] = static_cast<uint8_t>(index * 37);
      // Adding y tells apart pixels of equal index on different rows, which gives pictures with a
      // large `colours` more distinct colours than they have indexes.
      row[4 * x + 1] = static_cast<uint8_t>(index * 11 + y);
      row[4 * x + 2] = static_cast<uint8_t>(255 - index * 5);
      // For pictures meant to fit a palette the colour must depend on the index alone. With 2
      // colours, index 0 falls on (0, 0) and (1, 1); with y left in the green they would be two
      // colours, and the picture would exceed its limit.
      if (colours <= 256) row[4 * x + 1] = static_cast<uint8_t>(index * 11);
      // Pixels are counted through the whole picture, not per row: 0, 7, 14 and so on become
      // transparent, starting with the top left one. Their colour bytes stay as set, so
      // transparency adds no new palette colour.
      row[4 * x + 3] = transparency && (x + y * width) % 7 == 0 ? 0 : 255;
    }
  }
  const std::string path = dir.file(name);
  EXPECT_EQ(standin::writePng(path, bitmap.descriptor), standin::PNG_OK);
  return path;
}

// Returns the pixels row by row from y = 0, so the pixel at (x, y) is element y * width + x and
// two pictures can be compared by position. A file that can't be read gives an empty vector and
// leaves `width` untouched.
std::vector<Colour> readPicture(const std::string& path, int32_t* width = nullptr) {
  standin::OwnedBitmap bitmap;
  std::vector<Colour> pixels;
  if (standin::readPng(path, bitmap.descriptor) != standin::PNG_OK) return pixels;
  if (width != nullptr) *width = bitmap.descriptor.width;
  for (int32_t y = 0; y < bitmap.descriptor.height; ++y) {
    // Goes through storageRowOf instead of using y directly, since the row order is whatever the
    // reader left in the descriptor.
    const uint8_t* row = bitmap.row(standin::storageRowOf(bitmap.descriptor, y));
    for (int32_t x = 0; x < bitmap.descriptor.width; ++x) {
      pixels.push_back({row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]});
    }
  }
  return pixels;
}

// One conversion to try. `format` and `bits` are passed to the tool as they stand and also form
// the test's name, so each pair may appear only once in the list below.
struct RoundTrip {
  const char* format;
  int32_t bits;
  const char* extension;
  bool mask;  // icon or cursor: transparency survives as the mask
};

class PngRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(PngRoundTrip, KeepsEveryPixelTheDepthHolds) {
  const RoundTrip& c = GetParam();
  ScratchDir dir;
  // A palette depth can only return the picture unchanged if the palette holds all its colours: 1
  // bit gets 2, 4 bits get 16 and 8 bits get 200. Deeper formats get a limit the index never
  // reaches.
  const int32_t colours = c.bits <= 8 ? (c.bits == 8 ? 200 : 1 << c.bits) : 100000;
  // The width of 23 exercises row padding, as DIB rows end on a multiple of 4 bytes: 1 bit takes 3
  // bytes padded to 4, 24 bits take 69 padded to 72, and at 4 bits the last byte is half used.
  const std::string source = writeSourcePng(dir, "source.png", 23, 9, colours, c.mask);
  const std::string saved = dir.file(std::string("saved") + c.extension);
  // The format is always named here because several formats share the extension .bmp.
  const ToolRun there =
      runTool(dir, {"convert", "--format", c.format, "--bits", std::to_string(c.bits), source, saved});
  ASSERT_EQ(there.status, 0) << there.err;
  const std::string back = dir.file("back.png");
  // The way back names neither format nor depth: the tool has to recognise the saved file itself
  // and take PNG from the target's name.
  const ToolRun again = runTool(dir, {"convert", saved, back});
  ASSERT_EQ(again.status, 0) << again.err;
  const std::vector<Colour> original = readPicture(source);
  const std::vector<Colour> returned = readPicture(back);
  ASSERT_EQ(returned.size(), original.size());
  // Differences are counted and checked once at the end, so a broken format gives one failure
  // instead of up to 207. A pixel wrong in both alpha and colour counts twice, which doesn't
  // matter when only 0 passes.
  int mismatches = 0;
  for (size_t i = 0; i < original.size(); ++i) {
    const Colour& want = original[i];
    const Colour& got = returned[i];
    // Under the mask only the transparency has to survive; the colour of a transparent pixel may
    // change.
    if (c.mask && want.a == 0) {
      mismatches += got.a == 0 ? 0 : 1;
      continue;
    }
    if (got.a != 255) ++mismatches;
    // 16 bits hold five of each channel's eight.
    const int shift = c.bits == 16 ? 3 : 0;
    // Dropping the low three bits compares what 16 bits can hold: 32 to 39 all become 4 and count
    // as equal. For the other depths the shift is 0 and the comparison is exact.
    if ((got.r >> shift) != (want.r >> shift) || (got.g >> shift) != (want.g >> shift) ||
        (got.b >> shift) != (want.b >> shift)) {
      ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_FALSE(std::filesystem::exists(saved + ".dibtool-partial"));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PngRoundTrip,
    testing::Values(RoundTrip{"bmp", 1, ".bmp", false}, RoundTrip{"bmp", 4, ".bmp", false},
                    RoundTrip{"bmp", 8, ".bmp", false}, RoundTrip{"bmp", 16, ".bmp", false},
                    RoundTrip{"bmp", 24, ".bmp", false}, RoundTrip{"bmp", 32, ".bmp", false},
                    RoundTrip{"bmp-rle", 4, ".bmp", false}, RoundTrip{"bmp-rle", 8, ".bmp", false},
                    RoundTrip{"os2", 1, ".bmp", false}, RoundTrip{"os2", 4, ".bmp", false},
                    RoundTrip{"os2", 8, ".bmp", false}, RoundTrip{"os2", 24, ".bmp", false},
                    RoundTrip{"os2v2", 1, ".bmp", false}, RoundTrip{"os2v2", 4, ".bmp", false},
                    RoundTrip{"os2v2", 8, ".bmp", false}, RoundTrip{"os2v2", 24, ".bmp", false},
                    RoundTrip{"ico", 1, ".ico", true}, RoundTrip{"ico", 4, ".ico", true},
                    RoundTrip{"ico", 8, ".ico", true}, RoundTrip{"ico", 24, ".ico", true},
                    RoundTrip{"cur", 1, ".cur", true}, RoundTrip{"cur", 4, ".cur", true},
                    RoundTrip{"cur", 8, ".cur", true}, RoundTrip{"cur", 24, ".cur", true}),
    [](const testing::TestParamInfo<RoundTrip>& info) {
      std::string name = info.param.format;
      // GoogleTest allows only letters, digits and underscores in these names, so bmp-rle at 8
      // bits becomes bmprle8.
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name + std::to_string(info.param.bits);
    });

// The depth written when --bits is not given, as fltInfo then reports it.
TEST(ConvertTool, DefaultFormatAndDepth) {
  ScratchDir dir;
  const std::string opaque = writeSourcePng(dir, "opaque.png", 8, 8, 100000, false);
  const std::string clear = writeSourcePng(dir, "clear.png", 8, 8, 100000, true);
  struct Case {
    std::vector<std::string> options;
    // Either the full path of a source PNG or the bare name of a file that an earlier case wrote.
    std::string in;
    std::string out;
    std::string expected;  // in dibtool info --json
  };
  // The order matters: h.ico and i.bmp are made from g.bmp, and k.ico from j.bmp. The opaque
  // source has only 64 pixels, yet 24 bits are expected, so the default doesn't follow the number
  // of colours. A transparent source needs 32 bits as a bitmap but 24 as an icon, which has its
  // mask. The last case asks for run-length at 1 bit and gets format 6, the same as a plain
  // bitmap.
  const Case cases[] = {
      {{}, opaque, "a.bmp", "\"format\": 6, \"width\": 8, \"height\": 8, \"bitsPerPixel\": 24"},
      {{}, clear, "b.bmp", "\"format\": 6, \"width\": 8, \"height\": 8, \"bitsPerPixel\": 32"},
      {{}, clear, "c.ico", "\"format\": 91, \"width\": 8, \"height\": 8, \"bitsPerPixel\": 24"},
      {{}, opaque, "d.cur", "\"format\": 92, \"width\": 8, \"height\": 8, \"bitsPerPixel\": 24"},
      {{"--format", "bmp-rle"},
       opaque,
       "e.dat",
       "\"format\": 84, \"width\": 8, \"height\": 8, \"bitsPerPixel\": 8"},
      {{"--format", "os2"},
       opaque,
       "f.bmp",
       "\"format\": 14, \"width\": 8, \"height\": 8, \"bitsPerPixel\": 24"},
      {{"--bits", "4"}, opaque, "g.bmp", "\"bitsPerPixel\": 4"},
      // From a 4-bit file: the icon keeps 4 bits, run-length takes 4, a 16-bit bitmap becomes a 24-bit icon.
      {{}, "g.bmp", "h.ico", "\"format\": 91, \"width\": 8, \"height\": 8, \"bitsPerPixel\": 4"},
      {{"--format", "bmp-rle"},
       "g.bmp",
       "i.bmp",
       "\"format\": 84, \"width\": 8, \"height\": 8, \"bitsPerPixel\": 4"},
      {{"--bits", "16"}, opaque, "j.bmp", "\"bitsPerPixel\": 16"},
      {{}, "j.bmp", "k.ico", "\"bitsPerPixel\": 24"},
      {{"--bits", "1", "--format", "bmp-rle"},
       opaque,
       "l.bmp",
       "\"format\": 6, \"width\": 8, \"height\": 8, \"bitsPerPixel\": 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> arguments = {"convert"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // A slash marks a full path; a bare name is looked up among the outputs in the scratch
    // directory.
    const std::string in = c.in.find('/') == std::string::npos ? dir.file(c.in) : c.in;
    arguments.push_back(in);
    arguments.push_back(dir.file(c.out));
    const ToolRun run = runTool(dir, arguments);
    // Ends the whole test, since later cases may read this output.
    ASSERT_EQ(run.status, 0) << run.err;
    const ToolRun info = runTool(dir, {"info", "--json", dir.file(c.out)});
    EXPECT_TRUE(contains(info.out, c.expected)) << info.out;
  }
}

TEST(ConvertTool, FailuresLeaveOutAsItWas) {
  ScratchDir dir;
  const std::string source = writeSourcePng(dir, "source.png", 8, 8, 100000, false);
  // 300 pixels is wider than the 256 an icon entry can describe, while the 2 rows and 4 colours
  // give no other reason to refuse it.
  const std::string wide = writeSourcePng(dir, "wide.png", 300, 2, 4, false);
  struct Case {
    std::vector<std::string> arguments;
    // In this table 1 goes with an error code of the filter, and 2 with what the tool itself turns
    // down: its arguments or a source that isn't there.
    int status;
    std::string message;
  };
  const std::string out = dir.file("out.bmp");
  const std::string icon = dir.file("out.ico");
  // The junk file is written while this table is built, so it exists before the first case runs.
  // It has the BMP signature but ends inside the 14-byte file header; any filter code is accepted
  // for it.
  const Case cases[] = {
      {{"convert", "--format", "os2", "--bits", "16", source, out}, 1, "-27 FLT_E_BITS"},
      {{"convert", "--bits", "2", source, out}, 1, "-27 FLT_E_BITS"},
      {{"convert", wide, icon}, 1, "-11 FLT_E_ICON_SIZE"},
      {{"convert", source, dir.file("out.xyz")}, 2, "give --format"},
      {{"convert", "--format", "tiff", source, out}, 2, "no format 'tiff'"},
      {{"convert", "--bits", "8", source, dir.file("out.png")}, 2, "--bits does not apply"},
      {{"convert", dir.file("absent.png"), out}, 2, "absent.png"},
      {{"convert", dir.write("junk.bmp", {'B', 'M', 1, 2}), out}, 1, "FLT_E_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Both targets are written afresh for each case, so damage done by one case can't hide or
    // cause a failure in the next.
    dir.write("out.bmp", {'k', 'e', 'e', 'p'});
    dir.write("out.ico", {'k', 'e', 'e', 'p'});
    const ToolRun run = runTool(dir, c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    // Both files are compared although a case names at most one of them as its target.
    EXPECT_EQ(readWholeFile(out), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(readWholeFile(icon), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    // Scans the whole directory rather than one name, because the targets differ from case to
    // case.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_FALSE(contains(entry.path().string(), ".dibtool-partial")) << entry.path();
    }
  }
}

#if defined(_WIN32)
bool haveIcotool() { return false; }  // a Linux program, out of reach under Wine
#else
// The shell's command -v exits with 0 only if it finds the program, so the icotool comparison is
// left out where it isn't installed.
bool haveIcotool() { return std::system("command -v icotool >/dev/null 2>&1") == 0; }
#endif

// icotool -l lists the entries in the order of their image data; compare as a set.
std::multiset<std::string> icotoolEntries(const ScratchDir& dir, const std::string& path) {
  const std::string listing = dir.file("icotool.txt");
  // std::system returns only a status, so the listing goes through a file. The redirection empties
  // that file first: if icotool fails, the result is an empty set and not the previous step's
  // entries.
  std::system(("icotool -l " + shellQuoted(path) + " >" + shellQuoted(listing) + " 2>/dev/null").c_str());
  const std::vector<uint8_t> bytes = readWholeFile(listing);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  // A multiset, so that two images with the same properties still count as two.
  std::multiset<std::string> entries;
  for (std::string line; std::getline(lines, line);) {
    const size_t index = line.find(" --index=");
    const size_t width = line.find(" --width=");
    if (index == std::string::npos || width == std::string::npos) continue;
    // Cuts out the index, which depends on the listing order: "--icon --index=2 --width=16 ..."
    // becomes "--icon --width=16 ...", the form that entry() builds.
    entries.insert(line.substr(0, index) + line.substr(width));
  }
  return entries;
}

// Builds the line expected for a square image. `palette` is the number of palette entries: 2 at 1
// bit, 16 at 4 bits and 0 at 24 bits.
std::string entry(int32_t width, int32_t bits, int32_t palette) {
  return "--icon --width=" + std::to_string(width) + " --height=" + std::to_string(width) +
         " --bit-depth=" + std::to_string(bits) + " --palette-size=" + std::to_string(palette);
}

TEST(PagesTool, InsertAppendReplaceDelete) {
  ScratchDir dir;
  const std::string red = writeSourcePng(dir, "red.png", 16, 16, 3, false);
  const std::string blue = writeSourcePng(dir, "blue.png", 32, 32, 100000, false);
  const std::string grey = writeSourcePng(dir, "grey.png", 48, 48, 2, true);
  const std::string file = dir.file("pages.ico");
  ASSERT_EQ(runTool(dir, {"convert", "--bits", "4", red, file}).status, 0);
  struct Step {
    std::vector<std::string> arguments;
    std::vector<std::string> listed;  // dibtool pages list, page by page
    std::multiset<std::string> icotool;
  };
  // Each step edits the file the previous one left, with pages counted from 1. The single 16 x 16
  // page moves to 2 when blue is inserted at 1, grey is added as 3, the replacement puts a 1-bit
  // grey in place of page 2, and deleting page 1 moves the others down by one.
  const Step steps[] = {
      {{"pages", "insert", file, "1", blue},
       {"page 1: 32 x 32, 24", "page 2: 16 x 16, 4"},
       {entry(32, 24, 0), entry(16, 4, 16)}},
      {{"pages", "append", file, grey},
       {"page 1: 32 x 32, 24", "page 2: 16 x 16, 4", "page 3: 48 x 48, 24"},
       {entry(32, 24, 0), entry(16, 4, 16), entry(48, 24, 0)}},
      {{"pages", "replace", "--bits", "1", file, "2", grey},
       {"page 1: 32 x 32, 24", "page 2: 48 x 48, 1", "page 3: 48 x 48, 24"},
       {entry(32, 24, 0), entry(48, 1, 2), entry(48, 24, 0)}},
      {{"pages", "delete", file, "1"},
       {"page 1: 48 x 48, 1", "page 2: 48 x 48, 24"},
       {entry(48, 1, 2), entry(48, 24, 0)}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.arguments[1]);
    const ToolRun run = runTool(dir, step.arguments);
    // A failed step ends the test, as the lists expected after it assume its edit was made.
    ASSERT_EQ(run.status, 0) << run.err;
    const ToolRun list = runTool(dir, {"pages", "list", file});
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(contains(list.out, std::to_string(step.listed.size()) + " images")) << list.out;
    for (const std::string& page : step.listed) EXPECT_TRUE(contains(list.out, page)) << list.out;
    // Where icotool is present, a second, independent reader has to find the same images in the
    // file.
    if (haveIcotool()) {
      EXPECT_EQ(icotoolEntries(dir, file), step.icotool);
    }
  }
}

TEST(PagesTool, RefusalsNameTheCodeAndChangeNothing) {
  ScratchDir dir;
  const std::string red = writeSourcePng(dir, "red.png", 16, 16, 3, false);
  const std::string one = dir.file("one.cur");
  ASSERT_EQ(runTool(dir, {"convert", red, one}).status, 0);
  const std::string bitmap = dir.file("plain.bmp");
  ASSERT_EQ(runTool(dir, {"convert", red, bitmap}).status, 0);
  // Taken once, before any case: since each case must change nothing, the same bytes hold for the
  // whole table.
  const std::vector<uint8_t> oneBefore = readWholeFile(one);
  const std::vector<uint8_t> bitmapBefore = readWholeFile(bitmap);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  // The cursor has one page, so 0, 7 and -5 are out of range, while 1 is in range but refused as
  // the last page left. The "--" ends the options, so that -5 is read as a page number. An empty
  // source exists and fails in the filter with status 1; an absent one gives status 2.
  const Case cases[] = {
      {{"pages", "delete", one, "7"}, 1, "-310 FLT_E_PAGE_RANGE"},
      {{"pages", "delete", one, "1"}, 1, "-311 FLT_E_ONLY_PAGE"},
      {{"pages", "delete", one, "0"}, 1, "-310 FLT_E_PAGE_RANGE"},
      {{"pages", "insert", "--", one, "-5", red}, 1, "-310 FLT_E_PAGE_RANGE"},
      {{"pages", "replace", one, "1", dir.file("absent.png")}, 2, "absent.png"},
      {{"pages", "insert", bitmap, "1", red}, 1, "-9 FLT_E_FORMAT"},
      {{"pages", "delete", bitmap, "1"}, 1, "-9 FLT_E_FORMAT"},
      {{"pages", "append", one, dir.write("empty.png", {})}, 1, "-7 FLT_E_READ"},
      {{"pages", "delete", dir.file("absent.ico"), "1"}, 2, "absent.ico"},
      {{"pages", "frobnicate", one}, 2, "no action"},
      {{"pages", "delete", one, "x"}, 2, "whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ToolRun run = runTool(dir, c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    EXPECT_EQ(readWholeFile(one), oneBefore);
    EXPECT_EQ(readWholeFile(bitmap), bitmapBefore);
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_FALSE(contains(file.path().string(), ".dibtool-partial")) << file.path();
    }
  }
  // Listing a plain bitmap succeeds, although the edits above refuse that format.
  const ToolRun list = runTool(dir, {"pages", "list", bitmap});
  EXPECT_EQ(list.status, 0);
  EXPECT_TRUE(contains(list.out, "single image")) << list.out;
}

// ---- A disk that fills up ----------------------------------------------------------

// A tmpfs of 2 MiB of the test's own, where the machine lets a test mount one
// (as root): files are put on it, then it is filled up to a few bytes.
class SmallDisk {
 public:
  explicit SmallDisk(const ScratchDir& dir) : root_(dir.file("disk")) {
    // The directory must exist before it can serve as the mount point.
    std::filesystem::create_directories(root_);
    const std::string mount = "mount -t tmpfs -o size=2m,mode=0755 dibtool-full " + shellQuoted(root_);
    mounted_ = std::system((mount + " >/dev/null 2>&1").c_str()) == 0;
  }
  // Unmounts only what the constructor mounted. The ScratchDir that holds the mount point has to
  // outlive this object.
  ~SmallDisk() {
    if (mounted_) std::system(("umount " + shellQuoted(root_) + " >/dev/null 2>&1").c_str());
  }
  // A copy would unmount the same directory a second time.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  std::string file(const std::string& name) const { return root_ + "/" + name; }
  // Fills the disk until no more than `free` bytes are left (tmpfs counts whole 4 KiB pages).
  void leave(uint64_t free) const {
    const std::string filler = file("filler");
    // The old filler goes first, so that the space it held counts as available in the next line.
    std::filesystem::remove(filler);
    const uint64_t available = std::filesystem::space(root_).available;
    // Both numbers are unsigned, so subtracting more than is available would wrap to a huge size;
    // the filler is then left empty. With 2,097,152 bytes available and `free` at 10,000, the
    // filler of 2,087,152 bytes takes 510 pages and leaves 8,192 bytes.
    const uint64_t fill = available > free ? available - free : 0;
    // The temporary stream closes at the end of the statement, so the space is taken before the
    // tool starts.
    std::ofstream(filler, std::ios::binary) << std::string(static_cast<size_t>(fill), 'F');
  }
  std::vector<std::string> partialFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      if (contains(entry.path().string(), ".dibtool-partial")) found.push_back(entry.path().string());
    }
    return found;
  }

 private:
  std::string root_;
  bool mounted_ = false;
};

TEST(FullDisk, EveryCommandThatWritesFailsAndLeavesItsTargetAsItWas) {
  ScratchDir dir;
  // Declared after `dir`, and so destroyed before it: the disk is unmounted while its directory
  // still exists.
  SmallDisk disk(dir);
  if (!disk.mounted())
    GTEST_SKIP() << "no tmpfs could be mounted here (not root?): the full-disk cases need one";
  // The sources lie in the scratch directory, not on the small disk, so they take none of its
  // room.
  const std::string small = writeSourcePng(dir, "small.png", 40, 40, 200, true);
  // At 24 bits this picture needs 480,000 bytes, far beyond the 65,536 left in the case that fails
  // during the save. The 40 x 40 one needs 4,800, just over the 4,096 left in two others.
  const std::string large = writeSourcePng(dir, "large.png", 400, 400, 100000, false);
  const std::string image = writeSourcePng(dir, "image.png", 64, 64, 100000, false);
  const std::string keep = "keep";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // {} in a target's place: the target on the disk
    uint64_t free;                       // bytes left on the disk
    int status;
    const char* message;
  };
  // A new file under 64 KiB is stored when the save ends it (its write of 0 bytes), a larger
  // one while the filter writes: either way the filter sees the failure. An edit's file is
  // stored at its close, after the filter answered 1: the kernel's record tells the tool.
  const std::string target = disk.file("target.ico");
  const Case cases[] = {
      {"bmp_stored_at_its_end", {"convert", "--format", "bmp", small, target}, 0, 1, "-5 FLT_E_WRITE"},
      {"rle8_stored_at_its_end",
       {"convert", "--format", "bmp-rle", "--bits", "8", small, target},
       0,
       1,
       "-5 FLT_E_WRITE"},
      {"rle4_stored_at_its_end",
       {"convert", "--format", "bmp-rle", "--bits", "4", small, target},
       0,
       1,
       "-5 FLT_E_WRITE"},
      {"os2_stored_at_its_end", {"convert", "--format", "os2", small, target}, 4096, 1, "-5 FLT_E_WRITE"},
      {"os2v2_stored_at_its_end", {"convert", "--format", "os2v2", small, target}, 0, 1, "-5 FLT_E_WRITE"},
      {"ico_stored_at_its_end", {"convert", "--format", "ico", small, target}, 0, 1, "-5 FLT_E_WRITE"},
      {"cur_stored_at_its_end", {"convert", "--format", "cur", small, target}, 4096, 1, "-5 FLT_E_WRITE"},
      {"bmp_short_while_saving", {"convert", "--format", "bmp", large, target}, 65536, 1, "-5 FLT_E_WRITE"},
      {"png", {"convert", "--format", "png", large, target}, 0, 2, "can't write"},
      {"pages_insert", {"pages", "insert", target, "1", image}, 8192, 1, "No space left"},
      {"pages_append", {"pages", "append", target, image}, 8192, 1, "No space left"},
      {"pages_replace", {"pages", "replace", target, "1", image}, 8192, 1, "No space left"},
      {"pages_delete_without_room_for_its_copy", {"pages", "delete", target, "1"}, 0, 2, "disk/target.ico: "},
      {"pages_create_through_the_filter", {"pages", "create", target, image, small}, 0, 1, "page 1 ("},
      {"pages_create_png", {"pages", "create", "--store", "png", target, image}, 0, 2, "page 1 ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preparing the target needs room that the previous case's filler still occupies.
    std::filesystem::remove(disk.file("filler"));
    // pages create writes a new file as a conversion does, so it is prepared like one.
    const bool pages = c.arguments[0] == "pages" && c.arguments[1] != "create";
    // The pages edits work on an icon of two images of 48 x 48 (about 7 KiB each); the
    // conversions and pages create over a file of their own.
    std::vector<uint8_t> before = {'k', 'e', 'e', 'p'};
    if (pages) {
      ASSERT_EQ(runTool(dir, {"convert", "--format", "ico", "--bits", "24", image, target}).status, 0);
      ASSERT_EQ(runTool(dir, {"pages", "append", target, small}).status, 0);
      before = readWholeFile(target);
    } else {
      std::ofstream(target, std::ios::binary) << keep;
    }
    // An edit first copies its target, so the copy's size is added to what is left. The 8,192
    // bytes beyond it are too few for the 12,288 bytes of pixels in a 64 x 64 image at 24 bits.
    // With 0 beyond it, rounding to whole pages leaves less than the copy needs, unless its size
    // is an exact multiple of 4,096.
    disk.leave(c.free + (pages ? before.size() : 0));
    const ToolRun run = runTool(dir, c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    EXPECT_EQ(readWholeFile(target), before) << "the target changed";
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(disk.partialFiles().empty()) << disk.partialFiles().front();
  }
}

}  // namespace
