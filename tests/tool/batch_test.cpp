// dibtool convert for many files and dibtool info for several: folders and
// files as inputs, outputs named after them, existing outputs kept, conflicts
// refused before anything is written, failures that stop no other file, the
// summary, the progress on a terminal or not, and the same outputs whatever
// the number of workers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// Counts newline bytes, not stretches of text, so a last line with no newline is left out: "a\nb"
// gives 1. The checks on stderr and on JSON output therefore also require each line to be ended.
size_t linesIn(const std::string& text) {
  size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// Builds a bottom-up bitmap, so `height` must be positive: it is cast to unsigned below to find
// the size of the pixel block. Depths up to 8 bits get a grey palette; deeper ones have none.
// Different seeds give files of one shape different pixels, so an output mixed up with another
// file's can be noticed.
std::vector<uint8_t> bitmapFile(int32_t width, int32_t height, uint16_t bits, uint32_t seed) {
  bmp::FileBuilder file;
  file.image(width, height, bits);
  if (bits <= 8) file.palette(bmp::greyPalette(bits));
  file.blankPixels();
  std::vector<uint8_t> bytes = file.build();
  // Counts back from the end of the file, which works whatever the header and palette take, as
  // long as the pixel rows come last. A 5 by 4 bitmap of 24 bits has 15 bytes a row, padded to 16,
  // so its last 64 bytes are filled.
  const size_t pixels =
      bytes.size() - bmp::rowBytes(bits, static_cast<uint32_t>(width)) * static_cast<uint32_t>(height);
  // Uses the offset in the file, not in the pixels, and keeps the low byte: at offset 54 with seed
  // 1 the sum is 1675, stored as 139. As 31 is odd, 256 bytes in a row all differ before the
  // pattern repeats.
  for (size_t i = pixels; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
  return bytes;
}

// Adds the same square image twice, so the icon has two pages. The batches below still expect one
// output per icon, and a converter that wrote out both pages would break their file sets and
// counts.
std::vector<uint8_t> iconFile(int32_t side, uint16_t bits) {
  icon::Image image;
  image.width = side;
  image.height = side;
  image.bitCount = bits;
  return icon::FileBuilder().add(image).add(image).build();
}

// The relative names of the files under a folder.
std::set<std::string> filesUnder(const fs::path& folder) {
  std::set<std::string> names;
  // A folder that was not made counts as empty. Without this test the iterator would throw, and a
  // run that wrote nothing would end the test with an exception instead of a readable comparison.
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Folders are left out, while a link to a regular file counts, because the entry's status
    // follows links. The generic form puts "/" between the parts on Windows too, so "sub/c.bmp"
    // compares equal everywhere.
    if (entry.is_regular_file()) names.insert(entry.path().lexically_relative(folder).generic_string());
  }
  return names;
}

TEST(BatchConvert, FoldersAndFilesGiveOutputsNamedAfterThem) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "in" / "sub");
  dir.write("in/a.bmp", bitmapFile(5, 4, 24, 1));
  dir.write("in/b.ico", iconFile(16, 4));
  dir.write("in/notes.txt", {'h', 'i'});
  dir.write("in/sub/c.bmp", bitmapFile(3, 3, 8, 2));
  const std::string loose = dir.write("loose.dib", bitmapFile(2, 2, 1, 3));
  const std::string out = dir.file("out");

  // Without --recursive the folder gives its own pictures alone: sub/c.bmp is not converted, and
  // notes.txt is passed over without being counted as skipped or failed. The file named on the
  // command line joins them at the top of the output folder.
  const ToolRun flat =
      runTool(dir, {"convert", "--format", "png", "-j", "1", "-o", out, dir.file("in"), loose});
  ASSERT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(filesUnder(out), (std::set<std::string>{"a.png", "b.png", "loose.png"}));
  EXPECT_EQ(flat.out, "converted 3, failed 0, skipped 0\n");
  EXPECT_EQ(flat.err, "");

  // Reuses the output folder of the first run. The new extension keeps the names apart, so no
  // existing output causes a skip, and c.bmp keeps its subfolder below the output folder.
  const ToolRun deep = runTool(dir, {"convert", "--format", "bmp", "--bits", "24", "-j", "1", "--recursive",
                                     "--output-dir", out, dir.file("in")});
  ASSERT_EQ(deep.status, 0) << deep.err;
  EXPECT_EQ(filesUnder(out),
            (std::set<std::string>{"a.png", "b.png", "loose.png", "a.bmp", "b.bmp", "sub/c.bmp"}));
  const std::vector<uint8_t> c = readWholeFile(dir.file("out/sub/c.bmp"));
  // Stops here on a short file, since the next check reads by index.
  ASSERT_GT(c.size(), 30u);
  // Byte 28 is the low byte of the bit count in a bitmap with the usual info header: 14 bytes of
  // file header, then 14 into the next. The source had 8 bits, so 24 shows that --bits took
  // effect.
  EXPECT_EQ(c[28], 24);
}

