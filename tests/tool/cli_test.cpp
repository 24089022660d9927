// dibtool info as a user runs it: exit statuses, the readable form, the JSON
// object, help, usage errors and files it cannot open.
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/scratch_file.h"
#include "testkit/bmp_builder.h"
#include "testkit/icon_builder.h"

namespace {

// ---- a strict reader of one flat JSON object -------------------------------

struct JsonValue {
  // Tells a quoted value from an integer. For a string `number` stays 0, so a check on the number
  // alone can't tell a string from a zero.
  bool isString = false;
  std::string text;  // the string, or the number as written
  long long number = 0;
};

// The keys in order and their values, or nullopt unless `text` is exactly one
// flat object of strings and integers followed by a newline.
std::optional<std::vector<std::pair<std::string, JsonValue>>> parseFlatObject(const std::string& text) {
  // The reading position, shared by the lambdas below. Each step leaves it just past what it has
  // taken.
  size_t at = 0;
  // Newlines are not skipped, so an object spread over several lines is refused.
  auto skipSpace = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  // Needs `at` on the opening quote and leaves it just past the closing one, adding the unescaped
  // text to `out`. After a false return the position has no meaning, and the callers give up at
  // once.
  auto readString = [&](std::string& out) -> bool {
    if (at >= text.size() || text[at] != '"') return false;
    ++at;
    while (at < text.size() && text[at] != '"') {
      // JSON allows no raw control bytes inside a string, so a file name with a newline in it must
      // arrive escaped.
      if (static_cast<unsigned char>(text[at]) < 0x20) return false;
      if (text[at] == '\\') {
        if (++at >= text.size()) return false;
        const char escape = text[at];
        if (escape == 'u') {
          // All four digits must lie inside the text before they are cut out.
          if (at + 4 >= text.size()) return false;
          out += static_cast<char>(std::stoi(text.substr(at + 1, 4), nullptr, 16));
          at += 4;
        } else if (escape == 'n') {
          out += '\n';
        } else if (escape == '"' || escape == '\\' || escape == '/') {
          out += escape;
        } else if (escape != 't' && escape != 'r' && escape != 'b' && escape != 'f') {
          return false;
        }
      } else {
        out += text[at];
      }
      ++at;
    }
    // The text ran out before a closing quote.
    if (at >= text.size()) return false;
    ++at;
    return true;
  };
  std::vector<std::pair<std::string, JsonValue>> members;
  skipSpace();
  if (at >= text.size() || text[at++] != '{') return std::nullopt;
  skipSpace();
  // An object without members skips the loop. After a value, anything but a comma leaves it, and
  // the test for the closing brace then decides whether the text was well formed.
  while (at < text.size() && text[at] != '}') {
    std::string key;
    if (!readString(key)) return std::nullopt;
    skipSpace();
    if (at >= text.size() || text[at++] != ':') return std::nullopt;
    skipSpace();
    JsonValue value;
    if (at < text.size() && text[at] == '"') {
      value.isString = true;
      if (!readString(value.text)) return std::nullopt;
    } else {
      const size_t start = at;
      // Takes integers alone. Of "1.5" the digits give 1, and the point that is left fails the
      // test for a comma or a closing brace.
      if (at < text.size() && text[at] == '-') ++at;
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
      value.text = text.substr(start, at - start);
      // Catches a value that is neither a string nor an integer, such as true or null, where no
      // digit was read, and a minus sign standing alone.
      if (value.text.empty() || value.text == "-") return std::nullopt;
      value.number = std::stoll(value.text);
    }
    members.emplace_back(key, value);
    skipSpace();
    if (at < text.size() && text[at] == ',') {
      ++at;
      skipSpace();
    } else {
      break;
    }
  }
  if (at >= text.size() || text[at++] != '}') return std::nullopt;
  // Just one newline may follow. A second object, trailing text or a missing line end makes the
  // whole text invalid.
  if (text.substr(at) != "\n") return std::nullopt;
  return members;
}

// The order counts, as infoJson compares it with the output. The help test looks for the same
// names, so a key added to the output has to be added here and described in the help text.
const std::vector<std::string> INFO_KEYS = {"file",        "result",       "format",     "width",
                                            "height",      "bitsPerPixel", "imageSize",  "compressionName",
                                            "rowOrder",    "colorOrder",   "page",       "pageCount",
                                            "xResolution", "yResolution",  "optionsPage"};

// The JSON members by key, after checking that the keys are exactly INFO_KEYS in order.
std::map<std::string, JsonValue> infoJson(const std::string& out) {
  const auto members = parseFlatObject(out);
  if (!members) {
    // Records the failure and lets the test go on. The empty map gives zeros and empty strings for
    // each key the caller looks up, so more checks may fail after this one.
    ADD_FAILURE() << "not one flat JSON object: " << out;
    return {};
  }
  // Kept beside the map because the map sorts its keys: the list is what shows a wrong order or a
  // key given twice.
  std::vector<std::string> keys;
  std::map<std::string, JsonValue> byKey;
  for (const auto& [key, value] : *members) {
    keys.push_back(key);
    byKey[key] = value;
  }
  EXPECT_EQ(keys, INFO_KEYS);
  for (const std::string& key : INFO_KEYS) {
    // Looking up a key that is missing adds a default entry, so this loop can't fail on access;
    // the comparison above has already reported the gap.
    EXPECT_EQ(byKey[key].isString, key == "compressionName" || key == "file") << key;
  }
  return byKey;
}

// ---- fixtures --------------------------------------------------------------

std::vector<uint8_t> topDownBitmap() {
  bmp::FileBuilder file;
  // A negative height means that the top row is stored first. Three pixels of 24 bits take 9
  // bytes, padded to 12, and two rows make the 24 bytes the readable form must show.
  file.image(3, -2, 24);
  // Pixels per metre times 0.0254 gives dots per inch: 3780 comes to 96.01 and 2835 to 72.01,
  // shown as 96 and 72. The two differ so that a swap of the axes would be noticed.
  file.header().xPixelsPerMetre = 3780;
  file.header().yPixelsPerMetre = 2835;
  return file.blankPixels().build();
}

std::vector<uint8_t> rleBitmap() {
  bmp::FileBuilder file;
  file.image(5, 4, 8);
  // Compression 1 is run-length coding with 8 bits per pixel.
  file.header().compression = 1;
  // The byte pair 0, 1 ends a run-length bitmap at once, so the stream is valid but draws no
  // pixel. That is enough for tests that read the description alone.
  file.palette(bmp::greyPalette(8)).pixels({0, 1});
  return file.build();
}

std::vector<uint8_t> threeImageIcon() {
  icon::Image small;
  // The first image keeps the default depth. What matters for the page tests is that the three
  // widths, 16, 32 and 48, all differ, so the width tells which page was described.
  small.width = small.height = 16;
  icon::Image medium;
  medium.width = medium.height = 32;
  medium.bitCount = 8;
  icon::Image large;
  large.width = 48;
  large.height = 24;
  large.bitCount = 32;
  return icon::FileBuilder().add(small).add(medium).add(large).build();
}

// ---- the readable form and the JSON object ------------------------------

TEST(ToolInfo, ReadableDescriptionOfABitmap) {
  ScratchDir scratch;
  const std::string path = scratch.write("top.bmp", topDownBitmap());
  const ToolRun run = runTool(scratch, {"info", path});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Pieces of the wording are looked for one by one, so the order and layout of the lines may
  // change without breaking the test.
  for (const char* line : {"Windows bitmap", "3 x 2 pixels", "24 bits per pixel", "top row first", "24 bytes",
                           "96 x 72 dots per inch", "single image"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << "missing '" << line << "' in\n" << run.out;
  }
}

TEST(ToolInfo, ReadableDescriptionOfAnIconPage) {
  ScratchDir scratch;
  const std::string path = scratch.write("three.ico", threeImageIcon());
  // Page numbers start at 1, so this is the second image, 32 by 32 with 8 bits per pixel.
  const ToolRun run = runTool(scratch, {"info", "--page", "2", path});
  EXPECT_EQ(run.status, 0);
  for (const char* line : {"icon", "32 x 32 pixels", "8 bits per pixel", "page 2 of 3", "bottom row first"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << "missing '" << line << "' in\n" << run.out;
  }
}

TEST(ToolInfo, JsonHoldsTheRecordAsItStands) {
  ScratchDir scratch;
  const std::string path = scratch.write("rle.bmp", rleBitmap());
  const ToolRun run = runTool(scratch, {"info", "--json", path});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  auto json = infoJson(run.out);
  EXPECT_EQ(json["result"].number, 1);
  EXPECT_EQ(json["format"].number, 84);
  EXPECT_EQ(json["width"].number, 5);
  EXPECT_EQ(json["height"].number, 4);
  EXPECT_EQ(json["bitsPerPixel"].number, 8);
  // The size of the unpacked pixels, not of the two bytes stored: a row of 5 bytes is padded to 8,
  // and four rows make 32.
  EXPECT_EQ(json["imageSize"].number, 32);
  EXPECT_EQ(json["compressionName"].text, "Run Length");
  EXPECT_EQ(json["rowOrder"].number, 4);
  EXPECT_EQ(json["colorOrder"].number, 0);
  // A plain bitmap leaves the zero-filled page fields and resolutions as they were.
  EXPECT_EQ(json["page"].number, 0);
  EXPECT_EQ(json["pageCount"].number, 0);
  EXPECT_EQ(json["xResolution"].number, 0);
  EXPECT_EQ(json["yResolution"].number, 0);
  EXPECT_EQ(json["optionsPage"].number, 0);
}

// --page reaches FileOptions.page; the filter's clamp shows in optionsPage.
struct PageCase {
  // Put between "info --json" and the file name; empty when the option is left out.
  std::vector<std::string> pageArguments;
  // The page the record reports, and below it the page left in the options after the call. In
  // these cases the two agree, as a number out of range is pulled to the nearest page: 7 becomes 3
  // and -5 becomes 1.
  long long page;
  long long optionsPage;
  // Shows that the page was really chosen: a filter that reported page 3 but described the first
  // image would give 16 instead of 48.
  long long width;
};

TEST(ToolInfo, PageOptionReachesTheFilter) {
  ScratchDir scratch;
  const std::string path = scratch.write("three.ico", threeImageIcon());
  const std::vector<PageCase> cases = {
      {{}, 1, 1, 16},
      {{"--page", "2"}, 2, 2, 32},
      {{"--page=3"}, 3, 3, 48},
      {{"--page", "7"}, 3, 3, 48},
      {{"--page", "-5"}, 1, 1, 16},
      {{"--page", "+2"}, 2, 2, 32},
  };
  for (const PageCase& c : cases) {
    std::vector<std::string> arguments = {"info", "--json"};
    arguments.insert(arguments.end(), c.pageArguments.begin(), c.pageArguments.end());
    arguments.push_back(path);
    const ToolRun run = runTool(scratch, arguments);
    SCOPED_TRACE(testing::PrintToString(c.pageArguments));
    EXPECT_EQ(run.status, 0);
    // Not const, because looking up a key with [] may add it to the map.
    auto json = infoJson(run.out);
    EXPECT_EQ(json["format"].number, 91);
    EXPECT_EQ(json["page"].number, c.page);
    EXPECT_EQ(json["pageCount"].number, 3);
    EXPECT_EQ(json["optionsPage"].number, c.optionsPage);
    EXPECT_EQ(json["width"].number, c.width);
  }
}

// ---- files the filter does not describe: exit 1, the code named --------

struct FailureCase {
  // Also the name of the file written for the case. It has no extension, so the filter has only
  // the contents to judge by.
  const char* name;
  std::vector<uint8_t> file;
  // Success is 1, so a failure may be 0 as well as negative. The last case has 0 and must still
  // exit 1.
  long long result;
  // The number and name as the tool prints them. The readable form has this text on both streams;
  // with --json it is looked for on stderr, while the object carries the bare number.
  const char* codeText;
};

TEST(ToolInfo, FilterFailureExitsOneAndNamesTheCode) {
  ScratchDir scratch;
  bmp::FileBuilder twoBits;
  // Two bits per pixel is a depth the filter refuses, in a header that is otherwise the builder's
  // own.
  twoBits.header().bitCount = 2;
  icon::Image coreImage;
  // A header size of 12 marks the older core header, which the filter answers with 0 instead of a
  // negative code.
  coreImage.headerSize = 12;
  const std::vector<FailureCase> cases = {
      {"empty", {}, -7, "-7 FLT_E_READ"},
      {"foreign", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, -9, "-9 FLT_E_FORMAT"},
      {"two-bit", twoBits.build(), -9, "-9 FLT_E_FORMAT"},
      {"core-icon", icon::FileBuilder().add(coreImage).build(), 0, "0 FLT_E_VARIANT"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.write(c.name, c.file);
    const ToolRun readable = runTool(scratch, {"info", path});
    EXPECT_EQ(readable.status, 1);
    EXPECT_NE(readable.out.find(c.codeText), std::string::npos) << readable.out;
    EXPECT_NE(readable.err.find(c.codeText), std::string::npos) << readable.err;

    const ToolRun json = runTool(scratch, {"info", "--json", path});
    EXPECT_EQ(json.status, 1);
    // Even a failed file must give the full set of keys in order, so a reader needs no second form
    // for failures.
    auto members = infoJson(json.out);
    EXPECT_EQ(members["result"].number, c.result);
    EXPECT_NE(json.err.find(c.codeText), std::string::npos) << json.err;
  }
}

// ---- usage errors and files that cannot be opened: exit 2 --------------

TEST(ToolInfo, UsageErrorsExitTwoWithAMessage) {
  ScratchDir scratch;
  const std::string path = scratch.write("top.bmp", topDownBitmap());
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"describe", path},
      {"info"},
      {"info", "--page"},
      {"info", "--page", "abc", path},
      {"info", "--page", "2x", path},
      {"info", "--page", "99999999999", path},
      {"info", "--page=", path},
      {"info", "--frobnicate", path},
      {"info", "--json=yes", path},
      {"help", "describe"},
  };
  // The page cases cover a missing value, no digits, digits with something after them, a number
  // too large for 32 bits and an empty value after "=".
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const ToolRun run = runTool(scratch, arguments);
    EXPECT_EQ(run.status, 2);
    // Nothing may reach stdout, so a program that reads the output gets no half-made answer along
    // with status 2.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("dibtool"), std::string::npos) << run.err;
  }
}

TEST(ToolInfo, FileThatCannotBeOpenedExitsTwo) {
  ScratchDir scratch;
  // A path that does not exist and a folder: neither can be read as a file, and both must be named
  // in the message.
  std::vector<std::string> paths = {scratch.file("no-such-file.bmp"), scratch.path().string()};
#if defined(_WIN32)
  // A file another process holds open without sharing it cannot be opened.
  const std::string locked = scratch.write("locked.bmp", topDownBitmap());
  const HANDLE holder =
      CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Stops before the handle gets an owner, so an invalid one is not passed to CloseHandle.
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // Declared after `scratch`, so it is destroyed first: the file is closed before the scratch
  // folder goes, also when the test ends early.
  const std::unique_ptr<void, decltype(&CloseHandle)> closeHolder(holder, &CloseHandle);
  paths.push_back(locked);
#else
  // Permissions do not keep root out, so an unreadable file is only tried as another user.
  if (geteuid() != 0) {
    const std::string locked = scratch.write("locked.bmp", topDownBitmap());
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    paths.push_back(locked);
  }
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    for (const bool json : {false, true}) {
      const ToolRun run = runTool(scratch, json ? std::vector<std::string>{"info", "--json", path}
                                                : std::vector<std::string>{"info", path});
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      // The path must appear as it was given, with --json as well as without.
      EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    }
  }
}

