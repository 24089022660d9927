// The public bitmap suite: every good file loads to its reference picture,
// and every bad or related file gives an image or a result code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interface/dibflt.h"
#include "standin/host.h"
#include "standin/png_io.h"
#include "support/load_fixture.h"
#include "testkit/placed_load.h"

namespace {

namespace fs = std::filesystem;

fs::path corpusDir() { return fs::path(DIBFLT_CORPUS_DIR) / "bmpsuite"; }

std::vector<fs::path> filesOf(const std::string& folder) {
  std::vector<fs::path> files;
  const fs::path dir = corpusDir() / folder;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

constexpr uint64_t PIXEL_LIMIT = uint64_t{1} << 24;

bool isKnownCode(int32_t code) {
  return resultCodeName(code) != nullptr || code == standin::HOST_E_PLACE_ROW;
}

// A load into a 32-bit target with the kernel's row placement.
struct PlacedLoad {
  standin::OwnedBitmap target;
  ImageFileInfo info{};
  FileOptions options{};
  int32_t infoResult = 0;
  int32_t result = 0;

  PlacedLoad(const std::string& path, int32_t readBufferSize = standin::DEFAULT_READ_BUFFER_SIZE) {
    infoResult = testkit::describeFile(path, options, info);
    if (infoResult != FLT_OK) return;
    const int64_t pixels = int64_t{info.width} * info.height;
    if (info.width <= 0 || info.height <= 0 || static_cast<uint64_t>(pixels) > PIXEL_LIMIT) return;
    if (target.make(info.width, info.height, 32) != FLT_OK) return;
    standin::LoadPlacement placement;
    LoadRequest request =
        testkit::placedLoadRequest(path, target.get(), placement, info, options, readBufferSize);
    result = fltLoad(&request);
  }
  bool loaded() const { return infoResult == FLT_OK && result == FLT_OK; }
  const uint8_t* pictureRow(int32_t y) const {
    return standin::bitmapRow(target.descriptor, standin::storageRowOf(target.descriptor, y));
  }
};

// The reference picture of each good file, and how closely it must match.
// Sixteen-bit pixels are widened from 5 bits a channel with the same rounding
// as the references; a 5-6-5 file loses the lowest green bit to the 5-5-5
// layout rows are delivered in, up to 4 levels of green.
struct GoodFile {
  const char* file;
  const char* reference;  // nullptr: the refusal below is the expected answer
  int32_t tolerance;      // levels of red and blue
  int32_t greenTolerance;
  int32_t refusal;
};

const GoodFile GOOD_FILES[] = {
    {"pal1.bmp", "pal1.png", 0, 0, 0},
    {"pal1bg.bmp", "pal1bg.png", 0, 0, 0},
    {"pal1wb.bmp", "pal1.png", 0, 0, 0},
    {"pal4.bmp", "pal4.png", 0, 0, 0},
    {"pal4gs.bmp", "pal4gs.png", 0, 0, 0},
    {"pal4rle.bmp", "pal4.png", 0, 0, 0},
    {"pal8-0.bmp", "pal8.png", 0, 0, 0},
    {"pal8.bmp", "pal8.png", 0, 0, 0},
    {"pal8gs.bmp", "pal8gs.png", 0, 0, 0},
    {"pal8nonsquare.bmp", "pal8nonsquare-e.png", 0, 0, 0},
    {"pal8os2.bmp", "pal8.png", 0, 0, 0},
    {"pal8rle.bmp", "pal8.png", 0, 0, 0},
    {"pal8topdown.bmp", "pal8.png", 0, 0, 0},
    {"pal8v4.bmp", "pal8.png", 0, 0, 0},
    {"pal8v5.bmp", "pal8.png", 0, 0, 0},
    {"pal8w124.bmp", "pal8w124.png", 0, 0, 0},
    {"pal8w125.bmp", "pal8w125.png", 0, 0, 0},
    {"pal8w126.bmp", "pal8w126.png", 0, 0, 0},
    {"rgb16-565.bmp", "rgb16-565.png", 0, 4, 0},
    {"rgb16-565pal.bmp", "rgb16-565.png", 0, 4, 0},
    {"rgb16.bmp", "rgb16.png", 0, 0, 0},
    {"rgb16bfdef.bmp", "rgb16.png", 0, 0, 0},
    {"rgb24.bmp", "rgb24.png", 0, 0, 0},
    {"rgb24pal.bmp", "rgb24.png", 0, 0, 0},
    {"rgb32.bmp", "rgb24.png", 0, 0, 0},
    {"rgb32bfdef.bmp", "rgb24.png", 0, 0, 0},
    // Colour masks other than the accepted sets are refused.
    {"rgb32bf.bmp", nullptr, 0, 0, FLT_E_FORMAT},
};

class GoodCorpus : public testing::TestWithParam<GoodFile> {};

TEST_P(GoodCorpus, LoadsToItsReferencePicture) {
  const GoodFile& good = GetParam();
  const fs::path file = corpusDir() / "g" / good.file;
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus at " << corpusDir();
  if (!standin::pngAvailable()) GTEST_SKIP() << "no PNG support in this build";
  for (int32_t bufferSize : {standin::DEFAULT_READ_BUFFER_SIZE, 7}) {
    SCOPED_TRACE(bufferSize);
    PlacedLoad placed(file.string(), bufferSize);
    ASSERT_EQ(placed.infoResult, FLT_OK);
    if (good.reference == nullptr) {
      EXPECT_EQ(placed.result, good.refusal);
      continue;
    }
    ASSERT_EQ(placed.result, FLT_OK);
    standin::OwnedBitmap reference;
    std::string error;
    ASSERT_EQ(standin::readPng((corpusDir() / "ref" / good.reference).string(), reference.descriptor, &error),
              standin::PNG_OK)
        << error;
    ASSERT_EQ(placed.target.descriptor.width, reference.descriptor.width);
    ASSERT_EQ(placed.target.descriptor.height, reference.descriptor.height);
    int32_t worst[3] = {0, 0, 0};
    for (int32_t y = 0; y < reference.descriptor.height; ++y) {
      const uint8_t* got = placed.pictureRow(y);
      const uint8_t* want =
          standin::bitmapRow(reference.descriptor, standin::storageRowOf(reference.descriptor, y));
      ASSERT_NE(got, nullptr);
      ASSERT_NE(want, nullptr);
      for (int32_t x = 0; x < reference.descriptor.width; ++x) {
        for (int32_t c = 0; c < 3; ++c) {
          const size_t at = static_cast<size_t>(x) * 4 + static_cast<size_t>(c);
          worst[c] = std::max(worst[c], std::abs(int32_t{got[at]} - int32_t{want[at]}));
        }
        EXPECT_EQ(got[static_cast<size_t>(x) * 4 + 3], 255) << "opaque at " << x << "," << y;
      }
    }
    EXPECT_LE(worst[0], good.tolerance) << "blue";
    EXPECT_LE(worst[1], good.greenTolerance) << "green";
    EXPECT_LE(worst[2], good.tolerance) << "red";
  }
}

INSTANTIATE_TEST_SUITE_P(Bmpsuite, GoodCorpus, testing::ValuesIn(GOOD_FILES),
                         [](const testing::TestParamInfo<GoodFile>& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Every good file of the folder has its line in the table above.
TEST(LoadCorpus, EveryGoodFileHasAReference) {
  const std::vector<fs::path> files = filesOf("g");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpusDir();
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    const bool listed = std::any_of(std::begin(GOOD_FILES), std::end(GOOD_FILES),
                                    [&](const GoodFile& good) { return name == good.file; });
    EXPECT_TRUE(listed) << name;
  }
}

// Counts rows and keeps nothing, so that any stride is fine.
int32_t DIB_CALL countRow(ImageFileInfo*, BitmapDescriptor*, uint8_t*, int32_t, int32_t, int32_t,
                          uint32_t callbackData) {
  ++*reinterpret_cast<int32_t*>(static_cast<uintptr_t>(callbackData));
  return FLT_OK;
}

// What a load of each bad or related file answers, by the rules of the
// loader; the rows the test counts follow from it.
struct BadFile {
  const char* file;
  int32_t result;
  const char* why;
};

const BadFile BAD_FILES[] = {
    {"badbitcount.bmp", FLT_E_FORMAT, "a bit count of 30000"},
    {"badbitssize.bmp", FLT_OK, "the header's image size is not read"},
    {"baddens1.bmp", FLT_OK, "a resolution that wraps"},
    {"baddens2.bmp", FLT_OK, "a resolution that wraps"},
    {"badfilesize.bmp", FLT_OK, "the file header's size is not read"},
    {"badheadersize.bmp", FLT_OK, "an extended header of 66 bytes"},
    {"badpalettesize.bmp", FLT_OK, "colours used above 2^bits reads the whole table"},
    {"badplanes.bmp", FLT_OK, "planes are not read"},
    {"badrle.bmp", FLT_OK, "run-length codes cut at the row's end"},
    {"badrle4.bmp", FLT_OK, "run-length codes cut at the row's end"},
    {"badrle4bis.bmp", FLT_OK, "run-length codes cut at the row's end"},
    {"badrle4ter.bmp", FLT_OK, "run-length codes cut at the row's end"},
    {"badrlebis.bmp", FLT_OK, "run-length codes cut at the row's end"},
    {"badrleter.bmp", FLT_OK, "run-length codes cut at the row's end"},
    {"badwidth.bmp", FLT_E_MEMORY, "a negative width: no row buffer to be had"},
    {"pal8badindex.bmp", FLT_OK, "indexes past the table are black"},
    {"reallybig.bmp", FLT_E_READ, "rows of 9 million bytes, and the file ends in the first"},
    {"rgb16-880.bmp", FLT_E_FORMAT, "colour masks 0xFF00, 0xFF and 0: not an accepted set"},
    {"rletopdown.bmp", FLT_OK, "a top-down run-length file"},
    {"shortfile.bmp", FLT_E_READ, "the file ends inside an earlier row"},
    {"ba-bm.bmp", FLT_OK, "a bitmap array"},
};

// Bad and related files: with every read buffer size and wanted depth, a code
// or an image, nothing left behind, never a read outside a buffer (the
// sanitizer build runs this too). A load that succeeds delivers one row for
// each row of the picture as described; one that fails delivers fewer; and
// neither the read buffer nor the wanted depth changes the result or the rows.
TEST(LoadCorpus, BadAndRelatedFilesGiveAnImageOrACode) {
  std::vector<fs::path> files = filesOf("b");
  const std::vector<fs::path> related = filesOf("x");
  files.insert(files.end(), related.begin(), related.end());
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpusDir();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string path = file.string();
    // The first load's result and row count, which every other load of the file must give.
    std::optional<std::pair<int32_t, int32_t>> first;
    for (int32_t bufferSize : {1, 3, 4096}) {
      {
        PlacedLoad placed(path, bufferSize);
        EXPECT_TRUE(isKnownCode(placed.result)) << placed.result;
      }
      ImageFileInfo info{};
      FileOptions options{};
      const int32_t described = testkit::describeFile(path, options, info);
      for (int32_t bits : {1, 8, 24, 32}) {
        SCOPED_TRACE("read buffer " + std::to_string(bufferSize) + ", wanted depth " + std::to_string(bits));
        int32_t rows = 0;
        BitmapDescriptor bitmap{};
        bitmap.width = info.width;
        bitmap.height = info.height;
        bitmap.bitsPerPixel = bits;
        LoadRequest request = testkit::loadRequestFor(
            path, &bitmap, countRow, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&rows)), info, options,
            bufferSize);
        const int32_t result = fltLoad(&request);
        EXPECT_TRUE(isKnownCode(result) || result == 0) << result;
        if (result == FLT_OK) {
          EXPECT_EQ(described, FLT_OK) << "a file that loads is one that describes";
          EXPECT_EQ(rows, info.height);
        } else if (described == FLT_OK) {
          EXPECT_LT(rows, info.height) << "rows delivered before the failure";
        } else {
          EXPECT_EQ(rows, 0) << "a file that does not describe fails on its headers";
        }
        if (!first) {
          first = std::make_pair(result, rows);
          const std::string name = file.filename().string();
          const auto tabled = std::find_if(std::begin(BAD_FILES), std::end(BAD_FILES),
                                           [&](const BadFile& bad) { return name == bad.file; });
          if (tabled == std::end(BAD_FILES)) {
            ADD_FAILURE() << name << " has no line in the table of bad and related files";
          } else {
            EXPECT_EQ(result, tabled->result) << tabled->why;
          }
        }
        EXPECT_EQ(std::make_pair(result, rows), *first) << "result and row count";
      }
      EXPECT_EQ(standin::liveCounts(), standin::LiveCounts{});
    }
  }
}

}  // namespace
