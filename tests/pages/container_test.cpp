// Saving into an existing icon or cursor file: the mode and slot, the sizes
// and offsets after an insertion or a replacement, the refusals that leave
// the file untouched, and the clean-up on every way out.
#include <gtest/gtest.h>

#include <filesystem>

#include "interface/dibflt.h"
#include "pages/container_writer.h"
#include "support/pages_fixtures.h"
#include "support/save_helpers.h"
#include "support/scratch_file.h"

using savetest::SaveRecorder;
using savetest::slice;
using savetest::u16At;
using savetest::u32At;
using savetest::withoutMaskService;
using standin::Service;

namespace {

// The options live in this function's frame and the request only points at them, which is enough
// because fltSave() returns before they go away. The request's flags are overwritten after
// recorder.request() has filled it in, so a test that leaves requestFlags out saves with 0 there.
int32_t saveInto(SaveRecorder& recorder, const std::string& path, int32_t format, uint32_t saveFlags,
                 int32_t page, uint32_t requestFlags = 0) {
  FileOptions options = savetest::pageOptions(saveFlags, page);
  SaveRequest request = recorder.request(path, format, &options);
  request.flags = requestFlags;
  return fltSave(&request);
}

// One row of the slot table. The add flag travels in requestFlags and the insert and replace bits
// in saveFlags, so the two words are kept apart. Slots count from 1; the slot and insert values of
// a refused row are fillers that are not compared.
struct SlotCase {
  uint32_t requestFlags;
  uint32_t saveFlags;
  int32_t page;
  uint16_t count;
  int32_t result;
  int32_t slot;
  bool insert;
};

TEST(ContainerSlot, ModeAndSlotTable) {
  const uint32_t add = SAVE_ADD_PAGE;
  const uint32_t ins = SAVE_PAGE_INSERT;
  const uint32_t rep = SAVE_PAGE_REPLACE;
  const SlotCase cases[] = {
      // SAVE_ADD_PAGE set: inserted as page P, as page 1 for 0, appended for -1 or past the last.
      {add, 0, 2, 3, FLT_OK, 2, true},
      {add, rep, 3, 3, FLT_OK, 3, true},
      {add, 0, 0, 3, FLT_OK, 1, true},
      {add, 0, -1, 3, FLT_OK, 4, true},
      {add, 0, 9, 3, FLT_OK, 4, true},
      // SAVE_PAGE_INSERT wins over SAVE_PAGE_REPLACE.
      {0, ins, 1, 3, FLT_OK, 1, true},
      {0, ins | rep, 2, 3, FLT_OK, 2, true},
      {0, ins, 0, 3, FLT_OK, 1, true},
      {0, ins, 5, 3, FLT_OK, 4, true},
      {0, ins, -1, 0, FLT_OK, 1, true},
      // SAVE_PAGE_REPLACE alone.
      {0, rep, 2, 3, FLT_OK, 2, false},
      {0, rep, 0, 3, FLT_OK, 1, false},
      {0, rep, -1, 3, FLT_OK, 3, false},
      {0, rep, 5, 3, FLT_OK, 3, false},
      // No page bit: a page above 1 appends, whatever it is.
      {0, 0, 2, 3, FLT_OK, 4, true},
      {0, 0, 5, 3, FLT_OK, 4, true},
      {0, 0, 1, 3, FLT_OK, 1, false},
      {0, 0, -1, 3, FLT_OK, 3, false},
      // Refused: below -1, nothing to replace, a full directory.
      {0, ins, -2, 3, FLT_E_PAGE_RANGE, 0, false},
      {0, rep, INT32_MIN, 3, FLT_E_PAGE_RANGE, 0, false},
      {0, rep, -1, 0, FLT_E_PAGE_RANGE, 0, false},
      {0, rep, 1, 0, FLT_E_PAGE_RANGE, 0, false},
      {0, rep, 0, 0, FLT_E_PAGE_RANGE, 0, false},
      {0, ins, 1, 65535, FLT_E_PAGE_RANGE, 0, false},
      {add, 0, -1, 65535, FLT_E_PAGE_RANGE, 0, false},
      {0, rep, 65535, 65535, FLT_OK, 65535, false},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.requestFlags << "/" << c.saveFlags << " page " << c.page
                                    << " count " << c.count);
    // No row expects slot -7, so a call that returns FLT_OK without setting the slot fails the
    // comparison below instead of passing on a leftover value.
    ContainerSlot choice = {-7, false};
    ASSERT_EQ(chooseContainerSlot(c.requestFlags, c.saveFlags, c.page, c.count, &choice), c.result);
    // What a refusal leaves in the choice is not part of the contract tested here, so it is
    // compared for accepted rows alone.
    if (c.result == FLT_OK) {
      EXPECT_EQ(choice.slot, c.slot);
      EXPECT_EQ(choice.insert, c.insert);
    }
  }
}