TEST(ToolInfo, MissingFilterLibraryExitsTwo) {
  ScratchDir scratch;
  const std::string path = scratch.write("top.bmp", topDownBitmap());
  // The variable names the library to load. The picture itself is good, so the status of 2 can
  // come from the missing library alone, and the message has to name it.
  const ToolRun run = runTool(scratch, {"info", path}, "DIBFLT_LIBRARY=" + scratch.file("libnothing.so"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("libnothing.so"), std::string::npos) << run.err;
}

// ---- help ----------------------------------------------------------------

TEST(ToolHelp, DocumentsEveryCommandAndOption) {
  ScratchDir scratch;
  const ToolRun run = runTool(scratch, {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  for (const char* text :
       {"info [--page N] [--json] FILE", "--page N", "--json", "DIBFLT_LIBRARY", "Exit status"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << "missing '" << text << "'";
  }
  // Ties the help text to the JSON output: a key that is printed but not described fails here.
  for (const std::string& key : INFO_KEYS) EXPECT_NE(run.out.find(key), std::string::npos) << key;

  // Three ways to ask for help, with a command named before or after, or with none. All must
  // succeed and show the same usage line.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"help", "info"}, std::vector<std::string>{"info", "--help"},
        std::vector<std::string>{"-h"}}) {
    const ToolRun other = runTool(scratch, arguments);
    EXPECT_EQ(other.status, 0);
    EXPECT_NE(other.out.find("usage: dibtool info [--page N] [--json] FILE"), std::string::npos) << other.out;
  }
}

// Windows programs take /? and -? for help as well.
#if defined(_WIN32)
TEST(ToolHelp, SlashAndDashQuestionMarkAskForHelpOnWindows) {
  ScratchDir scratch;
  const ToolRun help = runTool(scratch, {"--help"});
  for (const char* asked : {"/?", "-?"}) {
    SCOPED_TRACE(asked);
    const ToolRun run = runTool(scratch, {asked});
    EXPECT_EQ(run.status, 0) << run.err;
    // The general help must be the same to the byte, while the help of the command needs only to
    // begin with its usage line.
    EXPECT_EQ(run.out, help.out);
    const ToolRun command = runTool(scratch, {"info", asked});
    EXPECT_EQ(command.status, 0) << command.err;
    EXPECT_EQ(command.out.rfind("usage: dibtool info [--page N] [--json] FILE", 0), 0u) << command.out;
  }
}
#endif

// --version: the project's version, then each library's as it reports itself.
TEST(ToolHelp, VersionNamesTheToolAndItsLibraries) {
  ScratchDir scratch;
  const ToolRun run = runTool(scratch, {"--version"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> lines;
  // Collects lines that end in a newline. An unfinished last line is dropped, and the count below
  // then comes out short.
  for (size_t at = 0; at < run.out.size();) {
    const size_t end = run.out.find('\n', at);
    if (end == std::string::npos) break;
    lines.push_back(run.out.substr(at, end - at));
    at = end + 1;
  }
  // Must stop the test when it fails, as the lines are read by index from here on.
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0], std::string("dibtool ") + DIBFLT_PROJECT_VERSION);
  // The space at the end of each name is part of the match, so what is cut off after it is the
  // version alone: "1.2.3" passes, "1.2b" or an empty rest does not.
  const char* libraries[] = {"libpng ", "zlib ", "libimagequant "};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i + 1].rfind(libraries[i], 0), 0u) << lines[i + 1];
    const std::string version = lines[i + 1].substr(std::string(libraries[i]).size());
    // A dotted version: digits, at least one dot.
    EXPECT_TRUE(!version.empty() && version.find('.') != std::string::npos &&
                version.find_first_not_of("0123456789.") == std::string::npos)
        << lines[i + 1];
  }
}

