// dibtool's saves as they meet the files already there: the mode and owner of
// a replaced file kept, symbolic links written through, staged files under
// names of their own (leftovers of earlier runs, even one killed midway, never
// tripped over), and paletted pictures that keep their palette and indexes.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "support/read_only_file.h"
#include "support/run_tool.h"
#include "support/scratch_file.h"
#include "testkit/bmp_builder.h"
#include "testkit/byte_builder.h"
#include "testkit/icon_builder.h"

namespace fs = std::filesystem;

namespace {

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t u16At(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

std::vector<uint8_t> smallBitmap() {
  bmp::FileBuilder file;
  file.image(3, 2, 24);
  return file.blankPixels().build();
}

// ---- read-only targets, both targets -----------------------------------------

using testfiles::isReadOnly;
using testfiles::setReadOnly;
#if defined(_WIN32)
std::wstring wideName(const std::string& name) { return wideFromUtf8(name); }
#endif

std::vector<uint8_t> smallIcon() {
  icon::Image image;
  image.width = 4;
  image.height = 4;
  image.bitCount = 4;
  image.palette = std::vector<uint32_t>(16, 0x336699);
  image.pixels = std::vector<uint8_t>(16, 0);
  return icon::FileBuilder().add(image).build();
}

// Every command that replaces or edits a file refuses a read-only one, and
// with --force replaces it with a file that is read-only too.
TEST(ReplacingFiles, AReadOnlyTargetIsRefusedUnlessForcedAndStaysReadOnly) {
  ScratchDir dir;
  const std::string source = dir.write("source.bmp", smallBitmap());
  struct Case {
    const char* name;
    const char* target;  // in the scratch folder
    std::vector<uint8_t> before;
    std::vector<std::string> arguments;  // "{}" for the target; --force is added for the second run
    bool refused;                        // without --force (a batch keeps any file that exists)
  };
  const Case cases[] = {
      {"convert", "locked.bmp", {1, 2, 3}, {"convert", source, "{}"}, true},
      {"convert_png", "locked.png", {1, 2, 3}, {"convert", source, "{}"}, true},
      {"pages_append", "locked.ico", smallIcon(), {"pages", "append", "{}", source}, true},
      {"pages_delete", "locked.ico", {}, {"pages", "delete", "{}", "1"}, true},
      {"batch", "out/source.bmp", {1, 2, 3}, {"convert", "--format", "bmp", "-o", "{out}", source}, false},
  };
  fs::create_directories(dir.path() / "out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir.file(c.target);
    if (!c.before.empty()) {
      setReadOnly(target, false);
      dir.write(c.target, c.before);
    }
    setReadOnly(target, true);
    const std::vector<uint8_t> old = readWholeFile(target);
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments)
      arguments.push_back(argument == "{}" ? target : argument == "{out}" ? dir.file("out") : argument);
    const ToolRun refused = runTool(dir, arguments);
    if (c.refused) {
      EXPECT_EQ(refused.status, 2);
      EXPECT_NE(
          refused.err.find(target + ": the file is read-only (--force replaces it, and keeps it read-only)"),
          std::string::npos)
          << refused.err;
    } else {
      EXPECT_EQ(refused.status, 0) << refused.err;
    }
    EXPECT_EQ(readWholeFile(target), old);
    arguments.push_back("--force");
    const ToolRun forced = runTool(dir, arguments);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(readWholeFile(target), old);
    EXPECT_TRUE(isReadOnly(target));
  }
  for (const Case& c : cases) setReadOnly(dir.file(c.target), false);
}

#if defined(_WIN32)
// A file another process holds open without sharing it, as an editor or a
// viewer does: "in use by another process", and the file stays as it was.
TEST(ReplacingFiles, AFileHeldOpenByAnotherProcessIsInUse) {
  ScratchDir dir;
  const std::string source = dir.write("source.bmp", smallBitmap());
  const std::string picture = dir.write("held.bmp", smallBitmap());
  const std::string icon = dir.write("held.ico", smallIcon());
  struct Case {
    const char* name;
    std::string held;
    DWORD sharing;  // what the other process lets others do meanwhile
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"convert_over_it", picture, FILE_SHARE_READ, {"convert", source, picture}},
      {"pages_append", icon, FILE_SHARE_READ, {"pages", "append", icon, source}},
      {"pages_delete_unreadable", icon, 0, {"pages", "delete", icon, "1"}},
      {"info_unreadable", picture, 0, {"info", picture}},
      {"convert_from_it", picture, 0, {"convert", picture, dir.file("new.bmp")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> old = readWholeFile(c.held);
    const HANDLE other =
        CreateFileW(wideName(c.held).c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const ToolRun run = runTool(dir, c.arguments);
    CloseHandle(other);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.held + ": in use by another process"), std::string::npos) << run.err;
    EXPECT_EQ(readWholeFile(c.held), old);
    EXPECT_FALSE(fs::exists(dir.path() / "new.bmp"));
  }
}
#endif

// POSIX modes, symbolic links and a run killed by a signal: these cases are
// the POSIX half of replacing a file (the Windows half keeps no mode to copy).
#if !defined(_WIN32)

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The names in a folder, but for the tool's captured output.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  names.erase("tool.out");
  names.erase("tool.err");
  return names;
}