// A 16 x 16 icon at 4 bits made by a save of its own: 318 bytes.
std::vector<uint8_t> oneImageIcon(const ScratchDir& dir) {
  // The 318 bytes are 6 for the head, 16 for one entry and 296 for the image: a 40-byte header, 16
  // palette entries of 4 (64), 16 rows of 8 (128) and 16 mask rows of 4 (64).
  SaveRecorder recorder(16, 16, 4);
  const std::string path = dir.file("base.ico");
  FileOptions options = savetest::pageOptions();
  SaveRequest request = recorder.request(path, FORMAT_ICON, &options);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't be used
  // in a function that returns the bytes. The caller's own size check stops the test if this save
  // went wrong.
  EXPECT_EQ(fltSave(&request), FLT_OK);
  std::vector<uint8_t> bytes = readWholeFile(path);
  std::filesystem::remove(path);
  return bytes;
}

// The literal offsets follow from the sizes. The second entry takes 16 bytes, so the old image
// moves from 22 to 38 and the old end from 318 to 334, where the new image is appended. That image
// has 40 + 8 + 64 + 64 = 176 bytes, which gives 334 + 176 = 510. Being page 1 decides the place in
// the directory, not the place of the image data.
TEST(SaveIntoContainer, InsertAsFirstPage) {
  withoutMaskService();
  ScratchDir dir;
  const std::vector<uint8_t> before = oneImageIcon(dir);
  ASSERT_EQ(before.size(), 318u);
  const std::string path = dir.write("icon.ico", before);
  SaveRecorder recorder(16, 16, 1);
  ASSERT_EQ(saveInto(recorder, path, FORMAT_ICON, SAVE_PAGE_INSERT, 1), FLT_OK);
  const std::vector<uint8_t> after = readWholeFile(path);
  ASSERT_EQ(after.size(), 510u);
  EXPECT_EQ(u16At(after, 4), 2u);
  EXPECT_EQ(after[6], 16u);
  EXPECT_EQ(after[7], 16u);
  EXPECT_EQ(after[8], 2u);
  EXPECT_EQ(u32At(after, 6 + 8), 176u);
  EXPECT_EQ(u32At(after, 6 + 12), 334u);
  EXPECT_EQ(u32At(after, 22 + 12), 38u);
  // The old entry is now the second one, at 22. Its first 12 bytes must be carried over as they
  // were; the last 4 are the offset, which the line above checks on its own because it grew from
  // 22 to 38.
  EXPECT_EQ(slice(after, 22, 12), slice(before, 6, 12));
  EXPECT_EQ(slice(after, 38, 296), slice(before, 22, 296));
  // The new image: header with doubled height, two palette entries, 16 rows of 4, 16 mask rows of 4.
  EXPECT_EQ(u32At(after, 334), 40u);
  EXPECT_EQ(u32At(after, 334 + 8), 32u);
  EXPECT_EQ(u16At(after, 334 + 14), 1u);
  // 16 picture rows of 4 bytes and 16 mask rows of 4 bytes: 64 + 64 = 128.
  EXPECT_EQ(u32At(after, 334 + 20), 128u);
  // The pixels start after the 40-byte header and two 4-byte palette entries, at 334 + 48. The
  // first stored row must be the first one the recorder handed out.
  EXPECT_EQ(slice(after, 334 + 48, 4), recorder.rows[0]);
  EXPECT_EQ(recorder.endCalls(), 1);
}

