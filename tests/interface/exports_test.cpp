// The entry points: a missing request is refused before anything happens,
// DllMain agrees to every reason, and the description and page deletion
// never fetch the services table.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interface/dibflt.h"
#include "kernel/services.h"
#include "standin/test_controls.h"
#include "support/info_harness.h"
#include "support/scratch_file.h"
#include "testkit/bmp_builder.h"
#include "testkit/icon_builder.h"

// Declared here for the direct calls below; linkage and calling convention have to match the
// definition for it to link.
extern "C" int32_t DIB_CALL DllMain(void* module, uint32_t reason, void* reserved);

namespace {

TEST(Exports, NullRequestIsRefusedByEveryOperation) {
  // Calls logged by an earlier test would spoil the zero counts at the end.
  standin::clearCallLog();
  EXPECT_EQ(fltInfo(nullptr), FLT_E_NULL);
  EXPECT_EQ(fltLoad(nullptr), FLT_E_NULL);
  EXPECT_EQ(fltSave(nullptr), FLT_E_NULL);
  EXPECT_EQ(fltDeletePage(nullptr), FLT_E_NULL);
  // No file opened, no memory allocated, the services table not fetched.
  EXPECT_EQ(standin::totalCalls(), 0);
  EXPECT_TRUE(standin::callLog().empty());
}

TEST(Exports, DllMainAgreesToEveryReason) {
  // The documented reasons are 0 to 3; the rest lie outside them and must get the same answer.
  for (const uint32_t reason : {0u, 1u, 2u, 3u, 4u, 99u, 0xFFFFFFFFu}) {
    EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1) << "reason " << reason;
  }
  int anything = 0;
  EXPECT_EQ(DllMain(&anything, 1, &anything), 1);
  EXPECT_EQ(standin::totalCalls(), 0);
}

TEST(Exports, DescribingNeverFetchesTheServicesTable) {
  ScratchDir scratch;
  const std::vector<uint8_t> iconFile = icon::FileBuilder().add(icon::Image{}).add(icon::Image{}).build();
  bmp::FileBuilder plain;
  plain.header().width = 2;
  plain.header().height = 2;
  for (const std::vector<uint8_t>& file : {iconFile, plain.blankPixels().build()}) {
    // Reset on each pass, so the count below belongs to this file alone.
    standin::resetControls();
    const InfoOutcome outcome = describeBytes(&fltInfo, scratch, file, 0);
    EXPECT_EQ(outcome.result, FLT_OK);
    EXPECT_EQ(standin::callCount(standin::Service::GetServiceTable), 0);
  }
}

TEST(Exports, DeletingAPageNeverFetchesTheServicesTable) {
  ScratchDir scratch;
  const std::string path =
      scratch.write("two.ico", icon::FileBuilder().add(icon::Image{}).add(icon::Image{}).build());
  DeleteRequest request{};
  request.fileName = path.c_str();
  request.page = 1;
  // Comes after the scratch file is written and just before the call, so only the deletion is
  // counted.
  standin::resetControls();
  EXPECT_EQ(fltDeletePage(&request), FLT_OK);
  EXPECT_EQ(standin::callCount(standin::Service::GetServiceTable), 0);
  const std::vector<uint8_t> left = readWholeFile(path);
  // The icon directory header is 6 bytes; with a shorter file the next check would read past the
  // end.
  ASSERT_GE(left.size(), 6u);
  // Bytes 4 and 5 hold the image count, low byte first: 1 and 0 give 1.
  EXPECT_EQ(left[4] | left[5] << 8, 1) << "one image left in the directory";
}

}  // namespace