TEST(ReplacingFiles, TheReplacedFileKeepsItsMode) {
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0755}}) {
    SCOPED_TRACE(mode);
    ScratchDir dir;
    const std::string source = dir.write("source.bmp", smallBitmap());
    const std::string out = dir.write("out.bmp", {1, 2, 3});
    ASSERT_EQ(chmod(out.c_str(), mode), 0);
    for (const char* target : {"out.bmp", "out.png"}) {
      const std::string path = dir.file(target);
      if (!fs::exists(path)) {
        dir.write(target, {1, 2, 3});
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
      }
      const ToolRun run = runTool(dir, {"convert", source, path});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(modeOf(path), mode) << target;
      EXPECT_NE(readWholeFile(path).size(), 3u) << target;
    }
  }
  // A new file gets the mode of any new file: 0666 less the umask.
  ScratchDir dir;
  const std::string source = dir.write("source.bmp", smallBitmap());
  const mode_t mask = umask(022);
  umask(mask);
  ASSERT_EQ(runTool(dir, {"convert", source, dir.file("new.bmp")}).status, 0);
  EXPECT_EQ(modeOf(dir.file("new.bmp")), 0666 & ~mask);
}

TEST(ReplacingFiles, SymbolicLinksAreWrittenThrough) {
  ScratchDir dir;
  const std::string source = dir.write("source.bmp", smallBitmap());
  fs::create_directories(dir.path() / "real");
  const std::string real = dir.write("real/picture.bmp", {9, 9, 9});
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  fs::create_symlink("real/picture.bmp", dir.path() / "link.bmp");
  fs::create_symlink("link.bmp", dir.path() / "link-to-link.bmp");
  fs::create_symlink("real/new.bmp", dir.path() / "dangling.bmp");

  for (const char* name : {"link.bmp", "link-to-link.bmp"}) {
    SCOPED_TRACE(name);
    fs::remove(real);
    dir.write("real/picture.bmp", {9, 9, 9});
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    const ToolRun run = runTool(dir, {"convert", "--bits", "8", source, dir.file(name)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir.path() / name)) << "the link was replaced by a file";
    EXPECT_EQ(fs::read_symlink(dir.path() / "link.bmp"), "real/picture.bmp");
    const std::vector<uint8_t> written = readWholeFile(real);
    ASSERT_GT(written.size(), 54u);
    EXPECT_EQ(written[28], 8) << "the file the link names holds the new picture";
    EXPECT_EQ(modeOf(real), 0600u);
  }
  const ToolRun dangling = runTool(dir, {"convert", source, dir.file("dangling.bmp")});
  ASSERT_EQ(dangling.status, 0) << dangling.err;
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.bmp"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "real" / "new.bmp"));
  // Nothing staged is left in either folder.
  EXPECT_EQ(namesIn(dir.path() / "real"), (std::set<std::string>{"picture.bmp", "new.bmp"}));
}