// A replacement adds no entry, so nothing moves: the new image goes to the old end, 318, and the
// file grows by its 176 bytes to 494. The entry is pointed at the new image, while the replaced
// image stays at 22 with no entry naming it.
TEST(SaveIntoContainer, ReplaceFirstPageKeepsTheOldBytes) {
  withoutMaskService();
  ScratchDir dir;
  const std::vector<uint8_t> before = oneImageIcon(dir);
  const std::string path = dir.write("icon.ico", before);
  SaveRecorder recorder(16, 16, 1);
  ASSERT_EQ(saveInto(recorder, path, FORMAT_ICON, SAVE_PAGE_REPLACE, 1), FLT_OK);
  const std::vector<uint8_t> after = readWholeFile(path);
  ASSERT_EQ(after.size(), 494u);
  EXPECT_EQ(u16At(after, 4), 1u);
  EXPECT_EQ(u32At(after, 6 + 12), 318u);
  EXPECT_EQ(u32At(after, 6 + 8), 176u);
  EXPECT_EQ(slice(after, 22, 296), slice(before, 22, 296));
}

// Runs the slot rules through whole saves. Each case starts from three images and gives the
// expected count and the page the new image must have; the loop then checks each entry, so a wrong
// shift of the directory shows up as an entry that names the wrong image.
TEST(SaveIntoContainer, PagesOfAThreeImageFile) {
  withoutMaskService();
  struct Case {
    const char* name;
    uint32_t requestFlags;
    uint32_t saveFlags;
    int32_t page;
    uint16_t countAfter;
    int32_t newPage;
  };
  const Case cases[] = {
      {"insert past the end appends", 0, SAVE_PAGE_INSERT, 5, 4, 4},
      {"replace past the end replaces the last", 0, SAVE_PAGE_REPLACE, 5, 3, 3},
      {"no page bit appends", 0, 0, 5, 4, 4},
      {"page 2 without bits appends", 0, 0, 2, 4, 4},
      {"page 2 with the add flag inserts", SAVE_ADD_PAGE, 0, 2, 4, 2},
      {"replace the middle", 0, SAVE_PAGE_REPLACE, 2, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::vector<uint8_t> before = pagestest::iconFile(3);
    const std::string path = dir.write("three.ico", before);
    SaveRecorder recorder(8, 8, 8);
    ASSERT_EQ(saveInto(recorder, path, FORMAT_ICON, c.saveFlags, c.page, c.requestFlags), FLT_OK);
    const std::vector<uint8_t> after = readWholeFile(path);
    ASSERT_EQ(u16At(after, 4), c.countAfter);
    // The file starts with three images, so a count of 4 can only come from an insertion and a
    // count of 3 means a replacement.
    const bool inserted = c.countAfter == 4;
    // The new image is appended in both modes; an insertion first pushes the old end back by the
    // 16 bytes of the added entry.
    const uint32_t newImageAt = static_cast<uint32_t>(before.size()) + (inserted ? 16 : 0);
    // A 40-byte header, 256 palette entries of 4, then 8 rows of 8 pixel bytes and 8 mask rows
    // padded to 4: 40 + 1024 + 96 = 1160.
    const uint32_t imageSize = 40 + 1024 + 8 * (8 + 4);
    ASSERT_EQ(after.size(), newImageAt + imageSize);
    for (int n = 1; n <= c.countAfter; ++n) {
      const size_t entry = 6 + 16 * static_cast<size_t>(n - 1);
      if (n == c.newPage) {
        EXPECT_EQ(u32At(after, entry + 12), newImageAt) << n;
        EXPECT_EQ(u32At(after, entry + 8), imageSize) << n;
      } else {
        // Every old image is still named by its own entry, moved by the 16 bytes of an insertion.
        const int old = inserted && n > c.newPage ? n - 1 : n;
        // Entries behind an inserted page have moved up by one. With the new page at 2, entry 3 is
        // compared with old entry 2 and entry 4 with old entry 3, while entry 1 keeps its number.
        // After a replacement the numbers are the same.
        const size_t oldEntry = 6 + 16 * static_cast<size_t>(old - 1);
        EXPECT_EQ(u32At(after, entry + 12), u32At(before, oldEntry + 12) + (inserted ? 16 : 0)) << n;
        EXPECT_EQ(slice(after, u32At(after, entry + 12), 296),
                  slice(before, u32At(before, oldEntry + 12), 296))
            << n;
      }
    }
  }
}

// The type in the existing head wins over the requested format: it must stay 1, for icons,
// although a cursor is saved. Page -1 appends, so the new entry is the second one, at 22. Its
// words at 4 and 6 would hold a hotspot in a cursor file and planes and bit count in an icon file;
// here both must be 0.
TEST(SaveIntoContainer, CursorIntoAnIconFileKeepsTheType) {
  withoutMaskService();
  ScratchDir dir;
  const std::string path = dir.write("icon.ico", pagestest::iconFile(1));
  SaveRecorder recorder(4, 4, 24);
  ASSERT_EQ(saveInto(recorder, path, FORMAT_CURSOR, SAVE_PAGE_INSERT, -1), FLT_OK);
  const std::vector<uint8_t> after = readWholeFile(path);
  EXPECT_EQ(u16At(after, 2), 1u);
  EXPECT_EQ(u16At(after, 4), 2u);
  EXPECT_EQ(u16At(after, 22 + 4), 0u);
  EXPECT_EQ(u16At(after, 22 + 6), 0u);
  EXPECT_EQ(after[22 + 2], 0u);  // colour count of 24 bits
}

// No file to add to: -14 from the writer with no callback called; the driver then writes a new file.
TEST(SaveIntoContainer, NoFileToAddTo) {
  withoutMaskService();
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "empty file" : "missing file");
    ScratchDir dir;
    const std::string path = dir.file("new.ico");
    if (exists) dir.write("new.ico", {});
    SaveRecorder recorder(4, 4, 4);
    FileOptions options = savetest::pageOptions(SAVE_PAGE_INSERT, 2);
    SaveRequest request = recorder.request(path, FORMAT_ICON, &options);
    // The writer is called directly first, so that its own result can be seen before fltSave()
    // covers it up by writing a new file.
    EXPECT_EQ(saveIntoContainer(&request, nullptr), FLT_E_OPEN_WRITE);
    EXPECT_TRUE(recorder.events.empty());
    // The failed attempt must not create the missing file, nor remove the empty one.
    EXPECT_EQ(std::filesystem::exists(path), exists);
    // The same request is used again, so the refused attempt must have left it fit for a full
    // save.
    EXPECT_EQ(fltSave(&request), FLT_OK);
    const std::vector<uint8_t> bytes = readWholeFile(path);
    // Page 2 was asked for, but a new file holds just the one image. Its size is 22 + 40 + 64 + 4
    // * 8 = 158, as 4 pixels at 4 bits and 4 mask bits are each padded to 4 bytes.
    EXPECT_EQ(u16At(bytes, 4), 1u);
    EXPECT_EQ(bytes.size(), 22u + 40 + 64 + 4 * (4 + 4));
    // One start and one end over both calls: the direct attempt adds none, so the host sees a
    // single ordinary save.
    EXPECT_EQ(recorder.startCalls(), 1);
    EXPECT_EQ(recorder.endCalls(), 1);
  }
}

