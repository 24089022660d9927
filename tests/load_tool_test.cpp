// dibtool dump and convert as a user runs them: what the filter delivered,
// the pixel limit, and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/run_tool.h"
#include "support/scratch_file.h"

namespace {

// A 4 x 2 8-bit file, rows 01.. (bottom) and 02.. (top), two palette entries.
std::vector<uint8_t> smallFile() {
  bmp::FileBuilder file;
  file.header().width = 4;
  file.header().height = 2;
  file.header().bitCount = 8;
  file.header().colorsUsed = 2;
  // 2835 pixels per metre times 0.0254 is 72.009, which the dump reports as a yResolution of 72.
  file.header().yPixelsPerMetre = 2835;
  // Four 8-bit pixels fill a 4-byte row exactly, so the rows need no padding bytes.
  file.palette({0x000000, 0xFF8000}).pixels({1, 1, 1, 1, 2, 2, 2, 2});
  return file.build();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LoadTool, DumpShowsWhatTheFilterDelivered) {
  ScratchDir dir;
  const std::string path = dir.write("small.bmp", smallFile());
  const ToolRun run = runTool(dir, {"dump", path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "\"result\": 1,")) << run.out;
  // The file declares two colors, yet the filter reports and delivers a full palette of 256, with
  // black following the two given entries.
  EXPECT_TRUE(contains(run.out, "\"colorCount\": 256, \"rowOrder\": 4, \"colorOrder\": 0")) << run.out;
  EXPECT_TRUE(contains(run.out, "\"yResolution\": 72")) << run.out;
  EXPECT_TRUE(contains(run.out, "\"palette\": {\"count\": 256, \"calls\": 1, \"entries\": [\"000000\",\"ff8000\",\"000000\""))
      << run.out;
  // Flags are printed in decimal: 39 is 0x27, the first stored plain row, and 43 is 0x2B, the last
  // delivered one.
  EXPECT_TRUE(contains(run.out, "\"rows\": [{\"rowIndex\": 0, \"rowFlags\": 39, \"rowCount\": 1, \"bytes\": \"01010101\"},"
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
    // The band starts at stored row 2 - 0 - 1 = 1. Its index restarts at 0, and its flags lack
    // 0x04 because stored row 0 was skipped.
    EXPECT_TRUE(contains(run.out, "\"rows\": [{\"rowIndex\": 0, \"rowFlags\": 43, \"rowCount\": 1, \"bytes\": \"02020202\"}]"))
        << run.out;
  }
  {
    // A failed load still prints its JSON with the result code on standard output; the code's name
    // goes to the error output and the exit status is 1.
    const ToolRun run = runTool(dir, {"dump", "--buffer", "0", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, "\"result\": -1,")) << run.out;
    EXPECT_TRUE(contains(run.err, "FLT_E_MEMORY")) << run.err;
  }
  {
    const ToolRun run = runTool(dir, {"dump", "--bits", "2", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, "\"result\": -27,")) << run.out;
  }
  {
    // With 3-byte fills the pad byte after 10 20 30 is the second byte of the third fill. It must
    // be skipped for 00 01 to be read as the end of the bitmap.
    const std::string raw = dir.write("raw.rle", {0x03, 0x07, 0x00, 0x03, 0x10, 0x20, 0x30, 0x00, 0x00, 0x01});
    const ToolRun run = runTool(dir, {"dump", "--buffer", "3", "--raw", "8,1,8,rle8", raw});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "\"bytes\": \"0707071020300000\"")) << run.out;
  }
  {
    // Offset 2 skips the first word. The 5-6-5 words 0xFFFF and 0xF800 then become 0x7FFF and
    // 0x7C00, printed low byte first.
    const std::string raw = dir.write("raw16.bin", {0x00, 0x00, 0xff, 0xff, 0x00, 0xf8, 0x00, 0x00});
    const ToolRun run = runTool(dir, {"dump", "--raw", "2,1,16,159,offset=2,masks=565", raw});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "\"bytes\": \"ff7f007c\"")) << run.out;
  }
  {
    // The path names an existing file, so the failure comes from the format argument. Bad
    // arguments exit with 2, failed loads with 1.
    const ToolRun run = runTool(dir, {"dump", "--raw", "2,1,16,160", path});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "FORMAT")) << run.err;
  }
}

TEST(LoadTool, ImagesAboveThePixelLimitAreRefusedBeforeAnyBitmap) {
  ScratchDir dir;
  const std::string path = dir.write("small.bmp", smallFile());
  // The limit is one below the 8 pixels of the file, and both commands must stop before writing
  // any output.
  const std::vector<std::vector<std::string>> commands = {
      {"dump", "--max-pixels", "7", path}, {"convert", "--max-pixels", "7", path, dir.file("out.png")}};
  for (const auto& arguments : commands) {
    SCOPED_TRACE(arguments[0]);
    const ToolRun run = runTool(dir, arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "4 x 2 = 8 pixels, above the limit of 7")) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
  }
  // 70000 x 70000 is 4,900,000,000 pixels, more than 32 bits can count. The default limit applies
  // here, and the header alone is enough to trigger the refusal, so no pixels are supplied.
  bmp::FileBuilder huge;
  huge.header().width = 70000;
  huge.header().height = 70000;
  huge.header().bitCount = 1;
  const std::string hugePath = dir.write("huge.bmp", huge.build());
  const ToolRun run = runTool(dir, {"dump", hugePath});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "above the limit of 268435456")) << run.err;
}

}  // namespace