TEST(BatchConvert, AFolderGivesItsFilesNamedAsPicturesAndTheFilesLinkedFromIt) {
  ScratchDir dir;
  // A directory named like a picture must not be opened as one. It is also the target of a link
  // below, which tries the same thing at one remove.
  fs::create_directories(dir.path() / "in" / "folder.bmp");
  dir.write("in/Upper.BMP", bitmapFile(2, 2, 8, 1));
  dir.write("in/.bmp", bitmapFile(2, 2, 8, 2));  // a name without an extension
  dir.write("in/bmp", bitmapFile(2, 2, 8, 3));
  dir.write("in/notes.txt", {'h', 'i'});
  dir.write("in/two.dots.bmp", bitmapFile(2, 2, 8, 4));  // only the last extension is replaced
  // Holds what the names earn on each platform: the upper-case extension matches, while ".bmp" and
  // "bmp" have no extension for the path library and are passed over. The block below adds two
  // more names where links and the odd file name can be made.
  std::set<std::string> expected = {"Upper.png", "two.dots.png"};
#if !defined(_WIN32)
  dir.write("in/..bmp", bitmapFile(2, 2, 8, 5));  // the stem ".", as the path library splits it
  expected.insert("..png");
  fs::create_symlink("Upper.BMP", dir.path() / "in" / "link.bmp");
  // The link has a picture's extension but leads to a folder, and the next one leads nowhere.
  // Neither may give an output or a failure: the summary below still asks for "failed 0".
  fs::create_symlink("folder.bmp", dir.path() / "in" / "folder-link.ico");
  fs::create_symlink("nowhere.bmp", dir.path() / "in" / "dangling.bmp");  // wherever the listing puts it
  expected.insert("link.png");
#endif
  const std::string out = dir.file("out");
  const ToolRun run = runTool(dir, {"convert", "--format", "png", "-j", "2", "-o", out, dir.file("in")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(filesUnder(out), expected);
  // The count follows the expected set, so it is 2 on Windows and 4 elsewhere.
  EXPECT_EQ(run.out, "converted " + std::to_string(expected.size()) + ", failed 0, skipped 0\n");
}

TEST(BatchConvert, OneFailureStopsNoOtherAndIsReportedWithItsReason) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "in");
  for (int i = 0; i < 6; ++i) dir.write("in/good" + std::to_string(i) + ".bmp", bitmapFile(4, 4, 8, 7));
  // Five bytes are enough for the "BM" mark but not for a header, so the file is picked up by its
  // extension and then fails in the filter. The missing file below fails earlier, before any
  // decoding, which gives two different reasons to report.
  dir.write("in/broken.bmp", {'B', 'M', 1, 2, 3});
  const std::string out = dir.file("out");
  const ToolRun run = runTool(
      dir, {"convert", "--format", "ico", "-j", "1", "-o", out, dir.file("in"), dir.file("missing.bmp")});
  // A batch in which some files failed exits 1 although the other six were written; 2 is kept for
  // usage errors.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(filesUnder(out).size(), 6u);
  EXPECT_TRUE(contains(run.out, "converted 6, failed 2, skipped 0\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "broken.bmp: fltInfo answered")) << run.out;
  EXPECT_TRUE(contains(run.out, "missing.bmp: no such file or folder")) << run.out;
  // Not a terminal: the failure lines and nothing else.
  EXPECT_EQ(linesIn(run.err), 2u) << run.err;
  EXPECT_TRUE(contains(run.err, "failed: ")) << run.err;

  // Writes to the same output folder, so --force is needed: without it the six good files would be
  // skipped as existing. The missing file is not passed this time, which brings the failures down
  // from two to one.
  const ToolRun quiet = runTool(
      dir, {"convert", "--format", "ico", "-j", "1", "--quiet", "--force", "-o", out, dir.file("in")});
  EXPECT_EQ(quiet.status, 1);
  // With --quiet even the failure lines leave stderr. The exit status and the summary on stdout
  // still tell of the failure.
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(contains(quiet.out, "converted 6, failed 1, skipped 0\n")) << quiet.out;
}

#if defined(_WIN32)
// The names a batch prints keep the separators typed: a folder given with
// slashes gives its files with slashes, and so does the output folder.
TEST(BatchConvert, NamesKeepTheSeparatorsTyped) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "in");
  dir.write("in/broken.bmp", {'B', 'M', 1, 2, 3});
  dir.write("in/good.bmp", bitmapFile(4, 4, 8, 7));
  fs::create_directories(dir.path() / "out");
  // This file is in the way of good.bmp's output. The run gives no --force, so it stays for the
  // second separator as well, and both rounds start from the same state.
  dir.write("out/good.ico", {1, 2, 3});
  for (const char separator : {'/', '\\'}) {
    SCOPED_TRACE(separator);
    std::string folder = dir.path().string();
    // Rewrites the separators of the whole scratch path, so the typed name has one kind
    // throughout. A mixed path would not show whether the tool had changed some of them.
    for (char& c : folder) {
      if (c == '/' || c == '\\') c = separator;
    }
    const std::string in = folder + separator + "in";
    const std::string out = folder + separator + "out";
    const ToolRun run = runTool(dir, {"convert", "--format", "ico", "-j", "1", "-o", out, in});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(run.out, "failed: " + in + separator + "broken.bmp: ")) << run.out;
    EXPECT_TRUE(
        contains(run.out, "skipped: " + in + separator + "good.bmp: " + out + separator + "good.ico exists"))
        << run.out;
  }
}
#endif