// chooseContainerSlot() would answer this input with a replacement of page 1, but fltSave() does
// not edit the file in this case. The count tells the two apart: a replacement would leave 2
// images, the new file has 1.
TEST(SaveIntoContainer, PageOneWithoutBitsWritesANewFile) {
  withoutMaskService();
  ScratchDir dir;
  const std::string path = dir.write("two.ico", pagestest::iconFile(2));
  SaveRecorder recorder(4, 4, 4);
  ASSERT_EQ(saveInto(recorder, path, FORMAT_ICON, 0, 1), FLT_OK);
  const std::vector<uint8_t> after = readWholeFile(path);
  EXPECT_EQ(u16At(after, 4), 1u);
  EXPECT_EQ(after.size(), 22u + 40 + 64 + 4 * (4 + 4));
}

// A refused request changes nothing, calls no callback and never falls back to a new file.
TEST(SaveIntoContainer, RefusalsLeaveTheFileUntouched) {
  withoutMaskService();
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t saveFlags;
    int32_t page;
    int32_t expected;
  };
  std::vector<Case> cases;
  // Each broken directory is tried with both modes, so neither can reach the file before the
  // directory has been checked.
  for (const pagestest::BrokenFile& broken : pagestest::brokenDirectories()) {
    cases.push_back({broken.name, broken.bytes, SAVE_PAGE_INSERT, 1, FLT_E_FORMAT});
    cases.push_back({std::string(broken.name) + "Replace", broken.bytes, SAVE_PAGE_REPLACE, 1, FLT_E_FORMAT});
  }
  cases.push_back({"PageBelowMinusOne", pagestest::iconFile(2), SAVE_PAGE_INSERT, -2, FLT_E_PAGE_RANGE});
  // A count of 0 is a readable directory, so the refusal is about the page and not the format:
  // there is no last image for -1 to name.
  cases.push_back({"ReplaceInEmptyDirectory", icon::FileBuilder().count(0).addRaw({1, 2}).build(),
                   SAVE_PAGE_REPLACE, -1, FLT_E_PAGE_RANGE});
  {
    // 65535 entries that all name one image.
    ByteBuilder full;
    full.u16(0).u16(1).u16(65535);
    // The image lies right behind the full directory, at 6 + 1048560 = 1048566. The 4 bytes
    // written after the loop match the size in each entry, so the directory itself is valid and
    // only the 16-bit count stands in the way of one more page.
    const uint32_t imageAt = 6 + 16 * 65535;
    for (int n = 0; n < 65535; ++n) full.u8(1).u8(1).u8(2).u8(0).u16(0).u16(0).u32(4).u32(imageAt);
    full.u32(0);
    cases.push_back({"FullDirectory", full.data(), SAVE_PAGE_INSERT, -1, FLT_E_PAGE_RANGE});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.write("file.ico", c.bytes);
    SaveRecorder recorder(4, 4, 4);
    // The reset makes the write count below start at 0 for this case. withoutMaskService() comes
    // after it, so that its setting holds during the save whatever the reset clears.
    standin::resetControls();
    withoutMaskService();
    EXPECT_EQ(saveInto(recorder, path, FORMAT_ICON, c.saveFlags, c.page), c.expected);
    EXPECT_TRUE(recorder.events.empty());
    // Comparing the bytes would miss a write that puts back what was there; the count of write
    // calls does not.
    EXPECT_EQ(standin::callCount(Service::FileWrite), 0);
    EXPECT_EQ(readWholeFile(path), c.bytes);
  }
}

