// dibtool with file names in several scripts and with spaces, and in a folder
// deeper than the classic Windows path limit: every command takes them,
// writes them back as the same UTF-8 bytes, and makes its files under exactly
// those names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standin/file_names.h"
#include "support/run_tool.h"
#include "support/scratch_file.h"
#include "testkit/bmp_builder.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct NameCase {
  const char* label;
  const char* stem;  // UTF-8
  int depth;         // folders of 60 characters the files sit in
};

const NameCase NAME_CASES[] = {
    {"LatinWithSpace", "Bild ärger", 0},
    {"SeveralScripts", "画像 файл ελ", 0},
    {"SpacesAround", " é ü ", 0},
    // Paths of more than 300 characters: past MAX_PATH (260) on Windows.
    {"LongPath", "Bild lang", 5},
};

class ToolFileNames : public testing::TestWithParam<NameCase> {
 protected:
  ToolFileNames() {
    for (int level = 0; level < GetParam().depth; ++level) {
      folder_ /= std::string(30, static_cast<char>('a' + level)) + " " + std::string(29, 'z');
    }
    std::filesystem::create_directories(standin::systemPathFromUtf8(standin::utf8FromPath(folder_)));
  }
  // The full name, in UTF-8, of `stem + suffix` in the case's folder.
  std::string nameOf(const std::string& suffix) const {
    return standin::utf8FromPath(folder_ / standin::pathFromUtf8(std::string(GetParam().stem) + suffix));
  }
  bool exists(const std::string& name) const {
    return std::filesystem::exists(standin::systemPathFromUtf8(name));
  }
  void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(standin::systemPathFromUtf8(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ScratchDir dir_;
  std::filesystem::path folder_ = dir_.path();
};

// A 5 x 3 bitmap of 8 bits whose pixels take six grey levels.
std::vector<uint8_t> greyBitmap() {
  bmp::FileBuilder file;
  file.image(5, 3, 8);
  file.palette(bmp::greyPalette(8));
  std::vector<uint8_t> pixels;
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 8; ++x) pixels.push_back(static_cast<uint8_t>(x < 5 ? (x + y) * 40 : 0));
  }
  return file.pixels(pixels).build();
}