TEST(BatchConvert, ExistingOutputsAreKeptUnlessForced) {
  // A PNG is written by name, a bitmap by the kernel: each way keeps what is there.
  for (const std::string format : {"png", "bmp"}) {
    SCOPED_TRACE(format);
    // Made anew for each format, so the outputs of the PNG round can't be in the way of the bitmap
    // round.
    ScratchDir dir;
    const std::string a = dir.write("a.bmp", bitmapFile(4, 4, 24, 1));
    const std::string b = dir.write("b.bmp", bitmapFile(4, 4, 24, 2));
    const std::string c = dir.write("c.bmp", bitmapFile(4, 4, 24, 3));
    fs::create_directories(dir.path() / "in");
    const std::string d = dir.write("in/d.bmp", bitmapFile(4, 4, 24, 4));
    fs::create_directories(dir.path() / "out");
    // Three bytes are no picture in either format, so any conversion into this file changes its
    // size. The checks below tell a kept output from a replaced one by that.
    const std::string kept = dir.write("out/a." + format, {1, 2, 3});
    const std::string linked = dir.write("linked", {4, 5, 6});
    bool withLink = true;
    std::error_code noLinks;  // Windows may not let the process make a link
    // The link makes out/c an existing output whose contents lie outside the output folder. The
    // form with an error code does not throw when links are not allowed; then c is an ordinary new
    // output, and the expected counts below change with it.
    fs::create_symlink(linked, dir.path() / "out" / ("c." + format), noLinks);
    if (noLinks) withLink = false;
    const ToolRun run = runTool(
        dir, {"convert", "--format", format, "-j", "2", "-o", dir.file("out"), a, b, c, dir.file("in")});
    // Skipping an existing output is no failure, so the status stays 0.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readWholeFile(kept), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(readWholeFile(linked), (std::vector<uint8_t>{4, 5, 6}));
    // With the link, b and d are converted while a and c are skipped. Without it c has nothing in
    // its way, so three are converted and a alone is skipped.
    const std::string summary =
        withLink ? "converted 2, failed 0, skipped 2\n" : "converted 3, failed 0, skipped 1\n";
    EXPECT_TRUE(contains(run.out, summary)) << run.out;
    EXPECT_TRUE(contains(run.out, "skipped: " + a)) << run.out;
    // The count is 4 with or without the link, because out/c is there either way, as a link or as
    // a file. A fifth name would be something left behind by a write that was given up.
    EXPECT_EQ(filesUnder(dir.path() / "out").size(), 4u) << "a staged file was left";
    const ToolRun forced = runTool(dir, {"convert", "--format", format, "-j", "2", "--force", "-o",
                                         dir.file("out"), a, b, c, dir.file("in")});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_GT(readWholeFile(kept).size(), 3u);
    if (withLink) {
      EXPECT_GT(readWholeFile(linked).size(), 3u) << "a forced output is written through its link";
    }
    EXPECT_TRUE(contains(forced.out, "converted 4, failed 0, skipped 0\n")) << forced.out;
  }
}

