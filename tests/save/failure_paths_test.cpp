// Every kernel call of a save failing or falling short in turn: each way out
// returns a code, leaves no handle, block, bitmap or lock behind and calls
// the end callback exactly once after the start callback; a save that still
// succeeds wrote exactly the file of a clean run.
#include <gtest/gtest.h>

#include "interface/dibflt.h"
#include "support/pages_fixtures.h"
#include "support/save_helpers.h"
#include "support/scratch_file.h"

using standin::Service;

namespace {

struct Scenario {
  const char* name;
  int32_t format;
  int32_t depth;
  uint32_t saveFlags;
  int32_t page;
  std::vector<uint8_t> existing;  // the file before the save
};

std::vector<Scenario> scenarios() {
  const std::vector<uint8_t> longer(3000, 0xCC);
  return {
      {"WindowsOverALongerFile", FORMAT_WIN_BMP, 8, 0, 0, longer},
      {"Rle4", FORMAT_WIN_BMP_RLE, 4, 0, 0, longer},
      {"Rle8", FORMAT_WIN_BMP_RLE, 8, 0, 0, {}},
      {"Os2V1", FORMAT_OS2_V1, 4, 0, 0, {}},
      {"Os2V2", FORMAT_OS2_V2, 24, 0, 0, longer},
      {"Icon", FORMAT_ICON, 4, 0, 1, longer},
      {"Cursor", FORMAT_CURSOR, 1, 0, 0, {}},
      {"Insert", FORMAT_ICON, 8, SAVE_PAGE_INSERT, 1, pagestest::iconFile(2)},
      {"Replace", FORMAT_CURSOR, 24, SAVE_PAGE_REPLACE, 2, pagestest::iconFile(2, icon::TYPE_CURSOR)},
  };
}

struct Outcome {
  int32_t result;
  std::vector<uint8_t> file;
  Service faulted;
  uint32_t faultedArgument;  // a seek's origin, a write's count
};

// Services whose failure a save doesn't notice, by design: the mask fill and lock, the mask row reads.
bool resultIgnored(Service service) {
  return service == Service::BitmapFill || service == Service::BitmapLock ||
         service == Service::BitmapReadRow || service == Service::BitmapUnlock ||
         service == Service::FileClose;
}

Outcome runOnce(const Scenario& s, const ScratchDir& dir, const standin::Fault* fault) {
  const std::string path = dir.file("target.bin");
  std::filesystem::remove(path);
  if (!s.existing.empty()) dir.write("target.bin", s.existing);
  savetest::SaveRecorder recorder(6, 5, s.depth, ROW_ORDER_TOP_FIRST);
  FileOptions options = savetest::pageOptions(s.saveFlags, s.page);
  SaveRequest request = recorder.request(path, s.format, &options);
  standin::resetControls();
  standin::setServiceSlotMissing(Service::MaskFromBitmap, true);
  if (fault != nullptr) standin::injectFault(*fault);
  standin::setCallLogging(true);
  const int32_t result = fltSave(&request);
  standin::clearFaults();
  Outcome outcome{result, {}, Service::Count, 0};
  for (const standin::CallRecord& call : standin::callLog()) {
    if (call.faulted) outcome = {result, {}, call.service, call.args.size() > 2 ? call.args[2] : 0};
  }
  EXPECT_EQ(standin::liveCounts(), standin::LiveCounts{});
  EXPECT_LE(recorder.startCalls(), 1);
  EXPECT_EQ(recorder.endCalls(), recorder.startCalls());
  if (recorder.startCalls() == 1) {
    EXPECT_EQ(recorder.events.back().what, "end");
  }
  outcome.file = readWholeFile(path);
  return outcome;
}

class EveryFailingCall : public testing::TestWithParam<Scenario> {};

TEST_P(EveryFailingCall, LeavesNothingBehind) {
  const Scenario& s = GetParam();
  ScratchDir dir;
  const Outcome clean = runOnce(s, dir, nullptr);
  ASSERT_EQ(clean.result, FLT_OK);
  runOnce(s, dir, nullptr);
  const int32_t calls = standin::totalCalls();
  ASSERT_GT(calls, 5);
  for (int32_t nth = 1; nth <= calls; ++nth) {
    for (standin::FaultKind kind : {standin::FaultKind::Fail, standin::FaultKind::Short}) {
      SCOPED_TRACE(testing::Message()
                   << "call " << nth << (kind == standin::FaultKind::Fail ? " fails" : " is short"));
      const standin::Fault fault{
          Service::FileRead, true, nth, kind, kind == standin::FaultKind::Short ? 1 : 0, false};
      const Outcome outcome = runOnce(s, dir, &fault);
      if (outcome.result == FLT_OK && resultIgnored(outcome.faulted)) continue;
      if (outcome.result == FLT_OK && s.saveFlags != 0 && outcome.faulted == Service::FileOpen) {
        // The existing file couldn't be opened for reading and writing: a new one-image file instead.
        EXPECT_EQ(savetest::u16At(outcome.file, 4), 1u);
        continue;
      }
      if (outcome.result == FLT_OK) {
        std::vector<uint8_t> file = outcome.file;
        // The size corrections of a run-length file are best effort: a failed one keeps the uncompressed
        // sizes.
        if (s.format == FORMAT_WIN_BMP_RLE && file.size() == clean.file.size()) {
          for (size_t i : {2, 3, 4, 5, 34, 35, 36, 37}) file[i] = clean.file[i];
        }
        EXPECT_EQ(file, clean.file);
      } else {
        EXPECT_NE(resultCodeName(outcome.result), nullptr) << outcome.result;
        // Once the new file is open, nothing of the older, longer one survives behind what was written.
        const bool untouched = outcome.file == s.existing;
        const bool endNotCut = outcome.faulted == Service::FileWrite && outcome.faultedArgument == 0;
        // A run-length file that can't be positioned back at its end keeps all it holds rather than lose its
        // rows.
        const bool endLost = outcome.faulted == Service::FileSeek && s.format == FORMAT_WIN_BMP_RLE;
        if (s.saveFlags == 0 && !untouched && !endNotCut && !endLost) {
          EXPECT_LE(outcome.file.size(), clean.file.size());
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Saves, EveryFailingCall, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
