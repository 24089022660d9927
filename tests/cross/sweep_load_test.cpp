// Fault sweep of fltLoad: each variant, an icon with its mask (with and
// without the mask service), raw data, bands, and odd read buffer sizes.
// Every kernel call the load makes fails in turn, and every read comes up one
// byte short. A buffered read that fails ends the data there, so its load
// must come out exactly as the load of the file cut at that point; a buffered
// read one byte short changes nothing, since the next fill asks again.
#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "standin/host.h"
#include "support/load_fixture.h"
#include "sweep_harness.h"
#include "testkit/sample_files.h"

// The case tables below are laid out by hand, one case to a line or two.
// clang-format off
namespace {

using sweep::Bytes;
using sweep::FaultPoint;
using sweep::Service;

struct LoadCase {
  const char* name;
  Bytes file;
  int32_t wantedBits = 32;
  int32_t width = 0;   // the image's: the target bitmap's size and, for raw data, the data's
  int32_t height = 0;
  int32_t stride = 0;  // bytes of each delivered row compared
  int32_t page = 1;
  int32_t bufferSize = 4093;
  // A band: first stored row (top-first files), top row (bottom-first files), row count.
  bool band = false;
  int32_t bandFirstRow = 0;
  int32_t bandTopRow = 0;
  int32_t bandRowCount = 0;
  // Raw data: the format code 156 to 159, and its description.
  int32_t rawFormat = 0;
  uint32_t rawFlags = 0;
  uint32_t dataOffset = 0;
  sweep::Slots slots{};
  int32_t cleanResult = FLT_OK;
  // How many of the last reads before the pixel data read the colour table or masks (-7).
  int32_t colourReads = 0;
};

std::vector<LoadCase> loadCases() {
  using namespace samples;
  std::vector<LoadCase> cases;
  auto add = [&](LoadCase c) { cases.push_back(std::move(c)); };
  add({.name = "windows_8bit", .file = bitmap(8, 7, 5), .wantedBits = 8, .width = 7, .height = 5, .stride = 8,
       .colourReads = 1});
  add({.name = "windows_8bit_16_colours", .file = bitmap(8, 7, 5, 40, 16), .wantedBits = 8, .width = 7, .height = 5,
       .stride = 8, .colourReads = 1});
  add({.name = "windows_1bit_buffer_7", .file = bitmap(1, 9, 3), .wantedBits = 1, .width = 9, .height = 3,
       .stride = 4, .bufferSize = 7, .colourReads = 1});
  add({.name = "windows_24bit_top_down", .file = bitmap(24, 3, -3), .width = 3, .height = 3, .stride = 12});
  add({.name = "windows_32bit", .file = bitmap(32, 2, 2), .width = 2, .height = 2, .stride = 8});
  add({.name = "windows_16bit_565", .file = bitfields565(), .wantedBits = 16, .width = 5, .height = 3, .stride = 12,
       .colourReads = 1});
  add({.name = "windows_rle8_buffer_5", .file = runLength(8, RLE8_STREAM, 6, 4), .wantedBits = 8, .width = 6,
       .height = 4, .stride = 8, .bufferSize = 5, .colourReads = 1});
  add({.name = "windows_rle4_buffer_1", .file = runLength(4, RLE4_STREAM, 5, 4), .wantedBits = 4, .width = 5,
       .height = 4, .stride = 4, .bufferSize = 1, .colourReads = 1});
  add({.name = "os2_core_8bit", .file = bitmap(8, 4, 3, 12), .wantedBits = 8, .width = 4, .height = 3, .stride = 4,
       .colourReads = 1});
  add({.name = "os2_extended_64_4bit", .file = bitmap(4, 6, 2, 64), .wantedBits = 4, .width = 6, .height = 2,
       .stride = 4, .colourReads = 1});
  add({.name = "os2_extended_108_24bit", .file = bitmap(24, 3, 2, 108), .width = 3, .height = 2, .stride = 12});
  add({.name = "bitmap_array", .file = bitmap(8, 4, 4, 40, 0, true), .wantedBits = 8, .width = 4, .height = 4,
       .stride = 4, .colourReads = 1});
  add({.name = "icon_page_1_of_3", .file = threeIcons(), .width = 16, .height = 16, .stride = 4, .page = 1,
       .bufferSize = 61, .colourReads = 1});
  add({.name = "icon_page_2_of_3", .file = threeIcons(), .width = 8, .height = 8, .stride = 8, .page = 2,
       .colourReads = 1});
  add({.name = "icon_page_3_of_3", .file = threeIcons(), .width = 4, .height = 4, .stride = 12, .page = 3});
  add({.name = "icon_without_mask_service", .file = twoIcons(), .width = 16, .height = 16, .stride = 8,
       .slots = {.applyMaskMissing = true}, .cleanResult = FLT_E_NULL, .colourReads = 1});
  add({.name = "cursor", .file = cursor(), .width = 16, .height = 16, .stride = 8, .colourReads = 1});
  add({.name = "band_bottom_up", .file = bitmap(8, 4, 12), .wantedBits = 8, .width = 4, .height = 12, .stride = 4,
       .band = true, .bandTopRow = 3, .bandRowCount = 5, .colourReads = 1});
  add({.name = "band_top_down", .file = bitmap(24, 2, -9), .width = 2, .height = 9, .stride = 8, .band = true,
       .bandFirstRow = 2, .bandRowCount = 4});
  // Raw data behind 64 bytes of something else, reached through the data offset.
  Bytes behind = pattern(64, 9);
  const Bytes raw8 = pattern(8 * 5, 8);
  behind.insert(behind.end(), raw8.begin(), raw8.end());
  add({.name = "raw_8bit_at_offset", .file = behind, .wantedBits = 8, .width = 7, .height = 5, .stride = 8,
       .rawFormat = FORMAT_RAW, .rawFlags = RAW_HAS_PALETTE, .dataOffset = 64});
  add({.name = "raw_16bit_565", .file = pattern(12 * 3, 16), .wantedBits = 16, .width = 5, .height = 3, .stride = 12,
       .bufferSize = 11, .rawFormat = FORMAT_RAW_BITFIELDS, .rawFlags = RAW_HAS_MASKS});
  add({.name = "raw_rle8", .file = RLE8_STREAM, .wantedBits = 8, .width = 6, .height = 4, .stride = 8,
       .bufferSize = 3, .rawFormat = FORMAT_RAW_RLE8});
  return cases;
}

struct LoadOutcome {
  int32_t result = 0;
  std::vector<Bytes> rows;
};

// Loads `file` as the case describes, with `point` armed.
LoadOutcome runLoad(const LoadCase& c, const Bytes& file, const FaultPoint* point,
                    std::vector<standin::CallRecord>* log) {
  ScratchDir dir;
  const std::string path = dir.write("load.bin", file);
  std::unique_ptr<loadtest::LoadSetup> setup;
  std::unique_ptr<standin::OwnedBitmap> target;
  auto prepare = [&] {
    setup = std::make_unique<loadtest::LoadSetup>(path, c.width, c.height, c.wantedBits, c.stride, c.bufferSize);
    target = std::make_unique<standin::OwnedBitmap>();
    ASSERT_EQ(target->make(c.width, c.height, c.wantedBits), FLT_OK);
    LoadRequest& request = setup->request;
    request.bitmap = target->get();
    request.options->page = c.page;
    request.partialLoad = c.band ? 1 : 0;
    request.bandFirstRow = c.bandFirstRow;
    request.bandTopRow = c.bandTopRow;
    request.bandRowCount = c.bandRowCount;
    if (c.rawFormat != 0) {
      setup->info.format = c.rawFormat;
      target->get()->colorCount = c.wantedBits <= 8 ? 1 << c.wantedBits : 0;
      target->get()->rowOrder = ROW_ORDER_BOTTOM_FIRST;
      setup->raw.rawFlags = c.rawFlags;
      setup->raw.dataOffset = c.dataOffset;
      setup->raw.redMask = 0xF800;
      setup->raw.greenMask = 0x7E0;
      setup->raw.blueMask = 0x1F;
      for (int i = 0; i < 256; ++i) setup->raw.palette[i] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
      request.useRawOffset = c.dataOffset != 0 ? 1 : 0;
    } else {
      setup->info.format = FORMAT_WIN_BMP;
    }
  };
  auto operation = [&] { return fltLoad(&setup->request); };
  LoadOutcome outcome;
  auto release = [&] {
    outcome.rows = setup->rowBytes();
    target.reset();
    setup.reset();
  };
  outcome.result = sweep::runOnce(prepare, operation, release, c.slots, point, log);
  return outcome;
}

// What the clean run's log tells about where each call belongs.
struct LoadMap {
  std::set<uint32_t> readBuffers;   // blocks of readBufferSize bytes: reads into them are buffered
  std::vector<size_t> bufferedReads;
  std::vector<size_t> headerReads;  // every other read, in order
  uint32_t pixelStart = 0;          // file position of the first buffered read
  int32_t firstBufferedCall = -1;   // log index of the first call of the row loop
};

LoadMap mapLoad(const LoadCase& c, const std::vector<standin::CallRecord>& log) {
  LoadMap map;
  for (size_t i = 0; i < log.size(); ++i) {
    const standin::CallRecord& r = log[i];
    if (r.service == Service::MemAlloc && static_cast<int32_t>(r.args[0]) == c.bufferSize) {
      map.readBuffers.insert(static_cast<uint32_t>(r.result));
      if (map.firstBufferedCall < 0) map.firstBufferedCall = static_cast<int32_t>(i);
    }
  }
  int32_t lastSeekResult = 0;
  bool started = false;
  for (size_t i = 0; i < log.size(); ++i) {
    const standin::CallRecord& r = log[i];
    if (r.service == Service::FileSeek && !started) lastSeekResult = r.result;
    if (r.service != Service::FileRead) continue;
    if (map.readBuffers.count(r.args[1]) != 0) {
      if (!started) map.pixelStart = static_cast<uint32_t>(lastSeekResult);
      started = true;
      map.bufferedReads.push_back(i);
    } else {
      map.headerReads.push_back(i);
    }
  }
  return map;
}

// What a failure must lead to.
struct Expectation {
  std::vector<int32_t> results;  // any of these
  enum class Rows { AsClean, Prefix, AsTruncated, Any } rows = Rows::Prefix;
  uint32_t truncateAt = 0;
};

Expectation expectLoad(const LoadCase& c, const FaultPoint& p, const LoadMap& map,
                       const std::vector<standin::CallRecord>& log, int32_t clean) {
  using Rows = Expectation::Rows;
  const size_t index = static_cast<size_t>(p.call - 1);
  const bool inRowLoop = map.firstBufferedCall >= 0 && index > static_cast<size_t>(map.firstBufferedCall);
  switch (p.service) {
    case Service::GetServiceTable: {
      // A failed fetch leaves the load's table empty: an icon's mask then finds no service.
      const bool iconFile = c.file[0] == 0 && c.file[1] == 0;
      if (iconFile) return {{FLT_E_NULL}, Rows::Prefix};
      return {{clean}, Rows::AsClean};
    }
    case Service::FileClose:
    case Service::MemFree:
    case Service::BitmapFree:
    case Service::BitmapLock:
    case Service::BitmapUnlock:
    case Service::BitmapWriteRow:
    case Service::BitmapSetPalette:
    case Service::StandardPalette:
      return {{clean}, Rows::AsClean};  // results that are not checked, by design
    case Service::FileOpen: return {{FLT_E_OPEN_READ}};
    case Service::MemAlloc: return {{FLT_E_MEMORY}};
    case Service::BitmapInit:
    case Service::BitmapAllocate: return {{-1}};  // the kernel's own code, passed back
    case Service::ApplyMask: return {{0}};        // the mask service's result
    case Service::FileRead: {
      if (std::find(map.bufferedReads.begin(), map.bufferedReads.end(), index) != map.bufferedReads.end()) {
        if (p.shortKind()) return {{clean}, Rows::AsClean};
        uint32_t delivered = map.pixelStart;
        for (size_t read : map.bufferedReads) {
          if (read >= index) break;
          delivered += static_cast<uint32_t>(std::max(0, log[read].result));
        }
        return {{}, Rows::AsTruncated, delivered};
      }
      const size_t nth = static_cast<size_t>(
          std::find(map.headerReads.begin(), map.headerReads.end(), index) - map.headerReads.begin());
      const bool colours = nth + static_cast<size_t>(c.colourReads) >= map.headerReads.size();
      return {{colours ? FLT_E_READ : FLT_E_FORMAT}};
    }
    case Service::FileSeek: {
      if (c.rawFormat != 0) return {{clean}, Rows::Any};  // positioning raw data is not checked
      if (p.origin() == SEEK_FROM_CURRENT && p.offset() == 0) return {{clean}, Rows::AsClean};  // a position query
      if (p.origin() == SEEK_FROM_CURRENT) {
        // Skipping the rows before a band is not checked; skipping the rest of a long header is.
        return inRowLoop ? Expectation{{clean}, Rows::Any} : Expectation{{FLT_E_FORMAT}};
      }
      const auto seeks = sweep::callsWhere(log, [](const auto& r) { return r.service == Service::FileSeek; });
      if (index == seeks.front()) return {{FLT_E_FORMAT}};  // back to byte 0: the headers are read from byte 2
      const bool afterQuery = index > 0 && log[index - 1].service == Service::FileSeek &&
                              static_cast<int32_t>(log[index - 1].args[2]) == SEEK_FROM_CURRENT;
      if (afterQuery) return {{FLT_E_SEEK}};  // the pixel data
      const bool iconFile = c.file[0] == 0 && c.file[1] == 0;
      if (!iconFile) return {{FLT_E_SEEK}};  // the info header
      // An icon's entry or image: where the file already stands, a seek that
      // fails changes nothing; anywhere else the wrong bytes would be read.
      const int32_t entry = 16 * c.page - 10;
      const int32_t standing = p.offset() == entry ? 6 : entry + 16;
      if (p.offset() == standing) return {{clean, FLT_E_FORMAT}, Rows::Prefix};
      return {{FLT_E_FORMAT}};
    }
    default:
      ADD_FAILURE() << "a load called " << standin::serviceName(p.service);
      return {};
  }
}

// GoogleTest prints a case by its name, not as raw bytes (which would read its padding).
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class LoadSweep : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadSweep, EveryFailureGivesItsCodeAndLeavesNothingBehind) {
  const LoadCase& c = GetParam();
  std::vector<standin::CallRecord> log;
  const LoadOutcome clean = runLoad(c, c.file, nullptr, &log);
  ASSERT_EQ(clean.result, c.cleanResult);
  const int32_t delivered = c.band ? c.bandRowCount : (c.cleanResult == FLT_OK ? c.height : c.height - 1);
  ASSERT_EQ(static_cast<int32_t>(clean.rows.size()), delivered);
  const LoadMap map = mapLoad(c, log);
  ASSERT_FALSE(map.bufferedReads.empty());

  sweep::Tally tally{std::string("load/") + c.name, static_cast<int32_t>(log.size())};
  for (const FaultPoint& point : sweep::faultPointsOf(log)) {
    SCOPED_TRACE(sweep::describe(point));
    ++tally.points;
    const LoadOutcome got = runLoad(c, c.file, &point, nullptr);
    Expectation expected = expectLoad(c, point, map, log, clean.result);
    std::vector<Bytes> reference = clean.rows;
    if (expected.rows == Expectation::Rows::AsTruncated) {
      SCOPED_TRACE("the file cut at byte " + std::to_string(expected.truncateAt));
      const Bytes cut(c.file.begin(), c.file.begin() + std::min<size_t>(expected.truncateAt, c.file.size()));
      const LoadOutcome truncated = runLoad(c, cut, nullptr, nullptr);
      expected.results = {truncated.result};
      reference = truncated.rows;
    }
    EXPECT_NE(std::find(expected.results.begin(), expected.results.end(), got.result), expected.results.end())
        << "result " << got.result << ", expected " << testing::PrintToString(expected.results);
    switch (expected.rows) {
      case Expectation::Rows::AsClean:
      case Expectation::Rows::AsTruncated: EXPECT_EQ(got.rows, reference); break;
      case Expectation::Rows::Prefix:
        ASSERT_LE(got.rows.size(), clean.rows.size());
        EXPECT_TRUE(std::equal(got.rows.begin(), got.rows.end(), clean.rows.begin()))
            << "rows delivered before the failure differ from the clean load's";
        break;
      case Expectation::Rows::Any: break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, LoadSweep, testing::ValuesIn(loadCases()),
                         [](const testing::TestParamInfo<LoadCase>& param) { return param.param.name; });

}  // namespace
// clang-format on