TEST(BatchConvert, InputsThatWouldWriteOneOutputAreAConflict) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "one");
  fs::create_directories(dir.path() / "two");
  const std::string first = dir.write("one/same.bmp", bitmapFile(4, 4, 24, 1));
  const std::string second = dir.write("two/same.bmp", bitmapFile(4, 4, 24, 2));
  const std::string third = dir.write("one/same.ico", iconFile(16, 8));
  const std::string other = dir.write("one/other.bmp", bitmapFile(4, 4, 24, 3));
  // The three inputs called "same" all lead to same.png: two share a name in different folders,
  // and the third differs in its extension alone. None of them wins, not even the first, so all
  // three count as failed and other.bmp is still converted.
  const ToolRun run = runTool(
      dir, {"convert", "--format", "png", "-j", "1", "-o", dir.file("out"), first, second, third, other});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(filesUnder(dir.path() / "out"), (std::set<std::string>{"other.png"}));
  EXPECT_TRUE(contains(run.out, "converted 1, failed 3, skipped 0\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "conflict: ")) << run.out;
}

TEST(BatchConvert, UsageErrorsExitTwo) {
  ScratchDir dir;
  const std::string a = dir.write("a.bmp", bitmapFile(4, 4, 24, 1));
  const std::vector<std::vector<std::string>> cases = {
      {"convert", "-o", dir.file("out"), a},                                // no --format
      {"convert", "--format", "png", "-o", dir.file("out")},                // no INPUT
      {"convert", "--format", "png", "-j", "0", "-o", dir.file("out"), a},  // no workers
      {"convert", "--format", "png", "-j", "many", "-o", dir.file("out"), a},
      {"convert", "--recursive", a, dir.file("b.png")},  // batch options alone
      {"convert", "--quiet", a, dir.file("b.png")},
      {"convert", "--format", "png", "-o", a, a},  // the output folder is a file
      {"convert", a, dir.file("b.png"), dir.file("c.png")},
  };
  // Each command line is wrong in one way, and the trace prints it, so a failure names the case.
  // Status 2 tells a command that can't be run from a batch in which files failed, which exits 1.
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const ToolRun run = runTool(dir, arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "dibtool convert")) << run.err;
  }
}