#if defined(_WIN32)
// cmd leaves * and ? to the program: dibtool expands them in an unquoted
// argument's last component, in name order, keeping the folder as typed (its
// separators too); a quoted argument, or one that matches nothing, stays as
// it is.
TEST(ToolWildcards, UnquotedWildcardsExpandInNameOrderAsTyped) {
  ScratchDir scratch;
  const std::string folder = scratch.path().string();
  // The same folder is spelled both ways, because the temporary path may come with either
  // separator or a mix of them.
  std::string forward = folder;
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  std::string backward = folder;
  for (char& c : backward) {
    if (c == '/') c = '\\';
  }
  // Written before A.bmp, so an expansion in the order of creation would give the wrong sequence.
  scratch.write("b.bmp", topDownBitmap());
  scratch.write("A.bmp", topDownBitmap());
  scratch.write("c.ico", threeImageIcon());
  std::filesystem::create_directories(scratch.path() / "with space");
  scratch.write("with space/d.bmp", topDownBitmap());
  struct Case {
    const char* name;
    std::string argument;
    int status;
    std::vector<std::string> described;  // in order
    std::string missing;                 // named as missing, "" for none
  };
  // "*.?c?" finds c.ico alone: the extension needs three letters with "c" in the middle. The
  // quoted case would find d.bmp if it were expanded, so its status of 2 shows that the pattern
  // was taken literally.
  const Case cases[] = {
      {"star_backslashes", backward + "\\*.bmp", 0, {backward + "\\A.bmp", backward + "\\b.bmp"}, ""},
      {"question_mark_slashes", forward + "/?.bmp", 0, {forward + "/A.bmp", forward + "/b.bmp"}, ""},
      {"star_and_question_mark", backward + "\\*.?c?", 0, {backward + "\\c.ico"}, ""},
      {"quoted_stays", backward + "\\with space\\*.bmp", 2, {}, backward + "\\with space\\*.bmp"},
      {"nothing_matches", backward + "\\*.none", 2, {}, backward + "\\*.none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "with space" makes the argument quoted on the command line.
    const ToolRun run = runTool(scratch, {"info", c.argument});
    EXPECT_EQ(run.status, c.status) << run.err;
    // Each search begins after the last match, so names that are all present but in the wrong
    // order fail too.
    size_t at = 0;
    for (const std::string& name : c.described) {
      // The heading is the name followed by the first line of its description; a name that merely
      // turns up in a message does not match.
      const size_t found = run.out.find(name + "\n  format", at);
      EXPECT_NE(found, std::string::npos) << name << " in\n" << run.out;
      if (found != std::string::npos) at = found + 1;
    }
    if (!c.missing.empty()) {
      EXPECT_NE(run.err.find(c.missing + ": no such file"), std::string::npos) << run.err;
    }
  }
}
#endif

#if defined(_WIN32)
// On a console the tool writes through WriteConsoleW: a name in any script
// shows as its characters, whatever the console's code page. The test makes
// a console of its own when it has none, runs the tool on it, and reads the
// screen back.
TEST(ToolConsole, AConsoleShowsNamesInEveryScript) {
  // Remembers whether the console is the test's own, since one that was there before must not be
  // freed.
  const bool made = GetConsoleWindow() == nullptr && AllocConsole();
  // CONOUT$ opens the screen of the console itself, even when the test's stdout goes to a file or
  // a pipe.
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
    if (made) FreeConsole();
    GTEST_SKIP() << "no console can be made here";
  }
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  // Blanks the whole buffer, so a name left from earlier output can't satisfy the checks.
  FillConsoleOutputCharacterW(screen, L' ', cells, COORD{0, 0}, &done);
  SetConsoleCursorPosition(screen, COORD{0, 0});
  SetConsoleOutputCP(437);  // a code page that has none of the name's letters
  ScratchDir scratch;
  const std::string name = scratch.write("файл 画像.bmp", topDownBitmap());
  // Both paths are quoted, as the name has a space in it. The string can't be const:
  // CreateProcessW may write to the buffer it is given.
  std::wstring commandLine = L"\"" + wideFromUtf8(DIBTOOL_PATH) + L"\" info \"" + wideFromUtf8(name) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  WaitForSingleObject(process.hProcess, INFINITE);
  // Starts at a value other than 0, so a failed query is not taken for success.
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Holds the whole screen as one string, row after row with no line ends, so a name that wraps at
  // the edge is still found in one piece.
  std::wstring shown(cells, L' ');
  ReadConsoleOutputCharacterW(screen, shown.data(), cells, COORD{0, 0}, &done);
  CloseHandle(screen);
  if (made) FreeConsole();
  EXPECT_EQ(code, 0u);
  // A console may give a wide character two cells: each script is looked for on its own.
  EXPECT_NE(shown.find(L"файл "), std::wstring::npos) << "the console shows the name otherwise";
  EXPECT_NE(shown.find(L"画"), std::wstring::npos) << "the console shows the name otherwise";
}
#endif

