// Test entry point: after every test the stand-in kernel must hold no open
// handle, memory block, bitmap or lock, and its test controls are reset.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "standin/test_controls.h"

namespace {

#if defined(_WIN32)
// GoogleTest on Windows watches every thread that uses its thread-local
// values from a thread of its own, made on first use, often as a short test
// ends. Wine's ExitProcess now and then crashes (SIGSEGV inside ntdll) while
// a thread is still starting, so the watcher is made first, and waited for
// until it runs: its thread-attach notification reaches the callback below.
HANDLE g_threadStarted = nullptr;

void NTAPI onThreadEvent(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH && g_threadStarted != nullptr) SetEvent(g_threadStarted);
}

void startThreadWatcher() {
  g_threadStarted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  { SCOPED_TRACE("the first use of a thread-local value makes the watcher"); }
  WaitForSingleObject(g_threadStarted, 10000);
  CloseHandle(g_threadStarted);
  g_threadStarted = nullptr;
}
#endif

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

#if defined(_WIN32)
// A TLS callback of the program: the loader calls it for every thread that starts.
extern "C" __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK dibtestThreadCallback =
    onThreadEvent;
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
#if defined(_WIN32)
  startThreadWatcher();
#endif
  testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
  return RUN_ALL_TESTS();
}
