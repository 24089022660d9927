// Fault sweep of fltInfo on each variant: every seek and read it makes fails
// in turn, and each reads one byte short.
#include <algorithm>

#include "sweep_harness.h"
#include "testkit/sample_files.h"

namespace {

using sweep::Bytes;
using sweep::FaultPoint;
using sweep::Service;

struct InfoCase {
  const char* name;
  Bytes file;
  int32_t page = 1;
};

std::vector<InfoCase> infoCases() {
  return {
      {"windows_8bit", samples::bitmap(8, 7, 5)},
      {"windows_rle8", samples::runLength(8, samples::RLE8_STREAM, 6, 4)},
      {"os2_core", samples::bitmap(8, 4, 3, 12)},
      {"os2_extended_64", samples::bitmap(4, 6, 2, 64)},
      {"os2_extended_108", samples::bitmap(24, 3, 2, 108)},
      {"bitmap_array", samples::bitmap(8, 4, 4, 40, 0, true)},
      {"icon_page_2_of_3", samples::threeIcons(), 2},
      {"cursor", samples::cursor()},
  };
}

// GoogleTest prints a case by its name, not as raw bytes (which would read its padding).
void PrintTo(const InfoCase& c, std::ostream* out) { *out << c.name; }

class InfoSweep : public testing::TestWithParam<InfoCase> {};

// What fltInfo must answer when `point` fails. Its first seek is not checked
// (the kernel's handle is at byte 0 anyway); the seeks to an icon entry and
// image count as reads that deliver nothing. Every field the reader takes
// lies in the first 63 bytes of these files, so a first read one byte short
// changes nothing, and a directory entry one byte short only loses the top
// byte of an image offset that is below 2^24.
int32_t expectedInfoResult(const FaultPoint& p, const std::vector<size_t>& reads,
                           const std::vector<size_t>& seeks, int32_t clean) {
  const size_t index = static_cast<size_t>(p.call - 1);
  if (p.service == Service::FileSeek) return index == seeks.front() ? clean : FLT_E_READ;
  EXPECT_EQ(p.service, Service::FileRead) << "fltInfo calls only seek and read";
  const size_t nth = static_cast<size_t>(std::find(reads.begin(), reads.end(), index) - reads.begin());
  if (!p.shortKind()) return FLT_E_READ;
  if (nth == 0) return clean;  // the first 64 bytes
  if (nth == 1) return clean;  // an icon directory entry: "0 or less" fails
  return FLT_E_READ;           // an icon image header: anything but 40 bytes
}

TEST_P(InfoSweep, EveryFailureGivesItsCode) {
  const InfoCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir.write("info.bin", c.file);
  int32_t handle = FILE_INVALID_HANDLE;
  ImageFileInfo info{};
  FileOptions options{};
  InfoRequest request{};
  auto prepare = [&] {
    info = ImageFileInfo{};
    options = FileOptions{};
    options.page = c.page;
    request = InfoRequest{};
    request.fileInfo = &info;
    request.options = &options;
    handle = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
    ASSERT_NE(handle, FILE_INVALID_HANDLE);
    request.fileHandle = handle;
  };
  auto operation = [&] { return fltInfo(&request); };
  auto release = [&] { krnFileClose(handle); };

  std::vector<standin::CallRecord> log;
  const int32_t clean = sweep::runOnce(prepare, operation, release, {}, nullptr, &log);
  ASSERT_EQ(clean, FLT_OK);
  const ImageFileInfo cleanInfo = info;
  const auto reads = sweep::callsWhere(log, [](const auto& r) { return r.service == Service::FileRead; });
  const auto seeks = sweep::callsWhere(log, [](const auto& r) { return r.service == Service::FileSeek; });
  ASSERT_FALSE(seeks.empty());

  sweep::Tally tally{std::string("info/") + c.name, static_cast<int32_t>(log.size())};
  for (const FaultPoint& point : sweep::faultPointsOf(log)) {
    SCOPED_TRACE(sweep::describe(point));
    ++tally.points;
    const int32_t result = sweep::runOnce(prepare, operation, release, {}, &point, nullptr);
    const int32_t expected = expectedInfoResult(point, reads, seeks, clean);
    EXPECT_EQ(result, expected);
    if (result == FLT_OK && expected == FLT_OK) {
      EXPECT_EQ(info.format, cleanInfo.format);
      EXPECT_EQ(info.width, cleanInfo.width);
      EXPECT_EQ(info.height, cleanInfo.height);
      EXPECT_EQ(info.bitsPerPixel, cleanInfo.bitsPerPixel);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, InfoSweep, testing::ValuesIn(infoCases()),
                         [](const testing::TestParamInfo<InfoCase>& param) { return param.param.name; });

}  // namespace