// Leftovers of earlier runs under the names they used: the fixed name of
// older versions (here a link to a file the run must not touch, and a
// folder), and unique names of a run that was killed.
TEST(ReplacingFiles, LeftoversOfEarlierRunsAreNeverUsed) {
  ScratchDir dir;
  const std::string source = dir.write("source.bmp", smallBitmap());
  const std::string victim = dir.write("victim", {7, 7, 7});
  for (const char* target : {"out.bmp", "out.png", "pages.ico"}) {
    SCOPED_TRACE(target);
    const std::string path = dir.file(target);
    fs::remove(dir.path() / (std::string(target) + ".dibtool-partial"));
    fs::create_symlink("victim", dir.path() / (std::string(target) + ".dibtool-partial"));
    dir.write(std::string(".") + target + ".1-0-0-0.dibtool-partial", {5});
    fs::create_directories(dir.path() / (std::string(".") + target + ".2-0-0-0.dibtool-partial"));
    const std::set<std::string> before = namesIn(dir.path());
    ToolRun run;
    if (std::string(target) == "pages.ico") {
      ASSERT_EQ(runTool(dir, {"convert", source, path}).status, 0);
      const std::set<std::string> withIcon = namesIn(dir.path());
      run = runTool(dir, {"pages", "append", path, source});
      EXPECT_EQ(namesIn(dir.path()), withIcon);
    } else {
      run = runTool(dir, {"convert", source, path});
      std::set<std::string> expected = before;
      expected.insert(target);
      EXPECT_EQ(namesIn(dir.path()), expected) << "a staged file was left behind";
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readWholeFile(victim), (std::vector<uint8_t>{7, 7, 7}));
  }
}

// A picture large enough that a conversion takes a while.
std::vector<uint8_t> largeBitmap() {
  bmp::FileBuilder file;
  file.image(1500, 1500, 24);
  file.blankPixels();
  std::vector<uint8_t> bytes = file.build();
  for (size_t i = 54; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 / 3);
  return bytes;
}

constexpr int FORK_FAILED = -1;

// Runs `dibtool convert SOURCE OUT`, sends it `signal` after `delayMs` and
// returns its wait status; FORK_FAILED when it could not be started.
int convertStoppedBy(int signal, int delayMs, const std::string& source, const std::string& out) {
  const pid_t child = fork();
  if (child < 0) return FORK_FAILED;
  if (child == 0) {
    execl(DIBTOOL_PATH, DIBTOOL_PATH, "convert", source.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  kill(child, signal);
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// A large source, an old target "out.bmp" of four bytes, and the bytes of a
// whole conversion of the source ("whole.bmp"; empty when that run failed).
struct StoppedRunFiles {
  std::string source;
  std::string out;
  std::vector<uint8_t> old = {1, 2, 3, 4};
  std::vector<uint8_t> whole;
};

StoppedRunFiles stoppedRunFiles(ScratchDir& dir) {
  StoppedRunFiles files;
  files.source = dir.write("large.bmp", largeBitmap());
  files.out = dir.write("out.bmp", files.old);
  if (runTool(dir, {"convert", files.source, dir.file("whole.bmp")}).status == 0)
    files.whole = readWholeFile(dir.file("whole.bmp"));
  return files;
}

// Killed at several moments of its run, a conversion leaves the target as it
// was (or, once it got that far, complete); a later run then succeeds.
TEST(ReplacingFiles, RunKilledMidwayLeavesTheTargetWhole) {
  ScratchDir dir;
  const StoppedRunFiles files = stoppedRunFiles(dir);
  ASSERT_FALSE(files.whole.empty());
  const std::string& source = files.source;
  const std::string& out = files.out;
  const std::vector<uint8_t>& old = files.old;
  const std::vector<uint8_t>& whole = files.whole;
  for (const int delayMs : {5, 20, 40, 80}) {
    SCOPED_TRACE(delayMs);
    ASSERT_NE(convertStoppedBy(SIGKILL, delayMs, source, out), FORK_FAILED);
    const std::vector<uint8_t> left = readWholeFile(out);
    EXPECT_TRUE(left == old || left == whole) << "a killed run left " << left.size() << " bytes";
    const ToolRun again = runTool(dir, {"convert", source, out});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readWholeFile(out), whole);
    fs::remove(out);
    dir.write("out.bmp", old);
  }
}

// Interrupted (Ctrl+C, SIGTERM) at several moments of a conversion that
// replaces a file, the tool leaves no staged file and the target whole.
TEST(ReplacingFiles, RunInterruptedMidwayLeavesNoStagedFile) {
  ScratchDir dir;
  const StoppedRunFiles files = stoppedRunFiles(dir);
  ASSERT_FALSE(files.whole.empty());
  const std::string& source = files.source;
  const std::string& out = files.out;
  const std::vector<uint8_t>& old = files.old;
  const std::vector<uint8_t>& whole = files.whole;
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const int delayMs : {10, 30, 60}) {
      SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(delayMs) + " ms");
      const int status = convertStoppedBy(signal, delayMs, source, out);
      ASSERT_NE(status, FORK_FAILED);
      // Ended by the signal, as without the handler; or done before it came.
      EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                  (WIFEXITED(status) && WEXITSTATUS(status) == 0))
          << status;
      const std::vector<uint8_t> left = readWholeFile(out);
      EXPECT_TRUE(left == old || left == whole) << "an interrupted run left " << left.size() << " bytes";
      EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"large.bmp", "out.bmp", "whole.bmp"}))
          << "a staged file was left behind";
      dir.write("out.bmp", old);
    }
  }
}