// Every kind of file, converted by one worker and by many: the same outputs.
TEST(BatchConvert, ManyWorkersWriteWhatOneWorkerWrites) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "in");
  int n = 0;
  for (const uint16_t bits : {1, 4, 8, 24, 32}) {
    for (const int32_t side : {1, 7, 32, 100}) {
      // Five depths times four sides make b1 to b20. The height is one more than the width, so
      // swapped dimensions would show, and the number is also the seed, so the pixels differ from
      // file to file.
      ++n;
      dir.write("in/b" + std::to_string(n) + ".bmp",
                bitmapFile(side, side + 1, bits, static_cast<uint32_t>(n)));
    }
  }
  // Counting goes on from 20, so the icons are i20 to i22 and the folder holds 23 files in all.
  for (const uint16_t bits : {1, 4, 8}) dir.write("in/i" + std::to_string(n++) + ".ico", iconFile(32, bits));
  for (const char* format : {"png", "bmp-rle", "ico"}) {
    SCOPED_TRACE(format);
    const std::string one = dir.file(std::string("one-") + format);
    const std::string many = dir.file(std::string("many-") + format);
    const ToolRun single =
        runTool(dir, {"convert", "--format", format, "-j", "1", "-o", one, dir.file("in")});
    const ToolRun parallel =
        runTool(dir, {"convert", "--format", format, "-j", "8", "-o", many, dir.file("in")});
    // The two runs are compared with each other, not with 0, so the test asks for equal behaviour
    // and not for success with every file and format.
    EXPECT_EQ(single.status, parallel.status) << single.out << parallel.out;
    // Equal text means that the order of the report does not depend on which worker ends first.
    EXPECT_EQ(single.out, parallel.out);
    const std::set<std::string> names = filesUnder(one);
    ASSERT_EQ(names, filesUnder(many));
    // Guards against two runs that agree because both wrote little or nothing: at least 21 of the
    // 23 files must have given an output.
    EXPECT_GT(names.size(), 20u);
    for (const std::string& name : names) {
      EXPECT_EQ(readWholeFile(one + "/" + name), readWholeFile(many + "/" + name)) << name;
    }
  }
}

// The output a listed file gets: its path as listed, less its root, with the format's extension.
std::string listedOutput(const std::string& listed, const std::string& extension) {
  // Dropping the root makes an absolute path fit below the output folder: "/tmp/x/in/a.bmp" with
  // ".png" becomes "tmp/x/in/a.png". On Windows the drive goes with it.
  return fs::path(listed).relative_path().replace_extension(extension).generic_string();
}

// Puts the separator after every name, the last one included, so "a" and "b" with a newline give
// "a\nb\n". The separator may be NUL, as a std::string keeps its length.
std::string joined(const std::vector<std::string>& names, char separator) {
  std::string text;
  for (const std::string& name : names) text += name + separator;
  return text;
}

