// fltInfo on every file of the bmpsuite corpus (good, bad and related
// files), against one table of expected results worked out from each file's
// bytes; Pillow serves as an independent oracle for the sizes it can read.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "interface/dibflt.h"
#include "support/info_harness.h"

namespace {

// One row per corpus file. The rows are filled by position, so a field added or moved here shifts
// the meaning of the whole table. The path serves twice: as a key matched against the folder
// listing and Pillow's output, and as the tail of the file name to open. The other fields are
// compared one by one with what fltInfo returns.
struct CorpusExpectation {
  const char* path;  // relative to bmpsuite/
  int32_t result;
  int32_t format;
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  // Each row is padded to four bytes, then multiplied by the height: 127 pixels at 24 bits are 381
  // bytes, padded to 384, and 384 x 64 = 24576. A width of -127 at 1 bit gives a row of -12, hence
  // -768.
  int32_t imageSize;
  bool runLength;
  // The top-down files hold 1 and the other files that succeed hold 4. The refused file keeps the
  // 0 it started with.
  int32_t rowOrder;
  int32_t colorOrder;
  // Dots per inch, rounded from pixels per metre. For 30000000 the product with 254 wraps to
  // -969934592 in 32 bits; adding 5000 and dividing by 10000 gives the tabled -96992.
  int32_t xResolution;
  int32_t yResolution;
};

// The record starts zero-filled, as dibtool fills it; fields a failing file
// does not reach stay 0. Notable rows: b/badwidth (width -127) and
// b/reallybig (3000000 x 2000000) show the 32-bit wrap of imageSize, and
// b/baddens1 and 2 (30000000 pixels per metre) the wrap of the resolution.
const CorpusExpectation CORPUS[] = {
    {"g/pal1.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 1, 1024, false, 4, 0, 72, 72},
    {"g/pal1bg.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 1, 1024, false, 4, 0, 72, 72},
    {"g/pal1wb.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 1, 1024, false, 4, 0, 72, 72},
    {"g/pal4.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 4, 4096, false, 4, 0, 72, 72},
    {"g/pal4gs.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 4, 4096, false, 4, 0, 72, 72},
    {"g/pal4rle.bmp", FLT_OK, FORMAT_WIN_BMP_RLE, 127, 64, 4, 4096, true, 4, 0, 72, 72},
    {"g/pal8-0.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 8, 8192, false, 4, 0, 0, 0},
    {"g/pal8.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 8, 8192, false, 4, 0, 72, 72},
    {"g/pal8gs.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 8, 8192, false, 4, 0, 72, 72},
    {"g/pal8nonsquare.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 32, 8, 4096, false, 4, 0, 72, 36},
    {"g/pal8os2.bmp", FLT_OK, FORMAT_OS2_V1, 127, 64, 8, 8192, false, 4, 0, 0, 0},
    {"g/pal8rle.bmp", FLT_OK, FORMAT_WIN_BMP_RLE, 127, 64, 8, 8192, true, 4, 0, 72, 72},
    {"g/pal8topdown.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 8, 8192, false, 1, 0, 72, 72},
    {"g/pal8v4.bmp", FLT_OK, FORMAT_OS2_V2, 127, 64, 8, 8192, false, 4, 0, 72, 72},
    {"g/pal8v5.bmp", FLT_OK, FORMAT_OS2_V2, 127, 64, 8, 8192, false, 4, 0, 72, 72},
    {"g/pal8w124.bmp", FLT_OK, FORMAT_WIN_BMP, 124, 61, 8, 7564, false, 4, 0, 72, 72},
    {"g/pal8w125.bmp", FLT_OK, FORMAT_WIN_BMP, 125, 62, 8, 7936, false, 4, 0, 72, 72},
    {"g/pal8w126.bmp", FLT_OK, FORMAT_WIN_BMP, 126, 63, 8, 8064, false, 4, 0, 72, 72},
    {"g/rgb16-565.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 16, 16384, false, 4, 1, 72, 72},
    {"g/rgb16-565pal.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 16, 16384, false, 4, 1, 72, 72},
    {"g/rgb16.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 16, 16384, false, 4, 1, 72, 72},
    {"g/rgb16bfdef.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 16, 16384, false, 4, 1, 72, 72},
    {"g/rgb24.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 24, 24576, false, 4, 1, 72, 72},
    {"g/rgb24pal.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 24, 24576, false, 4, 1, 72, 72},
    {"g/rgb32.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 32, 32512, false, 4, 1, 72, 72},
    {"g/rgb32bf.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 32, 32512, false, 4, 1, 72, 72},
    {"g/rgb32bfdef.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 32, 32512, false, 4, 1, 72, 72},
    {"b/badbitcount.bmp", FLT_E_FORMAT, FORMAT_WIN_BMP, 127, 64, 30000, 0, false, 0, 0, 72, 72},
    {"b/badbitssize.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 1, 1024, false, 4, 0, 72, 72},
    {"b/baddens1.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 1, 1024, false, 4, 0, -96992, 0},
    {"b/baddens2.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 1, 1024, false, 4, 0, 0, -96992},
    {"b/badfilesize.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 1, 1024, false, 4, 0, 72, 72},
    {"b/badheadersize.bmp", FLT_OK, FORMAT_OS2_V2, 127, 64, 1, 1024, false, 4, 0, 72, 72},
    {"b/badpalettesize.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 8, 8192, false, 4, 0, 72, 72},
    {"b/badplanes.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 1, 1024, false, 4, 0, 72, 72},
    {"b/badrle.bmp", FLT_OK, FORMAT_WIN_BMP_RLE, 127, 64, 8, 8192, true, 4, 0, 72, 72},
    {"b/badrle4.bmp", FLT_OK, FORMAT_WIN_BMP_RLE, 127, 64, 4, 4096, true, 4, 0, 72, 72},
    {"b/badrle4bis.bmp", FLT_OK, FORMAT_WIN_BMP_RLE, 127, 64, 4, 4096, true, 4, 0, 72, 72},
    {"b/badrle4ter.bmp", FLT_OK, FORMAT_WIN_BMP_RLE, 127, 64, 4, 4096, true, 4, 0, 72, 72},
    {"b/badrlebis.bmp", FLT_OK, FORMAT_WIN_BMP_RLE, 127, 64, 8, 8192, true, 4, 0, 72, 72},
    {"b/badrleter.bmp", FLT_OK, FORMAT_WIN_BMP_RLE, 127, 64, 8, 8192, true, 4, 0, 72, 72},
    {"b/badwidth.bmp", FLT_OK, FORMAT_WIN_BMP, -127, 64, 1, -768, false, 4, 0, 72, 72},
    {"b/pal8badindex.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 8, 8192, false, 4, 0, 72, 72},
    {"b/reallybig.bmp", FLT_OK, FORMAT_WIN_BMP, 3000000, 2000000, 24, -207937536, false, 4, 1, 72, 72},
    {"b/rgb16-880.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 16, 16384, false, 4, 1, 72, 72},
    {"b/rletopdown.bmp", FLT_OK, FORMAT_WIN_BMP_RLE, 127, 64, 8, 8192, true, 1, 0, 72, 72},
    {"b/shortfile.bmp", FLT_OK, FORMAT_WIN_BMP, 127, 64, 1, 1024, false, 4, 0, 72, 72},
    {"x/ba-bm.bmp", FLT_OK, FORMAT_OS2_V1, 127, 64, 8, 8192, false, 4, 0, 0, 0},
};

std::filesystem::path corpusRoot() { return std::filesystem::path(DIBFLT_CORPUS_DIR) / "bmpsuite"; }

// Checks both ways: the folders and the table must list the same files, then each tabled file must
// give its row.
TEST(Corpus, EveryFileDescribedAsTabled) {
  const std::filesystem::path root = corpusRoot();
  // This has to come before the listing, because directory_iterator throws on a folder that does
  // not exist.
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;

  std::set<std::string> onDisk;
  for (const char* folder : {"g", "b", "x"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      // There is no filter on the extension, so a stray regular file in one of the folders shows
      // up as a difference from the table.
      if (entry.is_regular_file())
        onDisk.insert(std::string(folder) + "/" + entry.path().filename().string());
    }
  }
  std::set<std::string> tabled;
  for (const CorpusExpectation& e : CORPUS) tabled.insert(e.path);
  // An EXPECT rather than an ASSERT, so the descriptions below are still checked when the lists
  // differ.
  EXPECT_EQ(onDisk, tabled) << "the table and the corpus folders list different files";

  for (const CorpusExpectation& e : CORPUS) {
    SCOPED_TRACE(e.path);
    const std::filesystem::path file = root / e.path;
    // A missing file has already been reported by the comparison of the two sets; skipping it here
    // avoids a row of follow-on failures.
    if (!std::filesystem::exists(file)) continue;
    const InfoOutcome outcome = describeFile(&fltInfo, file.string(), 0, 0);
    // The fields below are compared even when the call is refused: b/badbitcount.bmp returns
    // FLT_E_FORMAT but must still report its format, 127 x 64, the bit count 30000 and 72 dpi.
    EXPECT_EQ(outcome.result, e.result);
    EXPECT_EQ(outcome.info.format, e.format);
    EXPECT_EQ(outcome.info.width, e.width);
    EXPECT_EQ(outcome.info.height, e.height);
    EXPECT_EQ(outcome.info.bitsPerPixel, e.bitsPerPixel);
    EXPECT_EQ(outcome.info.imageSize, e.imageSize);
    // Without run-length coding the name must still be empty, which holds because the record was
    // zeroed and the filter leaves the name alone.
    EXPECT_STREQ(outcome.info.compressionName, e.runLength ? "Run Length" : "");
    EXPECT_EQ(outcome.info.rowOrder, e.rowOrder);
    EXPECT_EQ(outcome.info.colorOrder, e.colorOrder);
    EXPECT_EQ(outcome.info.xResolution, e.xResolution);
    EXPECT_EQ(outcome.info.yResolution, e.yResolution);
    // Plain bitmaps have no pages, so neither the record's page fields nor the caller's options
    // may change.
    EXPECT_EQ(outcome.info.page, 0);
    EXPECT_EQ(outcome.info.pageCount, 0);
    EXPECT_EQ(outcome.options.page, 0);
  }
}

#if !defined(_WIN32)
// Pillow is a Linux program: under Wine the oracle is out of reach.

// Sizes as Pillow reads them, for the files it opens: "path width height" per line.
std::map<std::string, std::pair<int32_t, int32_t>> pillowSizes(const std::filesystem::path& root, bool& ran) {
  // The script changes into the root before globbing so that it prints paths such as g/pal1.bmp,
  // the same form the table uses as its key. It stands in single quotes for the shell, so it may
  // use only double quotes inside, and the root must hold no single quote. A file Pillow cannot
  // open is left out of the output.
  const std::string command =
      "/usr/bin/python3 -c 'import sys, glob, os\n"
      "from PIL import Image\n"
      "os.chdir(sys.argv[1])\n"
      "for p in sorted(glob.glob(\"[gbx]/*.bmp\")):\n"
      "  try:\n"
      "    im = Image.open(p); print(p, im.size[0], im.size[1])\n"
      "  except Exception:\n"
      "    pass\n' '" +
      root.string() + "' 2>/dev/null";
  std::map<std::string, std::pair<int32_t, int32_t>> sizes;
  FILE* pipe = popen(command.c_str(), "r");
  ran = pipe != nullptr;
  if (pipe == nullptr) return sizes;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string path;
    int32_t width = 0, height = 0;
    // A line that does not parse as a path and two numbers is dropped.
    if (fields >> path >> width >> height) sizes[path] = {width, height};
  }
  // The exit status is known only after the output has been read to its end. A missing interpreter
  // or a failed import of PIL gives a non-zero status, which the caller turns into a skip.
  ran = pclose(pipe) == 0;
  return sizes;
}

TEST(Corpus, SizesAgreeWithPillow) {
  const std::filesystem::path root = corpusRoot();
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  bool ran = false;
  const auto sizes = pillowSizes(root, ran);
  if (!ran || sizes.empty()) GTEST_SKIP() << "Pillow is not available";
  int32_t compared = 0;
  for (const CorpusExpectation& e : CORPUS) {
    const auto found = sizes.find(e.path);
    // A file is compared only when both sides can read it: Pillow has to have listed it and the
    // table has to expect success.
    if (found == sizes.end() || e.result != FLT_OK) continue;
    SCOPED_TRACE(e.path);
    const InfoOutcome outcome = describeFile(&fltInfo, (root / e.path).string(), 0, 0);
    EXPECT_EQ(outcome.info.width, found->second.first);
    // Top-down files can be compared directly, since the record gives their height as positive and
    // keeps the direction in rowOrder.
    EXPECT_EQ(outcome.info.height, found->second.second);
    ++compared;
  }
  // Keeps the test from passing when almost nothing was compared. The g folder alone has 27 rows,
  // so a few refusals by Pillow are tolerated.
  EXPECT_GE(compared, 20) << "Pillow read fewer of the good files than expected";
}
#endif

}  // namespace