// ---- no file makes the tool crash ------------------------------------------

TEST(ToolInfo, EveryPrefixOfAnIconExitsCleanly) {
  ScratchDir scratch;
  const std::vector<uint8_t> whole = threeImageIcon();
  // The bound is the 6-byte header, three directory entries of 16 bytes and 48 bytes more, which
  // is 102. The lengths from 0 up to it cut inside each of these parts, and the icon must be at
  // least that long for the copy to stay inside it.
  for (size_t length = 0; length <= 6 + 3 * 16 + 48; ++length) {
    const std::string path = scratch.write(
        "prefix.ico",
        std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    const ToolRun run = runTool(scratch, {"info", "--json", path});
    EXPECT_TRUE(run.status == 0 || run.status == 1) << "length " << length << " status " << run.status;
    // A file cut short must still give one complete object, so the output can be parsed whatever
    // the status.
    EXPECT_TRUE(parseFlatObject(run.out).has_value()) << "length " << length;
  }
}

TEST(ToolInfo, EveryCorpusFileExitsCleanly) {
  const std::filesystem::path root = std::filesystem::path(DIBFLT_CORPUS_DIR) / "bmpsuite";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  ScratchDir scratch;
  for (const char* folder : {"g", "b", "x"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      const ToolRun run = runTool(scratch, {"info", "--json", entry.path().string()});
      // Either status will do, as the corpus may hold files the filter refuses. A crash would end
      // the process with some other status.
      EXPECT_TRUE(run.status == 0 || run.status == 1) << entry.path() << " status " << run.status;
      auto json = infoJson(run.out);
      // The object and the exit status must tell the same story: 0 goes with a result of 1, and
      // any other result goes with 1.
      EXPECT_EQ(json["result"].number == 1, run.status == 0) << entry.path();
    }
  }
}

}  // namespace
