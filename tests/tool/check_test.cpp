// dibtool check: every page of every file decoded, each damaged one reported
// with its reason, folders taken as their picture files, the same report on
// one worker and many, JSON per file, nothing written, and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/run_tool.h"
#include "support/scratch_file.h"
#include "testkit/bmp_builder.h"
#include "testkit/icon_builder.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<uint8_t> bitmapFile(int32_t width, int32_t height, uint16_t bits) {
  bmp::FileBuilder file;
  file.image(width, height, bits);
  if (bits <= 8) file.palette(bmp::greyPalette(bits));
  file.blankPixels();
  return file.build();
}

// Two pages of `bits`, the second cut short inside its mask rows when `cutSecond`.
std::vector<uint8_t> iconFile(uint16_t bits, bool cutSecond) {
  icon::Image image;
  image.width = 16;
  image.height = 16;
  image.bitCount = bits;
  std::vector<uint8_t> bytes = icon::FileBuilder().add(image).add(image).build();
  if (cutSecond) bytes.resize(bytes.size() - 10);
  return bytes;
}

std::set<std::string> namesUnder(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(entry.path().string());
  return names;
}

TEST(CheckTool, EveryDamagedPageIsReportedAndNothingIsWritten) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "in" / "sub");
  const std::string good = dir.write("in/good.bmp", bitmapFile(9, 7, 24));
  std::vector<uint8_t> cut = bitmapFile(9, 7, 8);
  cut.resize(cut.size() - 20);
  dir.write("in/short.bmp", cut);
  const std::string icon = dir.write("in/sub/icon.ico", iconFile(4, false));
  dir.write("in/sub/cut.ico", iconFile(8, true));
  dir.write("in/notes.txt", {'n', 'o'});
  const std::set<std::string> before = namesUnder(dir.path() / "in");

  // Files found in a folder are named by the folder's path and theirs (on Windows with backslashes).
  const ToolRun run = runTool(dir, {"check", "-j", "1", "--recursive", dir.file("in")});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(contains(run.out, "good.bmp: ok, 1 page\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "icon.ico: ok, 2 pages\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "short.bmp: damaged, 1 of 1 page\n  image: fltLoad answered -7 FLT_E_READ"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "cut.ico: damaged, 1 of 2 pages\n  page 2: fltLoad answered -7 FLT_E_READ"))
      << run.out;
  EXPECT_LT(run.out.find("good.bmp"), run.out.find("short.bmp"));
  EXPECT_LT(run.out.find("short.bmp"), run.out.find("cut.ico"));
  EXPECT_FALSE(contains(run.out, "notes.txt")) << run.out;
  EXPECT_EQ(namesUnder(dir.path() / "in"), before) << "check wrote something";

  // Many workers: the same report, in the same order.
  const ToolRun many = runTool(dir, {"check", "-j", "4", "--recursive", dir.file("in")});
  EXPECT_EQ(many.status, 1);
  EXPECT_EQ(many.out, run.out);

  // Without --recursive a folder stands for its own files only; good files alone exit 0.
  const ToolRun flat = runTool(dir, {"check", dir.file("in/sub"), good});
  EXPECT_EQ(flat.status, 1) << flat.out;
  EXPECT_FALSE(contains(flat.out, "short.bmp")) << flat.out;
  EXPECT_EQ(runTool(dir, {"check", good, icon}).status, 0);
}

TEST(CheckTool, JsonGivesOneObjectPerFileAndAFileThatWontOpenExitsTwo) {
  ScratchDir dir;
  const std::string good = dir.write("good.bmp", bitmapFile(4, 4, 1));
  const std::string cutIcon = dir.write("cut.ico", iconFile(4, true));
  const std::string missing = dir.file("missing.bmp");
  const ToolRun run = runTool(dir, {"check", "--json", good, missing, cutIcon});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(contains(
      run.out, "{\"file\": \"" + jsonText(good) + "\", \"pages\": 1, \"damaged\": [], \"ok\": true}\n"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "{\"file\": \"" + jsonText(missing) + "\", \"error\": \"no such file\"}\n"))
      << run.out;
  EXPECT_TRUE(contains(
      run.out, "{\"file\": \"" + jsonText(cutIcon) +
                   "\", \"pages\": 2, \"damaged\": [{\"page\": 2, \"message\": \"fltLoad answered -7"))
      << run.out;
  EXPECT_TRUE(contains(run.err, "dibtool check: " + missing + ": no such file")) << run.err;

  for (const std::vector<std::string>& usage : std::vector<std::vector<std::string>>{
           {"check"}, {"check", "-j", "0", good}, {"check", "--to", good}}) {
    SCOPED_TRACE(testing::PrintToString(usage));
    const ToolRun refused = runTool(dir, usage);
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(contains(refused.err, "dibtool check")) << refused.err;
  }
}

}  // namespace