TEST_P(ToolFileNames, EveryCommandTakesTheName) {
  const std::string bitmap = nameOf(".bmp");
  const std::string picture = nameOf(" Bild.png");
  const std::string back = nameOf(" zurück.bmp");
  const std::string icon = nameOf(" значок.ico");
  const std::string cursor = nameOf(" 光标.cur");
  writeFile(bitmap, greyBitmap());
  if (GetParam().depth > 0) {
    ASSERT_GT(cursor.size(), 300u);
  }

  struct Step {
    std::vector<std::string> arguments;
    std::string inOut;  // a part of the standard output, "" for none
    std::string made;   // a file the step makes, "" for none
  };
  const Step steps[] = {
      {{"info", bitmap}, bitmap + "\n  format       6 Windows bitmap", ""},
      // JSON holds the name's own UTF-8, escaped only where JSON must (the Windows backslashes).
      {{"info", "--json", bitmap}, "{\"file\": \"" + jsonText(bitmap) + "\", \"result\": 1", ""},
      {{"info", "--json", bitmap}, "\"width\": 5", ""},
      {{"dump", bitmap}, "\"width\": 5", ""},
      {{"dump", "--buffer", "7", bitmap}, "\"rowIndex\": 2", ""},
      {{"convert", bitmap, picture}, "", picture},
      {{"convert", picture, back}, "", back},
      {{"info", back}, back + "\n", ""},
      {{"convert", "--bits", "8", picture, icon}, "", icon},
      {{"pages", "list", icon}, icon + ": icon file, 1 image", ""},
      {{"pages", "append", icon, bitmap}, "", ""},
      {{"pages", "insert", icon, "1", picture}, "", ""},
      {{"pages", "replace", "--bits", "4", icon, "2", back}, "", ""},
      {{"pages", "delete", icon, "3"}, "", ""},
      {{"pages", "list", icon}, icon + ": icon file, 2 images", ""},
      {{"pages", "list", "--json", icon}, "{\"file\": \"" + jsonText(icon) + "\", \"page\": 2", ""},
      {{"convert", "--page", "2", "--format", "cur", icon, cursor}, "", cursor},
      {{"info", "--page", "1", cursor}, cursor + "\n", ""},
  };
  for (const Step& step : steps) {
    std::string command;
    for (const std::string& argument : step.arguments) command += argument + " ";
    SCOPED_TRACE(command);
    const ToolRun run = runTool(dir_, step.arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (!step.inOut.empty()) {
      EXPECT_TRUE(contains(run.out, step.inOut)) << run.out;
    }
    if (!step.made.empty()) {
      EXPECT_TRUE(exists(step.made));
    }
  }
  // Only the files asked for, under their names; no staging file is left behind.
  std::vector<std::string> left;
  for (const std::filesystem::path& entry : folderEntries(folder_)) {
    const std::string name = standin::utf8FromPath(entry);
    if (name != standin::utf8FromPath(dir_.path() / "tool.out") &&
        name != standin::utf8FromPath(dir_.path() / "tool.err")) {
      left.push_back(name);
    }
  }
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {bitmap, picture, back, icon, cursor};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

TEST_P(ToolFileNames, MissingFilesAreNamedInTheMessage) {
  const std::string missing = nameOf(" fehlt.bmp");
  const std::string out = nameOf(" nie.png");
  const std::vector<std::vector<std::string>> commands = {
      {"info", missing},
      {"dump", missing},
      {"convert", missing, out},
      {"pages", "list", missing},
      {"pages", "delete", missing, "1"},
  };
  for (const std::vector<std::string>& arguments : commands) {
    SCOPED_TRACE(arguments[0]);
    const ToolRun run = runTool(dir_, arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, missing)) << run.err;
    EXPECT_FALSE(exists(missing));
    EXPECT_FALSE(exists(out));
  }
}

#if !defined(_WIN32)
// A POSIX name need not be UTF-8: JSON gets each bad byte as U+FFFD, and the
// exact name in hex beside it.
TEST(ToolFileNamesJson, NameThatIsNotUtf8KeepsItsBytesInHex) {
  const ScratchDir dir;
  const std::string folder = dir.path().string() + "/";
  const std::string stem = "bad\xff\xc3(\xe2\x82";  // a stray byte, a cut sequence, a cut sequence
  const std::string hexStem = "626164ffc328e282";
  const std::string bitmap = dir.write(stem + ".bmp", greyBitmap());
  const ToolRun info = runTool(dir, {"info", "--json", bitmap});
  EXPECT_EQ(info.status, 0) << info.err;
  std::string hexFolder;
  for (const char c : folder) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    hexFolder += DIGITS[static_cast<unsigned char>(c) >> 4];
    hexFolder += DIGITS[static_cast<unsigned char>(c) & 0x0F];
  }
  const std::string shown = folder + "bad\uFFFD\uFFFD(\uFFFD\uFFFD.bmp";
  const std::string shownUtf8 = folder + "bad\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD.bmp";
  EXPECT_TRUE(contains(info.out, "{\"file\": \"" + shownUtf8 + "\", \"fileBytes\": \"" + hexFolder + hexStem +
                                     "2e626d70\", \"result\": 1,"))
      << info.out << " (the name shown as " << shown << ")";

  const std::string icon = dir.path().string() + "/" + stem + ".ico";
  ASSERT_EQ(runTool(dir, {"convert", bitmap, icon}).status, 0);
  const ToolRun list = runTool(dir, {"pages", "list", "--json", icon});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_TRUE(contains(list.out, "\"fileBytes\": \"" + hexFolder + hexStem + "2e69636f\", \"page\": 1"))
      << list.out;
}
#endif

INSTANTIATE_TEST_SUITE_P(Names, ToolFileNames, testing::ValuesIn(NAME_CASES),
                         [](const testing::TestParamInfo<NameCase>& info) { return info.param.label; });

}  // namespace
