// The save driver: formats and depths, the requests it refuses, the callback
// protocol and the order of its clean-up, and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "interface/dibflt.h"
#include "support/save_helpers.h"
#include "support/scratch_file.h"

using savetest::SaveRecorder;
using savetest::slice;
using savetest::u16At;
using savetest::u32At;
using savetest::withoutMaskService;
using standin::Service;

namespace {

// Runs one save with the recorder's callbacks. Without options it uses the plain page options. The
// request is copied to out after fltSave returns, so callers can check what the driver did to
// format and flags. Read only such plain fields from the copy: its options pointer may refer to
// the local none, which ends with this function.
int32_t save(SaveRecorder& recorder, const std::string& path, int32_t format, FileOptions* options = nullptr,
             SaveRequest* out = nullptr) {
  FileOptions none = savetest::pageOptions();
  SaveRequest request = recorder.request(path, format, options ? options : &none);
  const int32_t result = fltSave(&request);
  if (out != nullptr) *out = request;
  return result;
}

// Builds the pixel block a file should hold, by joining the recorder's rows in the order given.
// The entries are indices into recorder.rows and aren't range-checked, so pass only rows the
// recorder has.
std::vector<uint8_t> concatRows(const SaveRecorder& recorder, const std::vector<int32_t>& order) {
  std::vector<uint8_t> bytes;
  for (int32_t row : order)
    bytes.insert(bytes.end(), recorder.rows[static_cast<size_t>(row)].begin(),
                 recorder.rows[static_cast<size_t>(row)].end());
  return bytes;
}

// What each format code and depth produces.
enum class Written { Win, Rle4, Rle8, Os2V1, Os2V2, Icon, Cursor, Refused };

// One row of the expectation table. formatAfter is the format field expected in the request once
// fltSave has returned. It differs from format only where a run-length request falls back to the
// plain layout.
struct FormatCase {
  int32_t format;
  int32_t depth;
  Written written;
  int32_t formatAfter;
};

// Builds 42 cases, seven format codes at each of six depths. At 16 and 32 bits only format 6 is
// accepted.
std::vector<FormatCase> formatCases() {
  std::vector<FormatCase> cases;
  const int32_t depths[] = {1, 4, 8, 16, 24, 32};
  for (int32_t depth : depths) {
    const bool common = depth != 16 && depth != 32;
    cases.push_back({6, depth, Written::Win, 6});
    // Run-length output exists at 4 and 8 bits only. At 1 and 24 bits format 84 is written as a
    // plain file and the request then reads 6, while at 16 and 32 bits it is refused and the
    // request keeps 84.
    if (!common) {
      cases.push_back({84, depth, Written::Refused, 84});
    } else if (depth == 4 || depth == 8) {
      cases.push_back({84, depth, depth == 4 ? Written::Rle4 : Written::Rle8, 84});
    } else {
      cases.push_back({84, depth, Written::Win, 6});
    }
    cases.push_back({14, depth, common ? Written::Os2V1 : Written::Refused, 14});
    cases.push_back({74, depth, common ? Written::Os2V2 : Written::Refused, 74});
    cases.push_back({200, depth, common ? Written::Os2V2 : Written::Refused, 200});
    cases.push_back({91, depth, common ? Written::Icon : Written::Refused, 91});
    cases.push_back({92, depth, common ? Written::Cursor : Written::Refused, 92});
  }
  return cases;
}

class FormatsAndDepths : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatsAndDepths, WriteTheLayoutOfTheTable) {
  const FormatCase& c = GetParam();
  // The icon and cursor branches below expect the plain mask, so the mask service has to be out of
  // the way before the save.
  withoutMaskService();
  ScratchDir dir;
  const std::string path = dir.file("out.bin");
  SaveRecorder recorder(5, 3, c.depth);
  SaveRequest request;
  const int32_t result = save(recorder, path, c.format, nullptr, &request);
  // Checked ahead of the refusal branch, so it also proves that a refused request keeps its format
  // code.
  EXPECT_EQ(request.format, c.formatAfter);
  if (c.written == Written::Refused) {
    EXPECT_EQ(result, FLT_E_BITS);
    // A refusal for depth comes before the start callback, so no event at all is recorded, not
    // even the end callback.
    EXPECT_EQ(recorder.events.size(), 0u);
    EXPECT_EQ(request.flags, 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
    return;
  }
  ASSERT_EQ(result, FLT_OK);
  EXPECT_EQ(recorder.depthSeenByStart, c.depth);
  EXPECT_EQ(request.flags, c.depth > 8 ? SAVE_DEEP_PIXELS : 0u);
  const std::vector<uint8_t> bytes = readWholeFile(path);
  // Palette entries by depth: 2, 16 or 256 for 1, 4 or 8 bits, and none above that.
  const uint32_t palette = c.depth <= 8 ? 1u << c.depth : 0;
  const std::vector<uint8_t> rows = concatRows(recorder, {0, 1, 2});
  switch (c.written) {
    case Written::Win:
    case Written::Rle4:
    case Written::Rle8: {
      EXPECT_EQ(u16At(bytes, 0), 0x4D42u);
      EXPECT_EQ(u32At(bytes, 14), 40u);
      // The compression field of the header is 1 for 8-bit run-length, 2 for 4-bit run-length and
      // 0 for plain rows.
      const uint32_t compression = c.written == Written::Rle8 ? 1 : c.written == Written::Rle4 ? 2 : 0;
      EXPECT_EQ(u32At(bytes, 14 + 16), compression);
      // The pixels start after the 14-byte file header, the 40-byte info header and four bytes per
      // palette entry. At 8 bits that is 54 + 1024 = 1078.
      EXPECT_EQ(u32At(bytes, 10), 54 + 4 * palette);
      // The length of run-length data depends on the row contents, so exact size and bytes are
      // compared only for plain rows.
      if (compression == 0) {
        ASSERT_EQ(bytes.size(), 54 + 4 * palette + rows.size());
        EXPECT_EQ(slice(bytes, 54 + 4 * palette, rows.size()), rows);
      }
      break;
    }
    case Written::Os2V1:
      EXPECT_EQ(u32At(bytes, 14), 12u);
      // The old OS/2 header has 12 bytes, so 14 + 12 = 26, and its palette entries take three
      // bytes instead of four. At 8 bits the pixels start at 26 + 768 = 794.
      ASSERT_EQ(bytes.size(), 26 + 3 * palette + rows.size());
      EXPECT_EQ(slice(bytes, 26 + 3 * palette, rows.size()), rows);
      break;
    case Written::Os2V2:
      EXPECT_EQ(u32At(bytes, 14), 64u);
      // Here the header has 64 bytes, so the palette starts at 14 + 64 = 78, and its entries take
      // four bytes again.
      ASSERT_EQ(bytes.size(), 78 + 4 * palette + rows.size());
      EXPECT_EQ(slice(bytes, 78 + 4 * palette, rows.size()), rows);
      break;
    case Written::Icon:
    case Written::Cursor:
      EXPECT_EQ(u16At(bytes, 2), c.written == Written::Cursor ? 2u : 1u);
      // 62 is the 6-byte directory, one 16-byte entry and the 40-byte header. Behind the pixels
      // come three mask rows, each of 5 bits padded to 4 bytes.
      ASSERT_EQ(bytes.size(), 62 + 4 * palette + rows.size() + 3 * 4);
      EXPECT_EQ(slice(bytes, 62 + 4 * palette, rows.size()), rows);
      // The plain mask: every pixel drawn, so the 5 bits of each stored mask row are 0.
      for (size_t row = 0; row < 3; ++row) EXPECT_EQ(bytes[bytes.size() - 12 + 4 * row] & 0xF8, 0);
      break;
    case Written::Refused: break;
  }
  EXPECT_EQ(recorder.startCalls(), 1);
  EXPECT_EQ(recorder.endCalls(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, FormatsAndDepths, testing::ValuesIn(formatCases()),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                           // Googletest needs unique names made of letters, digits and
                           // underscores. Format and depth together identify a case, as in
                           // Format84Depth4.
                           return "Format" + std::to_string(info.param.format) + "Depth" +
                                  std::to_string(info.param.depth);
                         });

TEST(SaveDriver, SizesTheFormatsCannotHoldAreRefusedBeforeAnything) {
  struct Case {
    int32_t format;
    int32_t depth;
    int32_t width;
    int32_t height;
    int32_t expected;
  };
  // Icons and cursors end at 255 pixels a side and format 14 at 65535, while format 74 still takes
  // 65536. The 300x300 icon at 16 bits answers FLT_E_BITS, which fixes the order of the checks:
  // depth first, then size.
  const Case cases[] = {
      {91, 8, 255, 255, FLT_OK},          {91, 8, 256, 16, FLT_E_ICON_SIZE},
      {92, 8, 16, 256, FLT_E_ICON_SIZE},  {91, 16, 300, 300, FLT_E_BITS},
      {92, 2, 16, 16, FLT_E_BITS},        {14, 1, 65535, 1, FLT_OK},
      {14, 1, 65536, 1, FLT_E_ICON_SIZE}, {14, 24, 1, 65536, FLT_E_ICON_SIZE},
      {74, 1, 65536, 1, FLT_OK},          {6, 0, 1, 1, FLT_E_BITS},
      {6, 2, 1, 1, FLT_E_BITS},           {84, 32, 1, 1, FLT_E_BITS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " depth " << c.depth << " " << c.width << "x"
                                    << c.height);
    withoutMaskService();
    ScratchDir dir;
    const std::string path = dir.file("out.bin");
    SaveRecorder recorder(c.width, c.height, c.depth);
    SaveRequest request;
    EXPECT_EQ(save(recorder, path, c.format, nullptr, &request), c.expected);
    // A refused request must come back as it went in, with format and flags unchanged, no callback
    // made and no file created.
    if (c.expected != FLT_OK) {
      EXPECT_TRUE(recorder.events.empty());
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_EQ(request.format, c.format);
      EXPECT_EQ(request.flags, 0u);
    }
  }
}

TEST(SaveDriver, MissingPointersAreRefused) {
  ScratchDir dir;
  const std::string path = dir.file("out.bmp");
  SaveRecorder recorder(4, 4, 8);
  FileOptions options = savetest::pageOptions();
  // Each round clears one pointer of a fresh request. The options are cleared on an icon request,
  // the other five pointers on a Windows bitmap. The recorder is shared, so the empty event list
  // at the end covers all rounds.
  for (int field = 0; field < 6; ++field) {
    SCOPED_TRACE(field);
    SaveRequest request = recorder.request(path, field == 5 ? FORMAT_ICON : FORMAT_WIN_BMP, &options);
    switch (field) {
      case 0: request.fileName = nullptr; break;
      case 1: request.bitmap = nullptr; break;
      case 2: request.saveStartCallback = nullptr; break;
      case 3: request.saveRowCallback = nullptr; break;
      case 4: request.saveEndCallback = nullptr; break;
      case 5: request.options = nullptr; break;
    }
    EXPECT_EQ(fltSave(&request), FLT_E_NULL);
  }
  EXPECT_EQ(fltSave(nullptr), FLT_E_NULL);
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SaveDriver, FlagWordAroundTheStartCallback) {
  for (int32_t startResult : {1, 0, -3}) {
    SCOPED_TRACE(startResult);
    ScratchDir dir;
    SaveRecorder recorder(2, 2, 24);
    recorder.startResult = startResult;
    recorder.flagsSetByStart = 0x80;
    FileOptions options = savetest::pageOptions();
    const std::string path = dir.file("out.bmp");
    SaveRequest request = recorder.request(path, FORMAT_WIN_BMP, &options);
    // The caller's bits 0x3 must survive. The driver adds SAVE_DEEP_PIXELS before the start
    // callback because the depth is 24, and the 0x80 set by the callback is still there on return,
    // whether the save goes on or is stopped.
    request.flags = 0x3;
    EXPECT_EQ(fltSave(&request), startResult);
    EXPECT_EQ(recorder.flagsSeenByStart, 0x3u | SAVE_DEEP_PIXELS);
    EXPECT_EQ(request.flags, 0x83u | SAVE_DEEP_PIXELS);
  }
}

TEST(SaveDriver, StartCallbackResults) {
  struct Case {
    int32_t startResult;
    int32_t expected;
    bool fileLeft;
  };
  // Zero and negative results stop the save and are returned unchanged, with no file made. Any of
  // the positive ones lets it go on, and with three rows to fetch the final result is FLT_OK, even
  // for 2.
  const Case cases[] = {{0, 0, false}, {-77, -77, false}, {1, FLT_OK, true}, {2, FLT_OK, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startResult);
    ScratchDir dir;
    const std::string path = dir.file("out.bmp");
    SaveRecorder recorder(4, 3, 8);
    recorder.startResult = c.startResult;
    EXPECT_EQ(save(recorder, path, FORMAT_WIN_BMP), c.expected);
    EXPECT_EQ(std::filesystem::exists(path), c.fileLeft);
    // Once the start callback has run, the end callback is owed exactly once, also when the start
    // callback itself stopped the save.
    EXPECT_EQ(recorder.endCalls(), 1);
    EXPECT_EQ(recorder.events.back().what, "end");
  }
}

// A work bitmap the file can't be written from stops the save after the start callback.
TEST(SaveDriver, UnusableWorkBitmapIsRefused) {
  struct Case {
    const char* name;
    void (*spoil)(SaveRecorder&);
    int32_t expected;
  };
  // The work bitmap has to match the source in width, height and depth. In the last case both
  // widths are -4, so comparing them finds no difference and the negative value has to be caught
  // by itself.
  const Case cases[] = {
      {"nothing handed out", [](SaveRecorder& r) { r.handOutNothing = true; }, FLT_E_NULL},
      {"rows too short", [](SaveRecorder& r) { r.workTooNarrow = true; }, FLT_E_FORMAT},
      {"other width", [](SaveRecorder& r) { r.work.width = 40; }, FLT_E_FORMAT},
      {"other height", [](SaveRecorder& r) { r.work.height = 1; }, FLT_E_FORMAT},
      {"other depth", [](SaveRecorder& r) { r.work.bitsPerPixel = 24; }, FLT_E_FORMAT},
      {"negative width", [](SaveRecorder& r) { r.source.width = r.work.width = -4; }, FLT_E_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    withoutMaskService();
    for (int32_t format : {FORMAT_WIN_BMP_RLE, FORMAT_ICON}) {
      ScratchDir dir;
      const std::string path = dir.file("out.bin");
      SaveRecorder recorder(4, 3, 8);
      // The recorder is spoilt after construction and before the save, so the bad bitmap is what
      // the driver meets after the start callback.
      c.spoil(recorder);
      EXPECT_EQ(save(recorder, path, format), c.expected);
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_EQ(recorder.endCalls(), 1);
      EXPECT_EQ(recorder.count("row"), 0);
    }
  }
}

TEST(SaveDriver, RowCallbackFailingOnTheThirdRow) {
  withoutMaskService();
  for (int32_t format : {FORMAT_WIN_BMP, FORMAT_ICON}) {
    SCOPED_TRACE(format);
    ScratchDir dir;
    const std::string path = dir.file("out.bin");
    SaveRecorder recorder(4, 5, 8);
    // Row numbers count from 0, so 2 is the third fetch. The failing call is counted as well,
    // which gives three row events but only two rows in the file.
    recorder.failRowNumber = 2;
    recorder.rowFailure = -42;
    EXPECT_EQ(save(recorder, path, format), -42);
    EXPECT_EQ(recorder.endCalls(), 1);
    EXPECT_EQ(recorder.count("row"), 3);
    const std::vector<uint8_t> bytes = readWholeFile(path);
    // Bytes ahead of the pixels: 22 + 40 + 1024 = 1086 for the icon, 14 + 40 + 1024 = 1078 for the
    // bitmap. Each row of 4 pixels at 8 bits adds 4 bytes, without padding.
    const size_t headers = format == FORMAT_ICON ? 22 + 40 + 1024 : 1078;
    ASSERT_EQ(bytes.size(), headers + 2 * 4);
    EXPECT_EQ(slice(bytes, headers, 8), concatRows(recorder, {0, 1}));
  }
}

TEST(SaveDriver, RowsAreFetchedBottomRowFirst) {
  withoutMaskService();
  struct Case {
    int32_t rowOrder;
    std::vector<int32_t> expected;
  };
  // The files store the bottom row first. In a top-first source of height 3 that is row 2, so the
  // fetches run 2, 1, 0.
  const Case cases[] = {{ROW_ORDER_BOTTOM_FIRST, {0, 1, 2}}, {ROW_ORDER_TOP_FIRST, {2, 1, 0}}};
  for (const Case& c : cases) {
    for (int32_t format : {FORMAT_WIN_BMP, FORMAT_WIN_BMP_RLE, FORMAT_OS2_V1, FORMAT_CURSOR}) {
      SCOPED_TRACE(testing::Message() << "row order " << c.rowOrder << " format " << format);
      ScratchDir dir;
      SaveRecorder recorder(4, 3, 8, c.rowOrder);
      standin::setCallLogging(true);
      standin::clearCallLog();
      ASSERT_EQ(save(recorder, dir.file("out.bin"), format), FLT_OK);
      EXPECT_EQ(recorder.rowsFetched(), c.expected);
      // Mask rows are read through the kernel and not the row callback, so their order is taken
      // from the call log, where argument 2 is the row number. They must follow the pixel rows, or
      // the mask would be upside down against the image.
      if (format == FORMAT_CURSOR) {
        std::vector<int32_t> maskRows;
        for (const standin::CallRecord& call : standin::callLog()) {
          if (call.service == Service::BitmapReadRow)
            maskRows.push_back(static_cast<int32_t>(call.args.at(2)));
        }
        EXPECT_EQ(maskRows, c.expected);
      }
    }
  }
}

TEST(SaveDriver, HeightZeroFetchesNoRow) {
  struct Case {
    int32_t startResult;
    int32_t expected;
    size_t length;
  };
  // With 1 the file is finished (end-of-bitmap code, sizes corrected); with 2 it is closed as it stands.
  const Case cases[] = {{1, FLT_OK, 1078 + 2}, {2, 2, 1078}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startResult);
    ScratchDir dir;
    const std::string path = dir.file("out.bmp");
    SaveRecorder recorder(4, 0, 8);
    recorder.startResult = c.startResult;
    // With no row to fetch, nothing replaces the start callback's result, so 2 is returned as 2.
    EXPECT_EQ(save(recorder, path, FORMAT_WIN_BMP_RLE), c.expected);
    EXPECT_EQ(recorder.count("row"), 0);
    EXPECT_EQ(recorder.endCalls(), 1);
    const std::vector<uint8_t> bytes = readWholeFile(path);
    ASSERT_EQ(bytes.size(), c.length);
    // Only the finished file has corrected sizes: 1078 + 2 = 1080 for the whole file and 2 for the
    // image data.
    if (c.startResult == 1) {
      EXPECT_EQ(u32At(bytes, 2), 1080u);
      EXPECT_EQ(u32At(bytes, 34), 2u);
    }
  }
}

TEST(SaveDriver, OneRunLengthRowFile) {
  ScratchDir dir;
  const std::string path = dir.file("one.bmp");
  SaveRecorder recorder(4, 1, 8);
  recorder.rows[0] = {5, 5, 5, 5};
  ASSERT_EQ(save(recorder, path, FORMAT_WIN_BMP_RLE), FLT_OK);
  const std::vector<uint8_t> bytes = readWholeFile(path);
  ASSERT_EQ(bytes.size(), 1084u);
  EXPECT_EQ(u32At(bytes, 2), 1084u);
  EXPECT_EQ(u32At(bytes, 34), 6u);
  // 4, 5 is a run of four pixels of value 5, then 0, 0 ends the row and 0, 1 ends the bitmap.
  // These 6 bytes behind the 1078 of headers and palette make 1084.
  EXPECT_EQ(slice(bytes, 1078, 6), (std::vector<uint8_t>{4, 5, 0, 0, 0, 1}));
}

TEST(SaveDriver, IconOf32By32AtFourBits) {
  withoutMaskService();
  ScratchDir dir;
  const std::string path = dir.file("icon.ico");
  SaveRecorder recorder(32, 32, 4);
  ASSERT_EQ(save(recorder, path, FORMAT_ICON), FLT_OK);
  const std::vector<uint8_t> bytes = readWholeFile(path);
  // 22 + 40 of headers, 16 palette entries of 4 bytes, 32 pixel rows of 16 bytes and 32 mask rows
  // of 4 bytes: 62 + 64 + 512 + 128 = 766.
  ASSERT_EQ(bytes.size(), 766u);
  // The directory entry starts at 6 and holds the image's length at offset 8. That length leaves
  // out the 22 bytes of directory and entry.
  EXPECT_EQ(u32At(bytes, 6 + 8), 766u - 22u);
  EXPECT_EQ(slice(bytes, 766 - 128, 128), std::vector<uint8_t>(128, 0));  // opaque everywhere
}

// A save over a longer file ends the file where the new content ends, whatever the way out.
TEST(SaveDriver, OldBytesBeyondTheNewEndAreCut) {
  withoutMaskService();
  struct Case {
    const char* name;
    int32_t format;
    int32_t failRow;
    int32_t expected;
    size_t length;
  };
  // A failRow of -1 means no failure. Each icon row counts 8 bytes, 4 of pixels and 4 of mask. A
  // failed run-length save keeps the rows already encoded but gets no end-of-bitmap code, hence no
  // + 2.
  const Case cases[] = {
      {"plain", FORMAT_WIN_BMP, -1, FLT_OK, 1078 + 3 * 4},
      {"run-length", FORMAT_WIN_BMP_RLE, -1, FLT_OK, 1078 + 3 * 4 + 2},
      {"icon", FORMAT_ICON, -1, FLT_OK, 22 + 40 + 1024 + 3 * 8},
      {"row fails", FORMAT_WIN_BMP, 1, -8, 1078 + 4},
      {"run-length row fails", FORMAT_WIN_BMP_RLE, 2, -8, 1078 + 2 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.write("old.bin", std::vector<uint8_t>(5000, 0xCC));
    SaveRecorder recorder(4, 3, 8);
    // Equal pixels make each row encode to exactly 4 bytes, one run and one end-of-row code, so
    // the run-length sizes in the table can be computed.
    for (auto& row : recorder.rows) row = {9, 9, 9, 9};
    recorder.failRowNumber = c.failRow;
    recorder.rowFailure = -8;
    EXPECT_EQ(save(recorder, path, c.format), c.expected);
    const std::vector<uint8_t> bytes = readWholeFile(path);
    EXPECT_EQ(bytes.size(), c.length);
  }
}

TEST(SaveDriver, OpenFailureAfterTheStartCallback) {
  withoutMaskService();
  ScratchDir dir;
  // The parent directory doesn't exist, so opening for writing fails. By then the start callback
  // has run, which is why the end callback is still expected.
  const std::string path = (dir.path() / "no-such-dir" / "out.ico").string();
  SaveRecorder recorder(4, 4, 8);
  EXPECT_EQ(save(recorder, path, FORMAT_ICON), FLT_E_OPEN_WRITE);
  EXPECT_EQ(recorder.startCalls(), 1);
  EXPECT_EQ(recorder.endCalls(), 1);
}

// The file is closed before the mask is released, and the end callback comes last.
TEST(SaveDriver, CleanUpOrderOnEveryWayOut) {
  struct Case {
    const char* name;
    int32_t failRow;
    std::vector<Service> lastCalls;
  };
  // Both ways out must end with the same five calls: cut the file, close it, unlock and free the
  // mask bitmap, then free the memory block.
  const Case cases[] = {
      {"success",
       -1,
       {Service::FileWrite, Service::FileClose, Service::BitmapUnlock, Service::BitmapFree,
        Service::MemFree}},
      {"row fails",
       0,
       {Service::FileWrite, Service::FileClose, Service::BitmapUnlock, Service::BitmapFree,
        Service::MemFree}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    withoutMaskService();
    ScratchDir dir;
    SaveRecorder recorder(4, 4, 8);
    recorder.failRowNumber = c.failRow;
    standin::setCallLogging(true);
    standin::clearCallLog();
    save(recorder, dir.file("out.ico"), FORMAT_ICON);
    const std::vector<standin::CallRecord>& log = standin::callLog();
    ASSERT_EQ(recorder.endCalls(), 1);
    // Nothing of the kernel is called after the end callback ...
    EXPECT_EQ(recorder.events.back().logPosition, log.size());
    // ... and the file is opened only after the start callback and the mask.
    const size_t startAt = recorder.events.front().logPosition;
    for (size_t i = 0; i < startAt; ++i) EXPECT_NE(log[i].service, Service::FileOpen);
    // Takes the tail of the log, starting as many calls before its end as the case lists.
    const std::vector<Service> services = savetest::loggedServices(log.size() - c.lastCalls.size());
    EXPECT_EQ(services, c.lastCalls);
    EXPECT_EQ(log[log.size() - c.lastCalls.size()].args.at(2),
              0u);  // the write of 0 bytes that ends the file
    // The live counts were noted when the end callback ran, so everything the save acquired had
    // been released by then, and not just by the time fltSave returned.
    EXPECT_EQ(recorder.events.back().live, standin::LiveCounts{});
  }
}

TEST(SaveDriver, MaskThatCannotBeMadeStopsBeforeTheFile) {
  struct Case {
    const char* name;
    bool service;
    Service failing;
  };
  const Case cases[] = {
      {"no descriptor memory", false, Service::MemAlloc},
      {"plain mask refused", false, Service::BitmapCreate},
      {"mask service answers 0", true, Service::MaskFromBitmap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two cases must go through the plain mask, so the service is switched off. The
    // third needs it present in order to make it fail.
    if (!c.service) withoutMaskService();
    ScratchDir dir;
    const std::string path = dir.file("out.cur");
    SaveRecorder recorder(4, 4, 8);
    // Makes the first call of the named service fail.
    standin::injectFault({c.failing, false, 1, standin::FaultKind::Fail, 0});
    EXPECT_EQ(save(recorder, path, FORMAT_CURSOR), FLT_E_MEMORY);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(recorder.endCalls(), 1);
    EXPECT_EQ(recorder.events.back().live, standin::LiveCounts{});
    // Clears the fault and brings the mask service back, since the last case relies on it after
    // two rounds without it.
    standin::resetControls();
  }
}

}  // namespace