// What the tool syncs and moves: a file it replaces is synced before the move
// and its folder after it; a new file (one output, or a batch) is not synced.
TEST(ReplacingFiles, AReplacedFileIsSyncedBeforeTheMoveAndNewFilesAreNot) {
#if !defined(DIBFLT_SYNC_LOG_LIBRARY)
  GTEST_SKIP() << "no preloaded library beside the sanitizers";
#else
  ScratchDir dir;
  const std::string folder = dir.path().string();
  const std::string source = dir.write("source.bmp", smallBitmap());
  const std::string log = dir.file("sync.log");
  const std::string environment =
      "DIBFLT_SYNC_LOG=" + shellQuoted(log) + " LD_PRELOAD=" + shellQuoted(DIBFLT_SYNC_LOG_LIBRARY);
  dir.write("old.bmp", {1, 2, 3});
  dir.write("old.png", {1, 2, 3});
  ASSERT_EQ(runTool(dir, {"convert", source, dir.file("edit.ico")}).status, 0);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* replaced;  // the file replaced, or nullptr where only new files are written
  };
  const Case cases[] = {
      {"convert_over_a_file", {"convert", source, dir.file("old.bmp")}, "old.bmp"},
      {"png_over_a_file", {"convert", source, dir.file("old.png")}, "old.png"},
      {"pages_edit", {"pages", "append", dir.file("edit.ico"), source}, "edit.ico"},
      {"new_file", {"convert", source, dir.file("new.bmp")}, nullptr},
      {"new_png", {"convert", source, dir.file("new.png")}, nullptr},
      {"batch_of_new_files",
       {"convert", "--format", "bmp", "-o", dir.file("out"), source, dir.file("old.bmp")},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    const ToolRun run = runTool(dir, c.arguments, environment);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    {
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    if (c.replaced == nullptr) {
      for (const std::string& line : lines) EXPECT_NE(line.rfind("fsync", 0), 0u) << line;
      continue;
    }
    // fsync of the staged file, its move over the replaced one, fsync of the folder.
    const std::string replaced = folder + "/" + c.replaced;
    const std::string stagedStart = folder + "/." + c.replaced + ".";
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("fsync " + stagedStart, 0), 0u) << lines[0];
    const std::string staged = lines[0].substr(6);
    EXPECT_EQ(lines[1], "rename " + staged + " -> " + replaced);
    EXPECT_EQ(lines[2], "fsync " + folder);
  }
#endif
}

#endif  // !defined(_WIN32)

// ---- Paletted pictures keep their palette ----------------------------------

constexpr int32_t WIDTH = 9;
constexpr int32_t HEIGHT = 3;

// A palette in no order a conversion could make up, with a colour twice (entries 1 and 2).
std::vector<uint32_t> scrambledPalette(int32_t bits) {
  std::vector<uint32_t> colours;
  const int32_t count = 1 << bits;
  for (int32_t i = 0; i < count; ++i)
    colours.push_back((static_cast<uint32_t>(count - 1 - i) * 0x3B5D1Fu) & 0xFFFFFFu);
  if (count > 2) colours[2] = colours[1];
  return colours;
}