TEST(BatchConvert, ListedFilesAreWrittenUnderTheirListedPaths) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "in" / "old");
  const std::string a = dir.write("in/a.bmp", bitmapFile(5, 4, 24, 1));
  const std::string oldA = dir.write("in/old/a.bmp", bitmapFile(3, 3, 8, 2));
  const std::string icon = dir.write("in/old/x y.ico", iconFile(16, 4));
  const std::string out = dir.file("out");
  // Lines as another system may write them: a "\r\n" end, an empty line, no end on the last.
  const std::string list = dir.write("list.txt", {});
  {
    // Binary mode keeps the line ends as written here; in text mode Windows would turn each "\n"
    // into "\r\n" and the mix would be lost.
    std::ofstream lines(list, std::ios::binary);
    lines << a << "\r\n\n" << oldA << "\n" << icon;
  }
  const ToolRun run =
      runTool(dir, {"convert", "--format", "png", "-j", "2", "-o", out, "--files-from", list});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // Both bitmaps are called a.bmp, yet there is no conflict: a listed file keeps its folders in
  // the output, unlike a file given on the command line.
  EXPECT_EQ(filesUnder(out), (std::set<std::string>{listedOutput(a, ".png"), listedOutput(oldA, ".png"),
                                                    listedOutput(icon, ".png")}));
  EXPECT_EQ(run.out, "converted 3, failed 0, skipped 0\n");

  // From standard input, NUL-separated, beside an INPUT on the command line;
  // names that open no file, or have no place under the output folder, fail alone.
  const std::string names = dir.write("names", {});
  {
    std::ofstream nul(names, std::ios::binary);
    // One good name and four bad ones: a folder, a missing file and two paths that climb.
    // "in/../../a.bmp" starts inside but ends one level above, so checking the first part of a
    // path would not be enough.
    nul << joined({oldA, dir.file("in/old"), dir.file("missing.bmp"), "../a.bmp", "in/../../a.bmp"}, '\0');
  }
  const std::string bmpOut = dir.file("bmp-out");
  const ToolRun listed = runTool(
      dir, {"convert", "--format", "bmp", "-j", "1", "-o", bmpOut, "--files-from", "-", "-0", a}, "", names);
  EXPECT_EQ(listed.status, 1);
  // The INPUT lands at the top as a.bmp and the listed file under its whole path, so both naming
  // rules are seen in one run.
  EXPECT_EQ(filesUnder(bmpOut), (std::set<std::string>{"a.bmp", listedOutput(oldA, ".bmp")}));
  EXPECT_TRUE(contains(listed.out, "converted 2, failed 4, skipped 0\n")) << listed.out;
  EXPECT_TRUE(contains(listed.out, "in/old: is a directory") ||
              contains(listed.out, "in\\old: is a directory"))
      << listed.out;
  EXPECT_TRUE(contains(listed.out, "missing.bmp: no such file")) << listed.out;
  EXPECT_TRUE(contains(listed.out, "failed: ../a.bmp: a listed path that climbs out")) << listed.out;
  EXPECT_TRUE(contains(listed.out, "failed: in/../../a.bmp: a listed path that climbs out")) << listed.out;
  // Both climbing paths, taken from the output folder, lead to this very name, so its absence
  // shows that nothing was written outside.
  EXPECT_FALSE(fs::exists(dir.path() / "a.bmp"));
}