TEST(SaveIntoContainer, StartCallbackFailureLeavesTheFileUnchanged) {
  withoutMaskService();
  ScratchDir dir;
  const std::vector<uint8_t> before = pagestest::iconFile(2);
  const std::string path = dir.write("two.ico", before);
  SaveRecorder recorder(4, 4, 4);
  // The start callback answers 0, and the save must hand that 0 back as its own result.
  recorder.startResult = 0;
  standin::setCallLogging(true);
  EXPECT_EQ(saveInto(recorder, path, FORMAT_ICON, SAVE_PAGE_INSERT, 1), 0);
  EXPECT_EQ(readWholeFile(path), before);
  // The end callback is still owed once after a start that failed, so the host can release what it
  // had set up.
  EXPECT_EQ(recorder.endCalls(), 1);
  // The counts recorded at the end callback are all zero, so the file handle was already closed by
  // then, not merely closed before fltSave() returned.
  EXPECT_EQ(recorder.events.back().live, standin::LiveCounts{});
  EXPECT_EQ(savetest::loggedServices(standin::callLog().size() - 1),
            std::vector<Service>{Service::FileClose});
}

// The end callback comes last, after the close and the mask release; when the mask can't be made, before the
// close.
TEST(SaveIntoContainer, CleanUpOrder) {
  // In a case, Service::Count stands for no injected fault and a failRow of -1 for no failing row.
  // lastCalls lists the final kernel calls in order.
  struct Case {
    const char* name;
    Service failing;
    int32_t failRow;
    int32_t expected;
    std::vector<Service> lastCalls;
    size_t endBeforeTheEnd;  // kernel calls logged after the end callback
  };
  const Case cases[] = {
      {"success",
       Service::Count,
       -1,
       FLT_OK,
       {Service::FileClose, Service::BitmapUnlock, Service::BitmapFree, Service::MemFree},
       0},
      {"row fails",
       Service::Count,
       1,
       -6,
       {Service::FileClose, Service::BitmapUnlock, Service::BitmapFree, Service::MemFree},
       0},
      {"mask not made", Service::BitmapCreate, -1, FLT_E_MEMORY, {Service::FileClose}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    withoutMaskService();
    ScratchDir dir;
    const std::vector<uint8_t> before = pagestest::iconFile(2);
    const std::string path = dir.write("two.ico", before);
    SaveRecorder recorder(4, 4, 4);
    recorder.failRowNumber = c.failRow;
    recorder.rowFailure = -6;
    // The fault hits the first call of the named service.
    if (c.failing != Service::Count) standin::injectFault({c.failing, false, 1, standin::FaultKind::Fail, 0});
    standin::setCallLogging(true);
    standin::clearCallLog();
    EXPECT_EQ(saveInto(recorder, path, FORMAT_ICON, SAVE_PAGE_INSERT, 1), c.expected);
    const std::vector<standin::CallRecord>& log = standin::callLog();
    ASSERT_EQ(recorder.endCalls(), 1);
    // logPosition is the length of the call log when the end callback ran, so the difference is
    // the number of kernel calls made after it: 0 normally, 1 when the mask can't be made, where
    // the close still follows.
    EXPECT_EQ(log.size() - recorder.events.back().logPosition, c.endBeforeTheEnd);
    EXPECT_EQ(savetest::loggedServices(log.size() - c.lastCalls.size()), c.lastCalls);
    // With no mask the save gives up before it changes the file. The case of the failing row makes
    // no such promise, so its bytes are not compared.
    if (c.failing != Service::Count) {
      EXPECT_EQ(readWholeFile(path), before);
    }
    // Drops the fault and the logging so that the next case starts without them.
    standin::resetControls();
  }
}

// A block move that fails stops the insertion with -5 before the directory is rewritten.
TEST(SaveIntoContainer, FailedMoveStopsBeforeTheDirectory) {
  withoutMaskService();
  ScratchDir dir;
  const std::vector<uint8_t> before = pagestest::iconFile(3);
  const std::string path = dir.write("three.ico", before);
  SaveRecorder recorder(4, 4, 4);
  // Reads 1 and 2 are the directory check's (head, entries); read 3 is the move's first.
  standin::setCallLogging(true);
  standin::injectFault({Service::FileRead, false, 3, standin::FaultKind::Fail, 0});
  EXPECT_EQ(saveInto(recorder, path, FORMAT_ICON, SAVE_PAGE_INSERT, 2), FLT_E_WRITE);
  const std::vector<uint8_t> after = readWholeFile(path);
  // These 6 bytes hold the count, so the file still declares its three old images.
  EXPECT_EQ(slice(after, 0, 6), slice(before, 0, 6));
  // After the failing read only the clean-up follows: no offset correction, no directory head.
  const std::vector<standin::CallRecord>& log = standin::callLog();
  size_t faulted = 0;
  while (faulted < log.size() && !log[faulted].faulted) ++faulted;
  // The bitmap calls in the clean-up show that the mask already exists when the move starts, so a
  // failed move has to release it as well as close the file.
  EXPECT_EQ(savetest::loggedServices(faulted + 1),
            (std::vector<Service>{Service::FileClose, Service::BitmapUnlock, Service::BitmapFree,
                                  Service::MemFree}));
  EXPECT_EQ(recorder.endCalls(), 1);
}

}  // namespace
