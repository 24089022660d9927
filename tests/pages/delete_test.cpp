// Page deletion: what the file holds afterwards, the refusals that leave it
// untouched, and the failures in the middle of an edit.
#include <gtest/gtest.h>

#include "interface/dibflt.h"
#include "pages/delete_page.h"
#include "support/pages_fixtures.h"
#include "support/save_helpers.h"
#include "support/scratch_file.h"

using savetest::slice;
using savetest::u16At;
using savetest::u32At;

namespace {

// The request borrows the characters of path, which outlives the call. The page is passed on
// unchecked, so that tests can send values out of range.
int32_t deleteFrom(const std::string& path, int32_t page) {
  DeleteRequest request{path.c_str(), page};
  return fltDeletePage(&request);
}

// The asserts pin down the layout the later numbers rest on: images of 296 bytes at 38 and 334.
// Removing one entry pulls everything behind the directory 16 bytes forward, so the second image
// goes from 334 to 318 and its entry becomes the first. The first 12 bytes of that entry are
// unchanged; only its offset is lowered.
TEST(DeletePage, FirstOfTwoImages) {
  ScratchDir dir;
  const std::vector<uint8_t> before = pagestest::iconFile(2);
  ASSERT_EQ(before.size(), 6u + 32u + 2 * 296u);
  ASSERT_EQ(u32At(before, 6 + 12), 38u);
  ASSERT_EQ(u32At(before, 22 + 12), 334u);
  const std::string path = dir.write("two.ico", before);
  ASSERT_EQ(deleteFrom(path, 1), FLT_OK);
  const std::vector<uint8_t> after = readWholeFile(path);
  EXPECT_EQ(after.size(), before.size() - 16);
  EXPECT_EQ(u16At(after, 4), 1u);
  EXPECT_EQ(u32At(after, 6 + 12), 318u);
  EXPECT_EQ(slice(after, 6, 12), slice(before, 22, 12));
  // The removed image's bytes stay, 16 bytes lower and referenced by nothing.
  EXPECT_EQ(slice(after, 22, 296), slice(before, 38, 296));
  EXPECT_EQ(slice(after, 318, 296), slice(before, 334, 296));
}

// No entry has to move up here, yet the remaining offset must still drop from 38 to 22, because
// the directory in front of the images became shorter. The removed image's data moves along with
// the rest, which is why two images' worth of bytes is compared.
TEST(DeletePage, LastOfTwoImages) {
  ScratchDir dir;
  const std::vector<uint8_t> before = pagestest::iconFile(2, icon::TYPE_CURSOR);
  const std::string path = dir.write("two.cur", before);
  ASSERT_EQ(deleteFrom(path, 2), FLT_OK);
  const std::vector<uint8_t> after = readWholeFile(path);
  EXPECT_EQ(after.size(), before.size() - 16);
  EXPECT_EQ(u16At(after, 2), 2u);
  EXPECT_EQ(u16At(after, 4), 1u);
  EXPECT_EQ(u32At(after, 6 + 12), 38u - 16u);
  EXPECT_EQ(slice(after, 22, 2 * 296), slice(before, 38, 2 * 296));
}

TEST(DeletePage, MiddleOfFiveImagesLowersEveryOffset) {
  ScratchDir dir;
  const std::vector<uint8_t> before = pagestest::iconFile(5);
  const std::string path = dir.write("five.ico", before);
  ASSERT_EQ(deleteFrom(path, 3), FLT_OK);
  const std::vector<uint8_t> after = readWholeFile(path);
  ASSERT_EQ(u16At(after, 4), 4u);
  // Old page numbers in their new order. For n = 3 the kept page is 4, so the new entry at 38 is
  // compared with the old one at 54.
  const int kept[] = {1, 2, 4, 5};
  for (int n = 1; n <= 4; ++n) {
    const size_t oldEntry = 6 + 16 * static_cast<size_t>(kept[n - 1] - 1);
    const size_t newEntry = 6 + 16 * static_cast<size_t>(n - 1);
    // Entries before the removed page are lowered too, not only those behind it, since all the
    // images lie after the directory.
    EXPECT_EQ(u32At(after, newEntry + 12), u32At(before, oldEntry + 12) - 16) << n;
    // Each remaining entry still names its own image.
    EXPECT_EQ(slice(after, u32At(after, newEntry + 12), 296),
              slice(before, u32At(before, oldEntry + 12), 296))
        << n;
  }
}

// The only image has a code of its own, but just for the page that exists: page 2 of a one-image
// file is out of range like any other. An empty directory also gives the range code, not the
// format one.
TEST(DeletePage, RefusalsLeaveTheFileAsItWas) {
  struct Case {
    int images;
    int32_t page;
    int32_t expected;
  };
  const Case table[] = {
      {1, 1, FLT_E_ONLY_PAGE},          {1, 2, FLT_E_PAGE_RANGE}, {1, 0, FLT_E_PAGE_RANGE},
      {1, -1, FLT_E_PAGE_RANGE},        {3, 4, FLT_E_PAGE_RANGE}, {3, INT32_MIN, FLT_E_PAGE_RANGE},
      {3, INT32_MAX, FLT_E_PAGE_RANGE}, {0, 1, FLT_E_PAGE_RANGE},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(testing::Message() << c.images << " images, page " << c.page);
    ScratchDir dir;
    icon::FileBuilder builder;
    for (int n = 0; n < c.images; ++n) builder.add(pagestest::image(16, 16, 4, 7));
    // A head with count 0 followed by four stray bytes, so the file has content but no entry.
    if (c.images == 0) builder.addRaw({1, 2, 3, 4}).count(0);
    const std::vector<uint8_t> before = builder.build();
    const std::string path = dir.write("file.ico", before);
    EXPECT_EQ(deleteFrom(path, c.page), c.expected);
    EXPECT_EQ(readWholeFile(path), before);
  }
}

TEST(DeletePage, UntrustworthyDirectoriesAreRefusedUntouched) {
  for (const pagestest::BrokenFile& broken : pagestest::brokenDirectories()) {
    SCOPED_TRACE(broken.name);
    ScratchDir dir;
    const std::string path = dir.write("broken.ico", broken.bytes);
    EXPECT_EQ(deleteFrom(path, 1), FLT_E_FORMAT);
    EXPECT_EQ(readWholeFile(path), broken.bytes);
  }
  ScratchDir dir;
  const std::string empty = dir.write("empty.ico", {});
  // An empty file can be opened, so it fails as a bad directory. Saving into one differs: there
  // saveIntoContainer() reports FLT_E_OPEN_WRITE, which makes the driver write a new file.
  EXPECT_EQ(deleteFrom(empty, 1), FLT_E_FORMAT);
  EXPECT_TRUE(readWholeFile(empty).empty());
}

TEST(DeletePage, MissingFileOrNameCannotBeOpened) {
  ScratchDir dir;
  EXPECT_EQ(deleteFrom(dir.file("missing.ico"), 1), FLT_E_OPEN_WRITE);
  // The open must not create the file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.ico")));
  DeleteRequest noName{nullptr, 1};
  // A null name or a null request has its own code and is told apart from a file that can't be
  // opened.
  EXPECT_EQ(fltDeletePage(&noName), FLT_E_NULL);
  EXPECT_EQ(fltDeletePage(nullptr), FLT_E_NULL);
}

// A move that fails stops the deletion with -5 before the directory is rewritten.
TEST(DeletePage, FailedMoveStopsBeforeTheDirectory) {
  for (standin::Service service :
       {standin::Service::FileRead, standin::Service::FileWrite, standin::Service::FileSeek}) {
    SCOPED_TRACE(standin::serviceName(service));
    ScratchDir dir;
    const std::vector<uint8_t> before = pagestest::iconFile(3);
    const std::string path = dir.write("three.ico", before);
    // Fail the first call of this service inside the move: count them in a clean run first.
    // The move starts with the second positioning at the end (the first is the directory check's).
    const std::string probe = dir.write("probe.ico", before);
    standin::setCallLogging(true);
    standin::clearCallLog();
    ASSERT_EQ(deleteFrom(probe, 1), FLT_OK);
    int nth = 0;
    int endSeeks = 0;
    int firstInMove = 0;
    for (const standin::CallRecord& call : standin::callLog()) {
      // The seek is counted before the test below, so when the service is FileSeek the second seek
      // to the end is itself the first call of the move.
      if (call.service == standin::Service::FileSeek && call.args.at(2) == SEEK_FROM_END) ++endSeeks;
      if (call.service == service) ++nth;
      if (endSeeks == 2 && call.service == service) {
        firstInMove = nth;
        break;
      }
    }
    // Guards the probe: if the move made no call of this service, there would be nothing to fail
    // and the rest would prove nothing.
    ASSERT_GT(firstInMove, 0);
    // Starts the call counts afresh, so that firstInMove, counted from the start of the probe run,
    // means the same call in the second run.
    standin::resetControls();
    standin::setCallLogging(true);
    standin::injectFault({service, false, firstInMove, standin::FaultKind::Fail, 0});
    // The code is the write error even when a read or a seek was the call that failed.
    EXPECT_EQ(deleteFrom(path, 1), FLT_E_WRITE);
    const std::vector<uint8_t> after = readWholeFile(path);
    EXPECT_EQ(slice(after, 0, 6), slice(before, 0, 6));
    for (const standin::CallRecord& call : standin::callLog()) {
      if (call.service == standin::Service::FileWrite) {
        // The directory head is 6 bytes long, so a write of that length would mean the count was
        // written again, even with its old value.
        EXPECT_NE(call.args.at(2), 6u);
      }
    }
  }
}

// Every failing call of a deletion: a result code, the handle closed.
TEST(DeletePage, EveryFailingCallClosesTheFile) {
  ScratchDir dir;
  const std::vector<uint8_t> before = pagestest::iconFile(3);
  const std::string path = dir.write("probe.ico", before);
  // Clears the counts after the probe file is set up, so totalCalls() covers the clean deletion
  // alone and gives the upper bound for the loop.
  standin::resetControls();
  ASSERT_EQ(deleteFrom(path, 2), FLT_OK);
  const int32_t calls = standin::totalCalls();
  for (int32_t nth = 1; nth <= calls; ++nth) {
    for (standin::FaultKind kind : {standin::FaultKind::Fail, standin::FaultKind::Short}) {
      SCOPED_TRACE(testing::Message()
                   << "call " << nth << (kind == standin::FaultKind::Fail ? " fails" : " is short"));
      // Written anew for each fault, as the deletion before it may have left the file shortened or
      // half moved.
      const std::string target = dir.write("target.ico", before);
      standin::resetControls();
      // With the second field true, nth counts the calls of all services together, so the service
      // named in front does not narrow the choice. This way the loop reaches each call from the
      // open to the close.
      standin::injectFault({standin::Service::FileRead, true, nth, kind, 1});
      const int32_t result = deleteFrom(target, 2);
      // Checked before looking at the result, because the handle must be closed whether the
      // deletion succeeded or not.
      EXPECT_EQ(standin::liveCounts().openHandles, 0);
      if (result == FLT_OK) {
        // Only a call whose failure doesn't matter (the close) lets it succeed.
        EXPECT_EQ(readWholeFile(target).size(), before.size() - 16);
      } else {
        EXPECT_TRUE(result == FLT_E_WRITE || result == FLT_E_FORMAT || result == FLT_E_OPEN_WRITE) << result;
      }
    }
  }
}

}  // namespace
