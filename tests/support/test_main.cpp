// Test entry point: after every test the stand-in kernel must hold no open
// handle, memory block, bitmap or lock, and its test controls are reset.
#include <gtest/gtest.h>

#include "standin/test_controls.h"

namespace {

class LeakCheck : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    standin::resetControls();
    before_ = standin::liveCounts();
  }
  void OnTestEnd(const testing::TestInfo& info) override {
    const standin::LiveCounts after = standin::liveCounts();
    standin::resetControls();
    if (!(after == before_)) {
      ADD_FAILURE() << info.test_suite_name() << "." << info.name() << " left kernel objects behind: handles "
                    << after.openHandles << ", blocks " << after.memoryBlocks << ", bitmaps " << after.bitmaps
                    << ", locks " << after.locks;
    }
  }
  standin::LiveCounts before_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
  return RUN_ALL_TESTS();
}
