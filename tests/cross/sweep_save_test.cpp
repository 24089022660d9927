// Fault sweep of fltSave into a new file, for each HeaderKind (and over an
// older, longer file): every kernel call fails in turn, every write comes up
// one byte short. A new file is written front to back, so whatever a failed
// save leaves is the beginning of what the clean save writes, cut where the
// failing write stopped; and nothing of an older file survives behind it.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "standin/host.h"
#include "sweep_harness.h"
#include "testkit/sample_files.h"
#include "testkit/save_recorder.h"

namespace {

using sweep::Bytes;
using sweep::FaultPoint;
using sweep::Service;

struct SaveCase {
  const char* name;
  int32_t format;
  int32_t bits;
  int32_t width = 9;
  int32_t height = 6;
  int32_t rowOrder = ROW_ORDER_BOTTOM_FIRST;
  sweep::Slots slots{};
  bool overLongerFile = false;  // an older file of 4096 bytes is there already
  int32_t page = 1;             // above 1: first handed to the container writer, which finds no file
};

std::vector<SaveCase> saveCases() {
  return {
      {.name = "windows_8bit", .format = FORMAT_WIN_BMP, .bits = 8},
      {.name = "windows_24bit_top_down",
       .format = FORMAT_WIN_BMP,
       .bits = 24,
       .rowOrder = ROW_ORDER_TOP_FIRST},
      {.name = "windows_32bit_over_longer_file",
       .format = FORMAT_WIN_BMP,
       .bits = 32,
       .overLongerFile = true},
      {.name = "windows_rle8", .format = FORMAT_WIN_BMP_RLE, .bits = 8, .width = 21},
      {.name = "windows_rle4_over_longer_file",
       .format = FORMAT_WIN_BMP_RLE,
       .bits = 4,
       .width = 19,
       .overLongerFile = true},
      {.name = "os2_v1_4bit", .format = FORMAT_OS2_V1, .bits = 4},
      {.name = "os2_v2_1bit", .format = FORMAT_OS2_V2, .bits = 1},
      {.name = "icon_4bit_mask_service", .format = FORMAT_ICON, .bits = 4},
      {.name = "icon_8bit_plain_mask",
       .format = FORMAT_ICON,
       .bits = 8,
       .slots = {.maskFromBitmapMissing = true}},
      {.name = "cursor_1bit_over_longer_file", .format = FORMAT_CURSOR, .bits = 1, .overLongerFile = true},
      {.name = "icon_page_2_without_a_file", .format = FORMAT_ICON, .bits = 24, .page = 2},
  };
}

constexpr size_t OLDER_FILE_BYTES = 4096;
constexpr uint8_t OLDER_FILE_BYTE = 0xEE;

struct SaveOutcome {
  int32_t result = 0;
  bool exists = false;
  Bytes file;
  bool endsMatchStarts = false;
  int32_t starts = 0;
  const char* broken = nullptr;
  bool lost = false;  // the kernel recorded that the file lost data
};

SaveOutcome runSave(const SaveCase& c, const std::string& path, const FaultPoint* point,
                    std::vector<standin::CallRecord>* log, const sweep::FlushPoint* flush = nullptr,
                    int32_t* flushes = nullptr) {
  std::unique_ptr<savetest::SourceBitmap> source;
  std::unique_ptr<savetest::SaveSetup> setup;
  SaveOutcome outcome;
  auto prepare = [&] {
    std::filesystem::remove(path);
    if (c.overLongerFile) {
      std::ofstream(path, std::ios::binary)
          << std::string(OLDER_FILE_BYTES, static_cast<char>(OLDER_FILE_BYTE));
    }
    source = std::make_unique<savetest::SourceBitmap>(c.width, c.height, c.rowOrder);
    setup = std::make_unique<savetest::SaveSetup>(path.c_str(), source->descriptor(), c.format, c.bits);
    setup->options.page = c.page;
  };
  auto operation = [&] { return fltSave(&setup->request); };
  auto release = [&] {
    outcome.file = sweep::readFileOrEmpty(path, &outcome.exists);
    outcome.endsMatchStarts = setup->recorder.endsMatchStarts();
    outcome.starts = setup->recorder.startCalls();
    outcome.broken = setup->recorder.broken;
    outcome.lost = standin::takeFailedWrite(path, nullptr);
    setup.reset();
    source.reset();
  };
  outcome.result = sweep::runOnce(prepare, operation, release, c.slots, point, log, flush, flushes);
  return outcome;
}

// The bytes of the two size fields a run-length file corrects after its last row.
constexpr size_t FILE_SIZE_FIELD = 2;
constexpr size_t IMAGE_SIZE_FIELD = 34;

bool samePrefix(const Bytes& left, const Bytes& clean, size_t length, bool runLength) {
  if (left.size() < length || clean.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    const bool corrected = runLength && ((i >= FILE_SIZE_FIELD && i < FILE_SIZE_FIELD + 4) ||
                                         (i >= IMAGE_SIZE_FIELD && i < IMAGE_SIZE_FIELD + 4));
    if (!corrected && left[i] != clean[i]) return false;
  }
  return true;
}

// Bytes the clean run had written when call `index` was made.
size_t writtenBefore(const std::vector<standin::CallRecord>& log, size_t index) {
  size_t written = 0;
  for (size_t i = 0; i < index; ++i) {
    if (log[i].service == Service::FileWrite && log[i].result > 0)
      written += static_cast<size_t>(log[i].result);
  }
  return written;
}

// GoogleTest prints a case by its name, not as raw bytes (which would read its padding).
void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class SaveSweep : public testing::TestWithParam<SaveCase> {};

TEST_P(SaveSweep, EveryFailureGivesItsCodeAndLeavesTheFileAsFarAsWritten) {
  const SaveCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir.file("saved.bin");
  std::vector<standin::CallRecord> log;
  const SaveOutcome clean = runSave(c, path, nullptr, &log);
  ASSERT_EQ(clean.result, FLT_OK);
  ASSERT_TRUE(clean.endsMatchStarts);
  ASSERT_EQ(clean.broken, nullptr);
  ASSERT_TRUE(clean.exists);
  const bool runLength = c.format == FORMAT_WIN_BMP_RLE;
  const Bytes untouched = c.overLongerFile ? Bytes(OLDER_FILE_BYTES, OLDER_FILE_BYTE) : Bytes();

  // A failed fetch of the services table leaves the save without them: the plain mask.
  SaveCase withoutServices = c;
  withoutServices.slots = {.applyMaskMissing = true, .maskFromBitmapMissing = true};
  const Bytes plainMaskFile = runSave(withoutServices, path, nullptr, nullptr).file;

  sweep::Tally tally{std::string("save/") + c.name, static_cast<int32_t>(log.size())};
  for (const FaultPoint& point : sweep::faultPointsOf(log)) {
    SCOPED_TRACE(sweep::describe(point));
    ++tally.points;
    const SaveOutcome got = runSave(c, path, &point, nullptr);
    EXPECT_EQ(got.broken, nullptr) << got.broken;
    EXPECT_TRUE(got.endsMatchStarts) << "the end callback did not run exactly once after the start callback";
    EXPECT_EQ(got.starts, 1);
    const size_t index = static_cast<size_t>(point.call - 1);
    const standin::CallRecord* previous = index > 0 ? &log[index - 1] : nullptr;
    switch (point.service) {
      case Service::GetServiceTable:
        EXPECT_EQ(got.result, FLT_OK);
        EXPECT_EQ(got.file, plainMaskFile);
        break;
      case Service::BitmapUnlock:
      case Service::BitmapFree:
      case Service::MemFree:
      case Service::FileClose:
        // Results the save does not look at.
        EXPECT_EQ(got.result, FLT_OK);
        EXPECT_EQ(got.file, clean.file);
        break;
      case Service::BitmapFill:
      case Service::BitmapLock:
      case Service::BitmapReadRow:
        // Not looked at either, but they shape the mask: an unfilled mask, or one
        // whose rows can't be read (unlocked), leaves the row buffer's bytes in its place.
        EXPECT_EQ(got.result, FLT_OK);
        EXPECT_EQ(got.file.size(), clean.file.size());
        break;
      case Service::MemAlloc:
      case Service::MaskFromBitmap:
      case Service::BitmapCreate:
        // No mask: refused before the file is opened.
        EXPECT_EQ(got.result, FLT_E_MEMORY);
        EXPECT_EQ(got.exists, c.overLongerFile);
        EXPECT_EQ(got.file, untouched);
        break;
      case Service::FileOpen:
        if (point.cleanResult == FILE_INVALID_HANDLE) {
          // The container writer's open, which finds no file anyway: a new file is written.
          EXPECT_EQ(got.result, FLT_OK);
          EXPECT_EQ(got.file, clean.file);
          break;
        }
        EXPECT_EQ(got.result, FLT_E_OPEN_WRITE);
        EXPECT_EQ(got.exists, c.overLongerFile);
        EXPECT_EQ(got.file, untouched);
        break;
      case Service::FileWrite: {
        const size_t written = writtenBefore(log, index);
        const bool sizeCorrection =
            runLength && point.count() == 4 && previous != nullptr &&
            previous->service == Service::FileSeek &&
            (previous->result == FILE_SIZE_FIELD || previous->result == IMAGE_SIZE_FIELD);
        if (sizeCorrection) {
          // Best effort: the field keeps the uncompressed size the header stated.
          EXPECT_EQ(got.result, FLT_OK);
          EXPECT_TRUE(samePrefix(got.file, clean.file, clean.file.size(), true));
          EXPECT_EQ(got.file.size(), clean.file.size());
        } else if (point.count() == 0) {
          // The file can't be ended where the new content ends: reported, since older bytes may follow.
          EXPECT_EQ(got.result, FLT_E_WRITE);
          EXPECT_TRUE(samePrefix(got.file, clean.file, clean.file.size(), false));
        } else {
          EXPECT_EQ(got.result, FLT_E_WRITE);
          const size_t kept = written + (point.shortKind() ? static_cast<size_t>(point.count() - 1) : 0);
          EXPECT_EQ(got.file.size(), kept) << "the file does not end where the failed save stopped writing";
          EXPECT_TRUE(samePrefix(got.file, clean.file, kept, runLength));
        }
        break;
      }
      case Service::FileSeek: {
        // Only a run-length file positions: for its size corrections, then back at its end.
        ASSERT_TRUE(runLength);
        const bool backToEnd = point.origin() == SEEK_FROM_START && point.offset() == point.cleanResult &&
                               point.offset() != static_cast<int32_t>(FILE_SIZE_FIELD) &&
                               point.offset() != static_cast<int32_t>(IMAGE_SIZE_FIELD);
        if (backToEnd) {
          // The position is lost inside the headers: the file keeps every byte written, not cut there.
          EXPECT_EQ(got.result, FLT_E_WRITE);
          EXPECT_TRUE(samePrefix(got.file, clean.file, clean.file.size(), true));
          if (!c.overLongerFile) {
            EXPECT_EQ(got.file.size(), clean.file.size());
          }
        } else {
          EXPECT_EQ(got.result, FLT_OK);
          EXPECT_EQ(got.file.size(), clean.file.size());
          EXPECT_TRUE(samePrefix(got.file, clean.file, clean.file.size(), true));
        }
        break;
      }
      default: ADD_FAILURE() << "a save called " << standin::serviceName(point.service);
    }
  }
}

// The file is what the clean save writes, cut at some byte (the two size fields
// of a run-length file may keep their first values), and behind the cut what
// was there before: the older file's bytes, or nothing.
bool cleanCutThenOlder(const Bytes& got, const Bytes& clean, const Bytes& older, bool runLength) {
  if (got.size() > std::max(clean.size(), older.size())) return false;
  size_t cut = 0;
  while (cut < got.size() && cut < clean.size() && samePrefix(got, clean, cut + 1, runLength)) ++cut;
  for (size_t i = cut; i < got.size(); ++i) {
    if (i >= older.size() || got[i] != older[i]) return false;
  }
  return true;
}

TEST_P(SaveSweep, EveryFailedFlushIsReportedAndLeavesTheFileAsFarAsStored) {
  const SaveCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir.file("saved.bin");
  const bool runLength = c.format == FORMAT_WIN_BMP_RLE;
  const Bytes older = c.overLongerFile ? Bytes(OLDER_FILE_BYTES, OLDER_FILE_BYTE) : Bytes();
  for (const int32_t bufferSize : sweep::FLUSH_SWEEP_BUFFER_SIZES) {
    const sweep::FlushPoint cleanRun{bufferSize};
    int32_t flushes = 0;
    const SaveOutcome clean = runSave(c, path, nullptr, nullptr, &cleanRun, &flushes);
    ASSERT_EQ(clean.result, FLT_OK);
    ASSERT_FALSE(clean.lost);
    if (flushes == 0) continue;  // every write went straight through, so no flush to fail
    sweep::Tally tally{std::string("save/") + c.name + "/flush/" + std::to_string(bufferSize), flushes};
    for (const sweep::FlushPoint& flush : sweep::flushPointsOf(bufferSize, flushes)) {
      SCOPED_TRACE(sweep::describe(flush));
      ++tally.points;
      const SaveOutcome got = runSave(c, path, nullptr, nullptr, &flush);
      EXPECT_EQ(got.broken, nullptr) << got.broken;
      EXPECT_TRUE(got.endsMatchStarts)
          << "the end callback did not run exactly once after the start callback";
      EXPECT_EQ(got.starts, 1);
      EXPECT_TRUE(got.lost) << "a flush failed and the kernel did not record the failed write";
      // Reported either way: by the filter's code, or (when the close lost the data) by the kernel.
      EXPECT_TRUE(got.result == FLT_E_WRITE || got.result == FLT_OK) << got.result;
      if (got.result == FLT_OK && !got.lost) {
        EXPECT_EQ(got.file, clean.file) << "a save reported good whose file is not what the filter wrote";
      }
      EXPECT_TRUE(cleanCutThenOlder(got.file, clean.file, older, runLength))
          << "the file is not the clean save cut where the storing stopped";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HeaderKinds, SaveSweep, testing::ValuesIn(saveCases()),
                         [](const testing::TestParamInfo<SaveCase>& param) { return param.param.name; });

}  // namespace