// Indexes whose order of first appearance is not the palette's: the last entry first.
uint8_t indexAt(int32_t x, int32_t y, int32_t bits) {
  const int32_t count = 1 << bits;
  return static_cast<uint8_t>((count - 1 + x * 5 + y * 3) % count);
}

std::vector<uint8_t> packedRows(int32_t bits) {
  const uint32_t stride = bmp::rowBytes(static_cast<uint32_t>(bits), WIDTH);
  std::vector<uint8_t> rows(stride * HEIGHT, 0);
  for (int32_t y = 0; y < HEIGHT; ++y) {
    for (int32_t x = 0; x < WIDTH; ++x) {
      const int32_t bit = x * bits;
      const int32_t shift = 8 - bits - bit % 8;
      rows[static_cast<size_t>(y) * stride + static_cast<size_t>(bit / 8)] |=
          static_cast<uint8_t>(indexAt(x, y, bits) << shift);
    }
  }
  return rows;
}

// Each pixel as a run of one, each row ended, then the end of the picture.
std::vector<uint8_t> rle8Rows() {
  std::vector<uint8_t> stream;
  for (int32_t y = 0; y < HEIGHT; ++y) {
    for (int32_t x = 0; x < WIDTH; ++x) stream.insert(stream.end(), {1, indexAt(x, y, 8)});
    stream.insert(stream.end(), {0, 0});
  }
  stream.insert(stream.end(), {0, 1});
  return stream;
}

enum class Kind { Windows, Os2, Rle8, Icon };

std::vector<uint8_t> palettedSource(Kind kind, int32_t bits) {
  if (kind == Kind::Icon) {
    icon::Image image;
    image.width = WIDTH;
    image.height = HEIGHT;
    image.bitCount = static_cast<uint16_t>(bits);
    image.palette = scrambledPalette(bits);
    image.pixels = packedRows(bits);
    return icon::FileBuilder().add(image).build();
  }
  bmp::FileBuilder file;
  file.header().size = kind == Kind::Os2 ? 12 : 40;
  file.image(WIDTH, HEIGHT, static_cast<uint16_t>(bits));
  file.header().compression = kind == Kind::Rle8 ? 1 : 0;
  file.palette(scrambledPalette(bits));
  return file.pixels(kind == Kind::Rle8 ? rle8Rows() : packedRows(bits)).build();
}

struct Paletted {
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint8_t> indexes;   // stored row after stored row
  int32_t bits = 0;
};

// The palette and indexes of a plain Windows or OS/2 1.x bitmap, or of an icon's first image.
Paletted readPaletted(const std::vector<uint8_t>& file) {
  Paletted read;
  size_t header = 14;
  size_t pixels = 0;
  if (file.size() > 22 && file[0] == 0 && file[2] <= 2) header = u32At(file, 18);
  const uint32_t headerSize = u32At(file, header);
  const bool core = headerSize == 12;
  const int32_t width =
      core ? static_cast<int32_t>(u16At(file, header + 4)) : static_cast<int32_t>(u32At(file, header + 4));
  read.bits = static_cast<int32_t>(u16At(file, header + (core ? 10 : 14)));
  const uint32_t used = core ? 0 : u32At(file, header + 32);
  const size_t entries = used != 0 ? used : size_t{1} << read.bits;
  const size_t entryBytes = core ? 3 : 4;
  const size_t table = header + headerSize;
  for (size_t i = 0; i < entries; ++i) {
    const size_t at = table + i * entryBytes;
    read.palette.push_back(file[at] | (file[at + 1] << 8) | (static_cast<uint32_t>(file[at + 2]) << 16));
  }
  pixels = header == 14 ? u32At(file, 10) : table + entries * entryBytes;
  const uint32_t stride = bmp::rowBytes(static_cast<uint32_t>(read.bits), static_cast<uint32_t>(width));
  for (int32_t y = 0; y < HEIGHT; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int32_t bit = x * read.bits;
      const uint8_t byte = file[pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(bit / 8)];
      read.indexes.push_back(
          static_cast<uint8_t>((byte >> (8 - read.bits - bit % 8)) & ((1 << read.bits) - 1)));
    }
  }
  return read;
}