// N runs with --shard K/N, whatever N, write between them exactly what one run
// writes, each file once; conflicts are judged over all the inputs, as one run judges them.
TEST(BatchConvert, ShardsTogetherConvertExactlyWhatOneRunConverts) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "in" / "sub");
  std::vector<std::string> listed;
  for (int i = 0; i < 14; ++i) {
    // Goes round the five depths, while the sizes grow with `i`, so the files of a shard are not
    // all of one kind.
    const uint16_t bits = std::vector<uint16_t>{1, 4, 8, 24, 32}[static_cast<size_t>(i % 5)];
    dir.write("in/f" + std::to_string(i) + ".bmp", bitmapFile(6 + i, 5, bits, static_cast<uint32_t>(i)));
    listed.push_back(dir.write("in/sub/g" + std::to_string(i) + ".bmp", bitmapFile(4, 3 + i, bits, 9)));
  }
  dir.write("in/icon.ico", iconFile(16, 8));
  dir.write("in/broken.bmp", {'B', 'M', 1});
  dir.write("in/same.bmp", bitmapFile(4, 4, 24, 1));
  dir.write("in/same.ico", iconFile(16, 4));  // a conflict with same.bmp
  listed.push_back(dir.file("in/sub/missing.bmp"));
  const std::string list = dir.write("list", {});
  {
    std::ofstream lines(list, std::ios::binary);
    lines << joined(listed, '\n');
  }
  // The folder is given without --recursive, so the files in in/sub come from the list alone and
  // are not converted twice.
  const std::vector<std::string> common = {"convert", "--format",     "bmp-rle", "-j",
                                           "3",       "--files-from", list,      dir.file("in")};
  auto withOutput = [&](const std::string& out, const std::vector<std::string>& more) {
    std::vector<std::string> arguments = common;
    arguments.insert(arguments.end(), {"-o", out});
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  const std::string whole = dir.file("whole");
  const ToolRun single = runTool(dir, withOutput(whole, {}));
  EXPECT_EQ(single.status, 1);
  // The 29 are 14 files f, 14 files g and the icon. The 4 failures are the broken file, the
  // missing one and both inputs of the conflict.
  EXPECT_TRUE(contains(single.out, "converted 29, failed 4, skipped 0\n")) << single.out;
  const std::set<std::string> expected = filesUnder(whole);
  ASSERT_EQ(expected.size(), 29u);

  for (const int shards : {1, 3, 5}) {
    SCOPED_TRACE(shards);
    std::set<std::string> together;
    size_t converted = 0;
    size_t failed = 0;
    for (int k = 1; k <= shards; ++k) {
      // Each shard has a folder of its own. In a shared one, a file converted twice would be
      // skipped the second time instead of showing up as a repeated name.
      const std::string out = dir.file("shard-" + std::to_string(shards) + "-" + std::to_string(k));
      const ToolRun run =
          runTool(dir, withOutput(out, {"--shard", std::to_string(k) + "/" + std::to_string(shards)}));
      // A shard may exit 0 or 1, depending on whether a failing input fell to it.
      EXPECT_LE(run.status, 1) << run.err;
      size_t runConverted = 0;
      size_t runFailed = 0;
      // The match begins at the first byte of stdout, so the summary has to come before any
      // failure lines. Both numbers must be read, or the totals would be meaningless.
      ASSERT_EQ(std::sscanf(run.out.c_str(), "converted %zu, failed %zu", &runConverted, &runFailed), 2)
          << run.out;
      converted += runConverted;
      failed += runFailed;
      for (const std::string& name : filesUnder(out)) {
        EXPECT_TRUE(together.insert(name).second) << name << " written by two shards";
        EXPECT_EQ(readWholeFile(out + "/" + name), readWholeFile(whole + "/" + name)) << name;
      }
    }
    EXPECT_EQ(together, expected);
    EXPECT_EQ(converted, 29u);
    // The failures must add up as well: each failing input is reported by one shard, even when the
    // two sides of the conflict fall to different shards.
    EXPECT_EQ(failed, 4u);
  }
}

TEST(BatchConvert, ListAndShardUsageErrorsExitTwo) {
  ScratchDir dir;
  const std::string a = dir.write("a.bmp", bitmapFile(4, 4, 24, 1));
  const std::string out = dir.file("out");
  const std::vector<std::vector<std::string>> cases = {
      {"convert", "--format", "png", "-o", out, "--shard", "0/3", a},
      {"convert", "--format", "png", "-o", out, "--shard", "4/3", a},
      {"convert", "--format", "png", "-o", out, "--shard", "1/0", a},
      {"convert", "--format", "png", "-o", out, "--shard", "3", a},
      {"convert", "--format", "png", "-o", out, "--shard", "+1/3", a},
      {"convert", "--format", "png", "-o", out, "--shard", "one/3", a},
      {"convert", "--format", "png", "-o", out, "-0", a},  // -0 without a list
      {"convert", "--format", "png", "-o", out, "--files-from", dir.file("no-list")},
      {"convert", "--shard", "1/2", a, dir.file("b.png")},  // batch options alone
      {"convert", "--files-from", dir.file("no-list"), a, dir.file("b.png")},
      {"convert", "--all-pages", "--shard", "1/2", "-o", out, a},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const ToolRun run = runTool(dir, arguments);
    // K runs from 1 to N and both are plain digits, so "0/3", "4/3", "1/0" and "+1/3" are refused
    // before any file is converted.
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "dibtool convert")) << run.err;
    EXPECT_FALSE(fs::exists(out + "/a.png"));
  }
}

