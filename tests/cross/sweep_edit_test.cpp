// Fault sweep of the in-place edits of icon and cursor files: an image
// inserted, appended, added as a page or put in place of a page, and a page
// deleted. Every kernel call fails in turn, every read and write comes up one
// byte short. Before the first change a failure leaves the file as it was;
// after it the file may be left half edited (nothing is rolled back), so the
// file that is left must never be longer than the edit allows, and the
// filter's own fltInfo, fltLoad and fltDeletePage must answer it with a code,
// keep to its bytes and leave nothing behind. The points that leave a
// directory that no longer matches the data are listed.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "standin/host.h"
#include "sweep_harness.h"
#include "testkit/placed_load.h"
#include "testkit/sample_files.h"
#include "testkit/save_recorder.h"

namespace {

using sweep::Bytes;
using sweep::FaultPoint;
using sweep::Service;

enum class Edit { Insert, Replace, Append, AddPage, Delete };

struct EditCase {
  const char* name;
  Edit edit;
  Bytes file;
  int32_t page = 1;
  int32_t format = FORMAT_ICON;
  int32_t bits = 4;
  int32_t width = 8;
  int32_t height = 8;
  sweep::Slots slots{};
  int32_t cleanResult = FLT_OK;
};

// An icon whose image is larger than the block mover's 1024-byte buffer.
Bytes largeIcon() {
  return icon::FileBuilder().add(samples::iconImage(32, 24, 7)).add(samples::iconImage(8, 4, 8)).build();
}

std::vector<EditCase> editCases() {
  using samples::threeIcons;
  using samples::twoIcons;
  return {
      {.name = "insert_page_1", .edit = Edit::Insert, .file = twoIcons()},
      {.name = "insert_page_1_moving_large_data", .edit = Edit::Insert, .file = largeIcon(), .bits = 8},
      {.name = "replace_page_2",
       .edit = Edit::Replace,
       .file = twoIcons(),
       .page = 2,
       .bits = 8,
       .width = 16,
       .height = 16},
      {.name = "append_plain_mask",
       .edit = Edit::Append,
       .file = twoIcons(),
       .page = 5,
       .bits = 1,
       .slots = {.maskFromBitmapMissing = true}},
      {.name = "add_cursor_page_2",
       .edit = Edit::AddPage,
       .file = threeIcons(),
       .page = 2,
       .format = FORMAT_CURSOR,
       .bits = 24,
       .width = 4,
       .height = 4},
      {.name = "delete_page_1_of_3", .edit = Edit::Delete, .file = threeIcons(), .page = 1},
      {.name = "delete_page_2_of_2", .edit = Edit::Delete, .file = twoIcons(), .page = 2},
      {.name = "delete_page_1_moving_large_data", .edit = Edit::Delete, .file = largeIcon(), .page = 1},
      {.name = "delete_page_3_of_2_refused",
       .edit = Edit::Delete,
       .file = twoIcons(),
       .page = 3,
       .cleanResult = FLT_E_PAGE_RANGE},
  };
}

struct EditOutcome {
  int32_t result = 0;
  Bytes file;
  bool endsMatchStarts = true;
  int32_t starts = 0;
  const char* broken = nullptr;
  bool lost = false;  // the kernel recorded that the file lost data
};

EditOutcome runEdit(const EditCase& c, const std::string& path, const Bytes& file, const FaultPoint* point,
                    std::vector<standin::CallRecord>* log, const sweep::FlushPoint* flush = nullptr,
                    int32_t* flushes = nullptr) {
  std::unique_ptr<savetest::SourceBitmap> source;
  std::unique_ptr<savetest::SaveSetup> setup;
  EditOutcome outcome;
  auto prepare = [&] {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (c.edit == Edit::Delete) return;
    source = std::make_unique<savetest::SourceBitmap>(c.width, c.height);
    setup = std::make_unique<savetest::SaveSetup>(path.c_str(), source->descriptor(), c.format, c.bits);
    setup->options.page = c.page;
    if (c.edit == Edit::Insert) setup->options.saveFlags = SAVE_PAGE_INSERT;
    if (c.edit == Edit::Replace) setup->options.saveFlags = SAVE_PAGE_REPLACE;
    if (c.edit == Edit::AddPage) setup->request.flags = SAVE_ADD_PAGE;
  };
  auto operation = [&] {
    if (c.edit == Edit::Delete) {
      DeleteRequest request{path.c_str(), c.page};
      return fltDeletePage(&request);
    }
    return fltSave(&setup->request);
  };
  auto release = [&] {
    bool exists = false;
    outcome.file = sweep::readFileOrEmpty(path, &exists);
    outcome.lost = standin::takeFailedWrite(path, nullptr);
    if (setup) {
      outcome.endsMatchStarts = setup->recorder.endsMatchStarts();
      outcome.starts = setup->recorder.startCalls();
      outcome.broken = setup->recorder.broken;
    }
    setup.reset();
    source.reset();
  };
  outcome.result = sweep::runOnce(prepare, operation, release, c.slots, point, log, flush, flushes);
  return outcome;
}

// The bytes one new image takes: its entry's image size.
uint32_t imageBytes(const EditCase& c) {
  const uint32_t colours = c.bits <= 8 ? (1u << c.bits) : 0;
  const uint32_t rows =
      static_cast<uint32_t>(savetest::rowSize(c.bits, c.width) + savetest::rowSize(1, c.width));
  return 40 + 4 * colours + rows * static_cast<uint32_t>(c.height);
}

// The longest file the edit may leave: an insertion adds an entry and the
// image, a replacement the image, a deletion nothing.
size_t longestAllowed(const EditCase& c) {
  switch (c.edit) {
    case Edit::Replace: return c.file.size() + imageBytes(c);
    case Edit::Delete: return c.file.size();
    default: return c.file.size() + 16 + imageBytes(c);
  }
}

// Describes and loads every page of the file that is left, then deletes its
// first page: each answers with a code, leaves nothing alive and never makes
// the file longer. True when every page describes and loads as a good file does.
bool revisit(const std::string& path) {
  bool exists = false;
  const Bytes before = sweep::readFileOrEmpty(path, &exists);
  const int32_t count = before.size() >= 6 ? static_cast<int32_t>(samples::u16At(before, 4)) : 0;
  bool consistent = count > 0;
  for (int32_t page = 1; page <= std::max(1, std::min(count, 8)); ++page) {
    const standin::LiveCounts alive = standin::liveCounts();
    ImageFileInfo info{};
    FileOptions options{};
    options.page = page;
    const int32_t described = testkit::describeFile(path, options, info);
    EXPECT_LE(described, FLT_OK);

    standin::OwnedBitmap target;
    EXPECT_EQ(target.make(std::clamp(info.width, 1, 255), std::clamp(info.height, 1, 255), 32), FLT_OK);
    standin::LoadPlacement placement;
    LoadRequest load = testkit::placedLoadRequest(path, target.get(), placement, info, options, 509);
    if (described != FLT_OK) info.format = FORMAT_ICON;
    const int32_t loaded = fltLoad(&load);
    EXPECT_LE(loaded, FLT_OK);
    consistent = consistent && described == FLT_OK && loaded == FLT_OK;
    standin::releaseBitmap(target.descriptor);
    const standin::LiveCounts after = standin::liveCounts();
    EXPECT_EQ(after.openHandles, alive.openHandles);
    EXPECT_EQ(after.memoryBlocks, alive.memoryBlocks);
    EXPECT_EQ(after.bitmaps, alive.bitmaps);
    EXPECT_EQ(after.locks, alive.locks);
  }
  DeleteRequest remove{path.c_str(), 1};
  const int32_t deleted = fltDeletePage(&remove);
  const Bytes after = sweep::readFileOrEmpty(path, &exists);
  EXPECT_LE(after.size(), before.size()) << "fltDeletePage made a left-over file longer";
  if (deleted == FLT_OK) {
    EXPECT_EQ(after.size() + 16, before.size());
  } else {
    EXPECT_TRUE(deleted == FLT_E_FORMAT || deleted == FLT_E_ONLY_PAGE || deleted == FLT_E_PAGE_RANGE)
        << deleted;
    EXPECT_EQ(after, before) << "a refused deletion changed the file";
  }
  return consistent;
}

// "3-5, 9" for the calls 3, 4, 5, 5 and 9.
std::string callRanges(std::vector<int32_t> calls) {
  calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
  std::string text;
  for (size_t i = 0; i < calls.size();) {
    size_t j = i;
    while (j + 1 < calls.size() && calls[j + 1] == calls[j] + 1) ++j;
    text += (text.empty() ? "" : ", ") + std::to_string(calls[i]);
    if (j > i) text += "-" + std::to_string(calls[j]);
    i = j + 1;
  }
  return text;
}

// GoogleTest prints a case by its name, not as raw bytes (which would read its padding).
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class EditSweep : public testing::TestWithParam<EditCase> {};

TEST_P(EditSweep, EveryFailureGivesItsCodeAndLeavesAFileTheFilterCanStillRead) {
  const EditCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir.file("edited.ico");
  std::vector<standin::CallRecord> log;
  const EditOutcome clean = runEdit(c, path, c.file, nullptr, &log);
  ASSERT_EQ(clean.result, c.cleanResult);
  ASSERT_TRUE(clean.endsMatchStarts);
  ASSERT_EQ(clean.broken, nullptr);
  ASSERT_LE(clean.file.size(), longestAllowed(c));
  if (c.cleanResult != FLT_OK) {
    ASSERT_EQ(clean.file, c.file) << "a refused edit changed the file";
  }

  // Where the edit starts to change the file: after the directory was checked
  // (a deletion's own block move asks for the length a second time; a save
  // makes its mask first).
  size_t changesFrom = log.size();
  if (c.cleanResult != FLT_OK) {
    // A refusal changes nothing at any point.
  } else if (c.edit == Edit::Delete) {
    const auto lengths = sweep::callsWhere(log, [](const auto& r) {
      return r.service == Service::FileSeek && static_cast<int32_t>(r.args[2]) == SEEK_FROM_END;
    });
    ASSERT_GE(lengths.size(), 2u);
    changesFrom = lengths[1];
  } else {
    const auto masks = sweep::callsWhere(log, [](const auto& r) { return r.service == Service::MemAlloc; });
    ASSERT_FALSE(masks.empty());
    changesFrom = masks.front();
  }
  // A save that finds no file to open writes a new one-image file instead.
  Bytes newFile;
  if (c.edit != Edit::Delete) {
    std::filesystem::remove(path);
    EditCase asNew = c;
    asNew.page = 1;
    asNew.edit = Edit::Append;  // no page flag and page 1: the driver writes a new file
    newFile = runEdit(asNew, path, {}, nullptr, nullptr).file;
  }
  // A failed fetch of the services table leaves the edit without them: the plain mask.
  EditCase withoutServices = c;
  withoutServices.slots = {.applyMaskMissing = true, .maskFromBitmapMissing = true};
  const Bytes plainMaskFile = runEdit(withoutServices, path, c.file, nullptr, nullptr).file;

  sweep::Tally tally{std::string("edit/") + c.name, static_cast<int32_t>(log.size())};
  std::vector<int32_t> inconsistent;  // calls whose failure leaves a directory that doesn't match the data
  for (const FaultPoint& point : sweep::faultPointsOf(log)) {
    SCOPED_TRACE(sweep::describe(point));
    ++tally.points;
    const EditOutcome got = runEdit(c, path, c.file, &point, nullptr);
    EXPECT_EQ(got.broken, nullptr) << got.broken;
    EXPECT_TRUE(got.endsMatchStarts) << "the end callback did not run exactly once after the start callback";
    EXPECT_LE(got.file.size(), std::max(longestAllowed(c), newFile.size()));
    const size_t index = static_cast<size_t>(point.call - 1);
    const bool checking = index < changesFrom;
    switch (point.service) {
      case Service::GetServiceTable:
        EXPECT_EQ(got.result, clean.result);
        EXPECT_EQ(got.file, plainMaskFile);
        continue;
      case Service::BitmapUnlock:
      case Service::BitmapFree:
      case Service::MemFree:
      case Service::FileClose:
        EXPECT_EQ(got.result, clean.result);
        EXPECT_EQ(got.file, clean.file);
        continue;
      case Service::BitmapFill:
      case Service::BitmapLock:
      case Service::BitmapReadRow:
        EXPECT_EQ(got.result, FLT_OK);  // the mask rows hold other bytes
        EXPECT_EQ(got.file.size(), clean.file.size());
        continue;
      case Service::MemAlloc:
      case Service::MaskFromBitmap:
      case Service::BitmapCreate:
        EXPECT_EQ(got.result, FLT_E_MEMORY);
        EXPECT_EQ(got.file, c.file);
        continue;
      case Service::FileOpen:
        if (c.edit == Edit::Delete) {
          EXPECT_EQ(got.result, FLT_E_OPEN_WRITE);
          EXPECT_EQ(got.file, c.file);
        } else {
          // No file to add to: the save writes a new one-image file in its place.
          EXPECT_EQ(got.result, FLT_OK);
          EXPECT_EQ(got.file, newFile);
        }
        continue;
      case Service::FileRead:
      case Service::FileSeek:
      case Service::FileWrite: break;
      default: ADD_FAILURE() << "an edit called " << standin::serviceName(point.service); continue;
    }
    if (checking) {
      // The directory could not be checked: refused, the file untouched, no callback called.
      EXPECT_EQ(got.result, FLT_E_FORMAT);
      EXPECT_EQ(got.file, c.file);
      EXPECT_EQ(got.starts, 0);
      continue;
    }
    EXPECT_EQ(got.result, FLT_E_WRITE);
    if (got.file == c.file || got.file == clean.file) continue;
    // Half edited: the filter must still answer it safely.
    const Bytes leftOver = got.file;
    if (!revisit(path)) inconsistent.push_back(point.call);
    EXPECT_LE(leftOver.size(), longestAllowed(c));
  }
  if (!inconsistent.empty()) {
    std::printf(
        "[ sweep    ] edit/%s: %zu points leave a directory that doesn't match the data, at calls %s;"
        " fltInfo, fltLoad and fltDeletePage answered each left-over file with a code\n",
        c.name, inconsistent.size(), callRanges(inconsistent).c_str());
  }
}

TEST_P(EditSweep, EveryFailedFlushIsReportedAndLeavesAFileTheFilterCanStillRead) {
  const EditCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir.file("edited.ico");
  for (const int32_t bufferSize : sweep::FLUSH_SWEEP_BUFFER_SIZES) {
    const sweep::FlushPoint cleanRun{bufferSize};
    int32_t flushes = 0;
    const EditOutcome clean = runEdit(c, path, c.file, nullptr, nullptr, &cleanRun, &flushes);
    ASSERT_EQ(clean.result, c.cleanResult);
    ASSERT_FALSE(clean.lost);
    if (c.cleanResult != FLT_OK) {
      // A refusal writes nothing, so there is nothing to flush.
      EXPECT_EQ(flushes, 0);
      continue;
    }
    sweep::Tally tally{std::string("edit/") + c.name + "/flush/" + std::to_string(bufferSize), flushes};
    std::vector<int32_t> inconsistent;
    for (const sweep::FlushPoint& flush : sweep::flushPointsOf(bufferSize, flushes)) {
      SCOPED_TRACE(sweep::describe(flush));
      ++tally.points;
      const EditOutcome got = runEdit(c, path, c.file, nullptr, nullptr, &flush);
      EXPECT_EQ(got.broken, nullptr) << got.broken;
      EXPECT_TRUE(got.endsMatchStarts)
          << "the end callback did not run exactly once after the start callback";
      EXPECT_TRUE(got.lost) << "a flush failed and the kernel did not record the failed write";
      // Reported either way: by the filter's code, or (when the close lost the data) by the kernel.
      EXPECT_TRUE(got.result == FLT_E_WRITE || got.result == FLT_OK) << got.result;
      if (got.result == FLT_OK && !got.lost) {
        EXPECT_EQ(got.file, clean.file) << "an edit reported good whose file is not what the filter wrote";
      }
      EXPECT_LE(got.file.size(), longestAllowed(c));
      if (got.file == c.file || got.file == clean.file) continue;
      // Half stored: the filter must still answer it safely.
      if (!revisit(path)) inconsistent.push_back(flush.nth);
    }
    if (!inconsistent.empty()) {
      std::printf(
          "[ sweep    ] edit/%s: %zu failed flushes of %d-byte buffers leave a directory that doesn't match "
          "the"
          " data, at flushes %s; fltInfo, fltLoad and fltDeletePage answered each left-over file with a "
          "code\n",
          c.name, inconsistent.size(), bufferSize, callRanges(inconsistent).c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Edits, EditSweep, testing::ValuesIn(editCases()),
                         [](const testing::TestParamInfo<EditCase>& param) { return param.param.name; });

}  // namespace