struct PaletteCase {
  const char* name;
  Kind kind;
  int32_t sourceBits;
  const char* format;
  int32_t targetBits;
  const char* extension;
};

class PalettedConversion : public testing::TestWithParam<PaletteCase> {};

TEST_P(PalettedConversion, KeepsEveryEntryInItsPlaceAndEveryIndex) {
  const PaletteCase& c = GetParam();
  ScratchDir dir;
  const std::string source = dir.write("source.bin", palettedSource(c.kind, c.sourceBits));
  const std::string out = dir.file(std::string("out") + c.extension);
  const ToolRun run =
      runTool(dir, {"convert", "--format", c.format, "--bits", std::to_string(c.targetBits), source, out});
  ASSERT_EQ(run.status, 0) << run.err;
  const Paletted got = readPaletted(readWholeFile(out));
  ASSERT_EQ(got.bits, c.targetBits);
  std::vector<uint32_t> expectedPalette = scrambledPalette(c.sourceBits);
  // A wider palette gets black entries after the source's.
  expectedPalette.resize(size_t{1} << c.targetBits, 0);
  EXPECT_EQ(got.palette, expectedPalette);
  std::vector<uint8_t> expectedIndexes;
  for (int32_t y = 0; y < HEIGHT; ++y) {
    for (int32_t x = 0; x < WIDTH; ++x) expectedIndexes.push_back(indexAt(x, y, c.sourceBits));
  }
  EXPECT_EQ(got.indexes, expectedIndexes);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PalettedConversion,
    testing::Values(PaletteCase{"windows8_to_bmp8", Kind::Windows, 8, "bmp", 8, ".bmp"},
                    PaletteCase{"windows4_to_bmp4", Kind::Windows, 4, "bmp", 4, ".bmp"},
                    PaletteCase{"windows1_to_bmp1", Kind::Windows, 1, "bmp", 1, ".bmp"},
                    PaletteCase{"windows4_to_bmp8", Kind::Windows, 4, "bmp", 8, ".bmp"},
                    PaletteCase{"windows1_to_bmp4", Kind::Windows, 1, "bmp", 4, ".bmp"},
                    PaletteCase{"os2_8_to_bmp8", Kind::Os2, 8, "bmp", 8, ".bmp"},
                    PaletteCase{"windows8_to_os2", Kind::Windows, 8, "os2", 8, ".bmp"},
                    PaletteCase{"windows4_to_os2v2_8", Kind::Windows, 4, "os2v2", 8, ".bmp"},
                    PaletteCase{"rle8_to_bmp8", Kind::Rle8, 8, "bmp", 8, ".bmp"},
                    PaletteCase{"icon4_to_ico4", Kind::Icon, 4, "ico", 4, ".ico"},
                    PaletteCase{"icon8_to_bmp8", Kind::Icon, 8, "bmp", 8, ".bmp"},
                    PaletteCase{"windows8_to_ico8", Kind::Windows, 8, "ico", 8, ".ico"}),
    [](const testing::TestParamInfo<PaletteCase>& param) { return std::string(param.param.name); });

// Without --bits the source's depth is kept, and with it the palette; fewer
// entries than the source needs still reduce the colours.
TEST(PalettedConversion, DefaultDepthKeepsThePaletteAndNarrowerDepthsReduce) {
  ScratchDir dir;
  const std::string source = dir.write("source.bmp", palettedSource(Kind::Windows, 8));
  ASSERT_EQ(runTool(dir, {"convert", source, dir.file("same.bmp")}).status, 0);
  const Paletted same = readPaletted(readWholeFile(dir.file("same.bmp")));
  EXPECT_EQ(same.palette, scrambledPalette(8));
  const ToolRun narrower = runTool(dir, {"convert", "--bits", "4", source, dir.file("four.bmp")});
  ASSERT_EQ(narrower.status, 0) << narrower.err;
  EXPECT_EQ(readPaletted(readWholeFile(dir.file("four.bmp"))).bits, 4);
}

}  // namespace