// On a terminal: the bar with files done of total, files per second and time left or taken.
TEST(BatchConvert, TerminalShowsAProgressBar) {
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no script(1) to give a terminal";
  ScratchDir dir;
  fs::create_directories(dir.path() / "in");
  for (int i = 0; i < 5; ++i) dir.write("in/f" + std::to_string(i) + ".bmp", bitmapFile(8, 8, 24, 1));
  dir.write("in/bad.bmp", {'B', 'M'});
  // The order of the redirections matters: stderr is first tied to the terminal and stdout is then
  // thrown away. The other way round both would go to /dev/null and no bar would be seen.
  const std::string command = shellQuoted(DIBTOOL_PATH) + " convert --format png -j 1 -o " +
                              shellQuoted(dir.file("out")) + " " + shellQuoted(dir.file("in")) +
                              " 2>&1 >/dev/null";
  const std::string transcript = dir.file("transcript");
  // The command is quoted a second time, as one word for the outer shell. With -e, script passes
  // on the tool's exit status, and std::system gives a wait status with that in its second byte,
  // hence the shift. The 1 comes from bad.bmp.
  ASSERT_EQ(std::system(("script -qec " + shellQuoted(command) + " " + shellQuoted(transcript) +
                         " >/dev/null </dev/null")
                            .c_str()) >>
                8,
            1);
  const std::vector<uint8_t> bytes = readWholeFile(transcript);
  const std::string text(bytes.begin(), bytes.end());
  // The total counts the failed file with the five good ones: the bar tracks files dealt with, not
  // files converted.
  EXPECT_TRUE(contains(text, "6/6 files")) << text;
  EXPECT_TRUE(contains(text, "files/s")) << text;
  EXPECT_TRUE(contains(text, "taken")) << text;
  EXPECT_TRUE(contains(text, "failed: ")) << text;
}

TEST(InfoTool, SeveralFilesOneJsonObjectPerLineEachWithItsName) {
  ScratchDir dir;
  const std::string a = dir.write("a.bmp", bitmapFile(5, 4, 24, 1));
  const std::string b = dir.write("b b.ico", iconFile(16, 4));
  const std::string bad = dir.write("bad.bmp", {'B', 'M', 0});
  const ToolRun run = runTool(dir, {"info", "--json", a, b, bad});
  EXPECT_EQ(run.status, 1);
  // The damaged file gets an object too, with a negative result, so a reader can match the lines
  // with the files asked for.
  EXPECT_EQ(linesIn(run.out), 3u) << run.out;
  EXPECT_TRUE(contains(run.out, "{\"file\": \"" + jsonText(a) + "\", \"result\": 1,")) << run.out;
  EXPECT_TRUE(contains(run.out, "{\"file\": \"" + jsonText(b) + "\", \"result\": 1,")) << run.out;
  EXPECT_TRUE(contains(run.out, "{\"file\": \"" + jsonText(bad) + "\", \"result\": -")) << run.out;
  const ToolRun readable = runTool(dir, {"info", a, b});
  EXPECT_EQ(readable.status, 0) << readable.err;
  EXPECT_TRUE(contains(readable.out, a + "\n")) << readable.out;
  // A blank line parts one description from the next.
  EXPECT_TRUE(contains(readable.out, "\n\n" + b + "\n")) << readable.out;
  // A file that can't be opened: the others are still described, the exit status is 2.
  const ToolRun missing = runTool(dir, {"info", "--json", dir.file("none.bmp"), a});
  // The file that can't be opened decides the status although the other was described. It leaves
  // no object on stdout and is named on stderr instead.
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(linesIn(missing.out), 1u);
  EXPECT_TRUE(contains(missing.err, "none.bmp")) << missing.err;
}

}  // namespace
