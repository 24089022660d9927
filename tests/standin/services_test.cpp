// The stand-in kernel's services: files, memory, bitmaps, palettes, fills,
// the services table, and the test controls that fault and log them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "standin/file_names.h"
#include "standin/host.h"
#include "standin/host_services.h"
#include "standin/test_controls.h"
#include "support/scratch_file.h"

using standin::Fault;
using standin::FaultKind;
using standin::LiveCounts;
using standin::Service;

namespace {

// The result is cut to the bytes that were really read, and is empty when the read gives 0 or
// fails. Comparing it with an expected vector thus checks the count and the content at once.
std::vector<uint8_t> readBack(int32_t handle, int32_t count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  const int32_t got = krnFileRead(handle, bytes.data(), count);
  bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
  return bytes;
}

// ---- Files --------------------------------------------------------------

TEST(StandinFiles, OpenModesCreateWithoutTruncating) {
  ScratchDir dir;
  const std::string existing = dir.write("old.bin", {1, 2, 3, 4, 5});
  const std::string missing = dir.file("new.bin");
  struct Case {
    const char* what;
    std::string name;
    int32_t flags;
    int32_t permission;
    bool opens;
    std::vector<uint8_t> contentAfter;
  };
  // The order matters: "create missing" brings the file into being, so the cases that need it
  // missing have to run before it.
  const Case cases[] = {
      {"read only, existing", existing, FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ, true, {1, 2, 3, 4, 5}},
      {"read only, missing", missing, FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ, false, {}},
      {"read/write, missing", missing, FILE_OPEN_READ_WRITE, FILE_PERMISSION_READ, false, {}},
      {"create over existing keeps bytes",
       existing,
       FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE,
       FILE_PERMISSION_WRITE,
       true,
       {1, 2, 3, 4, 5}},
      {"create missing", missing, FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE, true, {}},
      {"unknown flag bits", existing, 0x40, FILE_PERMISSION_READ, false, {1, 2, 3, 4, 5}},
      {"a directory", dir.path().string(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t handle = krnFileOpen(c.name.c_str(), c.flags, c.permission);
    if (!c.opens) {
      EXPECT_EQ(handle, FILE_INVALID_HANDLE);
      // A refused open must not use up a handle either.
      EXPECT_EQ(standin::liveCounts().openHandles, 0);
      continue;
    }
    ASSERT_GT(handle, 0);
    EXPECT_EQ(standin::liveCounts().openHandles, 1);
    EXPECT_EQ(krnFileClose(handle), 1);
    // Read after the close and without the kernel's file calls, so the check sees what is really
    // on disk.
    EXPECT_EQ(readWholeFile(c.name), c.contentAfter);
  }
  // A null name is answered like any other failed open, with the invalid handle.
  EXPECT_EQ(krnFileOpen(nullptr, 0, FILE_PERMISSION_READ), FILE_INVALID_HANDLE);
}

// Names are UTF-8 on every target, whatever the scripts and spaces in them.
TEST(StandinFiles, NamesAreUtf8) {
  ScratchDir dir;
  const char* const names[] = {"Bild ärger.bin", "画像 файл ελ.bin", " ø .bin"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::filesystem::path native = dir.path() / standin::pathFromUtf8(name);
    // The name goes to a native path and back, so that the kernel gets UTF-8 while the standard
    // library can look for the same file by its native name below.
    const std::string full = standin::utf8FromPath(native);
    const int32_t created =
        krnFileOpen(full.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE);
    ASSERT_GT(created, 0);
    const uint8_t bytes[] = {1, 2, 3, 4};
    EXPECT_EQ(krnFileWrite(created, bytes, 4), 4);
    EXPECT_EQ(krnFileClose(created), 1);
    // The file has the name as written, seen from outside the kernel.
    EXPECT_TRUE(std::filesystem::exists(native));
    EXPECT_EQ(std::filesystem::file_size(native), 4u);
    const int32_t reopened = krnFileOpen(full.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
    ASSERT_GT(reopened, 0);
    EXPECT_EQ(readBack(reopened, 8), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(krnFileClose(reopened), 1);
  }
  // Even with the create flag, an empty name must not open or make anything.
  EXPECT_EQ(krnFileOpen("", FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE),
            FILE_INVALID_HANDLE);
#if defined(_WIN32)
  // Bytes that are not UTF-8 name no file on Windows; POSIX names are any bytes.
  const std::string invalid = standin::utf8FromPath(dir.path()) + "/\xFF\xFE.bin";
  EXPECT_EQ(krnFileOpen(invalid.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE),
            FILE_INVALID_HANDLE);
#endif
  EXPECT_EQ(standin::liveCounts().openHandles, 0);
}

TEST(StandinFiles, ReadOnlyHandleRefusesWrites) {
  ScratchDir dir;
  const std::string name = dir.write("r.bin", {9, 8, 7});
  const int32_t handle = krnFileOpen(name.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  ASSERT_GT(handle, 0);
  const uint8_t byte = 1;
  // A refused write may report 0 or a negative code; both are below 1, the least a write of one
  // byte gives on success.
  EXPECT_LT(krnFileWrite(handle, &byte, 1), 1);
  // A write of 0 bytes cuts the file at the position and answers 0 on success, so here only a
  // negative result counts as a refusal.
  EXPECT_LT(krnFileWrite(handle, nullptr, 0), 0);  // no truncation either
  krnFileClose(handle);
  EXPECT_EQ(readWholeFile(name), (std::vector<uint8_t>{9, 8, 7}));
}

TEST(StandinFiles, ReadWriteSeekAndTruncateAtPosition) {
  ScratchDir dir;
  const std::string name = dir.file("rw.bin");
  const int32_t handle =
      krnFileOpen(name.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE);
  ASSERT_GT(handle, 0);
  // Bytes that a text mode would translate pass as they are.
  const uint8_t bytes[] = {'B', 'M', 0x0D, 0x0A, 0x1A, 0x00, 0xFF, 0x0A, 0x0D, 0x42};
  EXPECT_EQ(krnFileWrite(handle, bytes, 10), 10);

  struct SeekCase {
    int32_t offset;
    int32_t origin;
    int32_t expected;
  };
  // The cases run in order on one handle, and the relative ones build on the position before them:
  // 3 + 2 = 5, then 5 - 1 = 4. A target before the start and the unknown origin 3 give -1, while a
  // target past the end is allowed.
  const SeekCase seeks[] = {
      {0, SEEK_FROM_END, 10},    {3, SEEK_FROM_START, 3},
      {2, SEEK_FROM_CURRENT, 5}, {-1, SEEK_FROM_CURRENT, 4},
      {-4, SEEK_FROM_END, 6},    {-1, SEEK_FROM_START, -1},
      {-20, SEEK_FROM_END, -1},  {0, 3, -1},
      {25, SEEK_FROM_START, 25},
  };
  for (const SeekCase& s : seeks) {
    SCOPED_TRACE(std::to_string(s.offset) + "/" + std::to_string(s.origin));
    EXPECT_EQ(krnFileSeek(handle, s.offset, s.origin), s.expected);
  }
  // Returns from position 25. The seek past the end must not have made the file longer: the reads
  // below find just 4 + 4 bytes from position 2 on.
  EXPECT_EQ(krnFileSeek(handle, 2, SEEK_FROM_START), 2);
  EXPECT_EQ(readBack(handle, 4), (std::vector<uint8_t>{0x0D, 0x0A, 0x1A, 0x00}));
  // Only 4 of the 100 bytes asked for are left; a short read at the end is no error.
  EXPECT_EQ(readBack(handle, 100), (std::vector<uint8_t>{0xFF, 0x0A, 0x0D, 0x42}));
  EXPECT_EQ(krnFileRead(handle, std::vector<uint8_t>(4).data(), 4), 0);  // at the end

  // A write of 0 bytes ends the file where the position stands.
  EXPECT_EQ(krnFileSeek(handle, 6, SEEK_FROM_START), 6);
  EXPECT_EQ(krnFileWrite(handle, nullptr, 0), 0);
  // The end has moved from 10 to 6, so the bytes after the position are gone before the file is
  // even closed.
  EXPECT_EQ(krnFileSeek(handle, 0, SEEK_FROM_END), 6);
  EXPECT_EQ(krnFileClose(handle), 1);
  EXPECT_EQ(readWholeFile(name), (std::vector<uint8_t>(bytes, bytes + 6)));

  // A closed handle, and handles never given out, are refused.
  uint8_t scratch[4];
  // The refusals differ by service: a read gives 0 as at the end of a file, while seek and close
  // give -1.
  for (int32_t bad : {handle, 0, -1, 999}) {
    EXPECT_EQ(krnFileRead(bad, scratch, 4), 0);
    EXPECT_EQ(krnFileSeek(bad, 0, SEEK_FROM_START), -1);
    EXPECT_LT(krnFileWrite(bad, scratch, 4), 1);
    EXPECT_EQ(krnFileClose(bad), -1);
  }
}

TEST(StandinFiles, HandlesAreSmallAndReused) {
  ScratchDir dir;
  const std::string name = dir.write("h.bin", {1});
  const int32_t first = krnFileOpen(name.c_str(), 0, FILE_PERMISSION_READ);
  const int32_t second = krnFileOpen(name.c_str(), 0, FILE_PERMISSION_READ);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(standin::liveCounts().openHandles, 2);
  krnFileClose(first);
  const int32_t third = krnFileOpen(name.c_str(), 0, FILE_PERMISSION_READ);
  // The lowest free number is given out again: closing handle 1 while 2 stays open makes 1 the
  // next handle.
  EXPECT_EQ(third, first);
  krnFileClose(second);
  krnFileClose(third);
}

// ---- Faults and the call log -------------------------------------------------

struct FaultCase {
  const char* what;
  std::vector<Fault> faults;
  std::vector<int32_t> expectedResults;  // per step of the fixed script below
  std::vector<uint8_t> fileAfter;
  // Where the file stands after the read of 4 bytes: 4 in full, less after a short read and 0
  // after a failed one.
  int32_t positionAfterRead;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

// The script: open, read 4, write 3 at the end, seek to 0, alloc 16.
class StandinFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(StandinFaults, FaultedCallsChangeNothingButWhatTheyReport) {
  const FaultCase& c = GetParam();
  ScratchDir dir;
  const std::string name = dir.write("f.bin", {10, 11, 12, 13, 14, 15});
  for (const Fault& fault : c.faults) standin::injectFault(fault);

  std::vector<int32_t> results;
  const int32_t handle = krnFileOpen(name.c_str(), FILE_OPEN_READ_WRITE, FILE_PERMISSION_READ);
  // A good handle is recorded as 1 whatever its number, so the expected lists do not depend on
  // which handle was free.
  results.push_back(handle > 0 ? 1 : handle);
  uint8_t buffer[8] = {};
  void* block = nullptr;
  if (handle > 0) {
    results.push_back(krnFileRead(handle, buffer, 4));
    // This query is itself the first seek of the script. The seek to the end is the second and the
    // seek to 0 the third, which is the numbering the fault cases rely on.
    const int32_t position = krnFileSeek(handle, 0, SEEK_FROM_CURRENT);
    EXPECT_EQ(position, c.positionAfterRead);
    krnFileSeek(handle, 0, SEEK_FROM_END);
    const uint8_t tail[3] = {20, 21, 22};
    results.push_back(krnFileWrite(handle, tail, 3));
    results.push_back(krnFileSeek(handle, 0, SEEK_FROM_START));
    block = krnMemAlloc(16);
    results.push_back(block != nullptr ? 1 : 0);
    // Runs even when the allocation was made to fail; freeing null must change no count.
    krnMemFree(block);
    krnFileClose(handle);
  }
  EXPECT_EQ(results, c.expectedResults);
  EXPECT_EQ(readWholeFile(name), c.fileAfter);
  // Whatever was faulted, no handle, block or lock may stay behind, not even when the fault falls
  // on the close.
  EXPECT_EQ(standin::liveCounts(), LiveCounts{});
  // Every logged call says whether it was faulted.
  int32_t faulted = 0;
  for (const auto& record : standin::callLog()) faulted += record.faulted ? 1 : 0;
  // Guards against a case whose fault hits no call at all: it would otherwise pass as a plain run.
  EXPECT_EQ(faulted > 0, !c.faults.empty());
}

// The content of f.bin as the script finds it, and below it the content after all 3 bytes of the
// tail are written. Both have to follow the literals in the test body.
const std::vector<uint8_t> ORIGINAL = {10, 11, 12, 13, 14, 15};
const std::vector<uint8_t> APPENDED = {10, 11, 12, 13, 14, 15, 20, 21, 22};

// A fault on the nth call of one service, counted from 1. For Short, value is how many bytes are
// held back; for Fail it is the result to report, and with 0 the service gives its usual failure,
// such as -1 for an open or a null block.
Fault nthOf(Service service, int32_t nth, FaultKind kind = FaultKind::Fail, int32_t value = 0) {
  Fault fault;
  fault.service = service;
  fault.nth = nth;
  fault.kind = kind;
  fault.value = value;
  return fault;
}

// A fault on the nth call of all services counted together. With repeat, the calls after it are
// faulted too.
Fault overall(int32_t nth, bool repeat = false) {
  Fault fault;
  fault.anyService = true;
  fault.nth = nth;
  fault.repeat = repeat;
  return fault;
}

// A short read by 3 leaves 4 - 3 = 1 byte and position 1. A short write by 1 leaves 3 - 1 = 2
// bytes, so the file ends in 20, 21. A failed read does not stop the script, so the append still
// follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinFaults,
    testing::Values(FaultCase{"none", {}, {1, 4, 3, 0, 1}, APPENDED, 4},
                    FaultCase{"open fails", {nthOf(Service::FileOpen, 1)}, {-1}, ORIGINAL, 0},
                    FaultCase{"read fails: nothing read, position stays",
                              {nthOf(Service::FileRead, 1)},
                              {1, 0, 3, 0, 1},
                              APPENDED,
                              0},
                    FaultCase{"short read by 3",
                              {nthOf(Service::FileRead, 1, FaultKind::Short, 3)},
                              {1, 1, 3, 0, 1},
                              APPENDED,
                              1},
                    FaultCase{"short write by 1",
                              {nthOf(Service::FileWrite, 1, FaultKind::Short, 1)},
                              {1, 4, 2, 0, 1},
                              {10, 11, 12, 13, 14, 15, 20, 21},
                              4},
                    FaultCase{"write fails", {nthOf(Service::FileWrite, 1)}, {1, 4, 0, 0, 1}, ORIGINAL, 4},
                    FaultCase{"third seek fails with a chosen code",
                              {nthOf(Service::FileSeek, 3, FaultKind::Fail, -4)},
                              {1, 4, 3, -4, 1},
                              APPENDED,
                              4},
                    FaultCase{"alloc fails", {nthOf(Service::MemAlloc, 1)}, {1, 4, 3, 0, 0}, APPENDED, 4},
                    // Overall numbering: open 1, read 2, seek 3, seek 4, write 5, seek 6, alloc 7.
                    FaultCase{"overall call 5 is the write", {overall(5)}, {1, 4, 0, 0, 1}, ORIGINAL, 4},
                    FaultCase{"overall call 7 on fails", {overall(7, true)}, {1, 4, 3, 0, 0}, APPENDED, 4},
                    FaultCase{"two faults at once",
                              {nthOf(Service::FileRead, 1, FaultKind::Short, 2), nthOf(Service::MemAlloc, 1)},
                              {1, 2, 3, 0, 0},
                              APPENDED,
                              2}));

TEST(StandinCallLog, RecordsArgumentsResultsAndNumbering) {
  ScratchDir dir;
  const std::string name = dir.write("log.bin", {1, 2, 3});
  const int32_t handle = krnFileOpen(name.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  uint8_t buffer[8];
  krnFileRead(handle, buffer, 8);
  void* block = krnMemAlloc(24);
  krnMemFree(block);
  krnFileClose(handle);

  const auto& log = standin::callLog();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(standin::loggedServices(),
            (std::vector<Service>{Service::FileOpen, Service::FileRead, Service::MemAlloc, Service::MemFree,
                                  Service::FileClose}));
  // Arguments are logged as 32-bit words, so a pointer has to be cut to its low 32 bits before it
  // is compared.
  EXPECT_EQ(log[0].args,
            (std::vector<uint32_t>{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name.c_str())), 0u,
                                   static_cast<uint32_t>(FILE_PERMISSION_READ)}));
  EXPECT_EQ(log[0].result, handle);
  // The log keeps what was asked for next to what was given: 8 bytes requested, 3 read.
  EXPECT_EQ(log[1].args[2], 8u);
  EXPECT_EQ(log[1].result, 3);
  EXPECT_EQ(log[2].args[0], 24u);
  EXPECT_EQ(log[3].args[0], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)));
  EXPECT_EQ(standin::totalCalls(), 5);
  EXPECT_EQ(standin::callCount(Service::FileRead), 1);
  EXPECT_EQ(standin::callsOf(Service::MemAlloc).size(), 1u);
  EXPECT_STREQ(standin::serviceName(Service::MaskFromBitmap), "svcMaskFromBitmap");

  // Counting goes on without the log; a reset clears both.
  standin::setCallLogging(false);
  // Freeing null releases nothing but still counts as a call, which makes it a handy probe for the
  // counters.
  krnMemFree(nullptr);
  EXPECT_EQ(standin::callLog().size(), 5u);
  EXPECT_EQ(standin::totalCalls(), 6);
  standin::resetControls();
  EXPECT_TRUE(standin::callLog().empty());
  EXPECT_EQ(standin::totalCalls(), 0);
  krnMemFree(nullptr);
  // The reset has switched logging on again as well, or this call would not have been recorded.
  EXPECT_EQ(standin::callLog().size(), 1u);
}

// A sweep as later tests run it: count the calls of an operation, then fail each in turn.
TEST(StandinCallLog, SweepOverEveryCallLeavesNothingBehind) {
  ScratchDir dir;
  const std::string name = dir.write("sweep.bin", std::vector<uint8_t>(40, 7));
  // Stands for code under test: it reports the first failure but goes on to release all it has
  // taken. Only a failed open returns at once, since nothing is held by then.
  auto operation = [&]() -> int32_t {
    const int32_t handle = krnFileOpen(name.c_str(), 0, FILE_PERMISSION_READ);
    if (handle < 1) return -10;
    int32_t result = 1;
    auto* block = static_cast<uint8_t*>(krnMemAlloc(40));
    if (block == nullptr)
      result = -1;
    else if (krnFileRead(handle, block, 40) != 40)
      result = -7;
    // Allocated even if an earlier step failed; the free at the end accepts null, so both blocks
    // can be released without asking which step went wrong.
    BitmapDescriptor* bitmap = static_cast<BitmapDescriptor*>(krnMemAlloc(164));
    if (result == 1 && bitmap == nullptr) result = -1;
    if (result == 1 && (result = krnBitmapInit(bitmap, 164, 8, 8, 1)) == 1) {
      result = krnBitmapAllocate(bitmap, 1);
      // A failed lock only skips the row and leaves the result at 1, so the sweep must not expect
      // a failure code from every faulted call.
      if (result == 1 && krnBitmapLock(bitmap) == 1) {
        krnBitmapWriteRow(bitmap, block, 0, 4);
        krnBitmapUnlock(bitmap);
      }
      // Reached as soon as the init has worked, also after a failed allocate, because a bitmap
      // without storage may be freed.
      krnBitmapFree(bitmap);
    }
    krnMemFree(bitmap);
    krnMemFree(block);
    krnFileClose(handle);
    return result;
  };
  ASSERT_EQ(operation(), 1);
  const int32_t calls = standin::totalCalls();
  // Open, alloc, read, alloc, init, allocate, lock, write row, unlock, free bitmap, two frees and
  // close make 13. Without this number a lost call would quietly shorten the sweep.
  EXPECT_EQ(calls, 13);
  for (int32_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE(k);
    // Each round needs its numbering to start at 1 again, or fault k would be counted from the
    // calls of the rounds before.
    standin::resetControls();
    standin::injectFault(overall(k));
    const Service hit = [&] {
      operation();
      // Call k is entry k - 1 of the log. Calls before the fault run as in the clean run, so the
      // entry is there even if the operation stops right after it.
      return standin::callLog().at(static_cast<size_t>(k) - 1).service;
    }();
    EXPECT_TRUE(standin::callLog().at(static_cast<size_t>(k) - 1).faulted) << standin::serviceName(hit);
    // The sweep also faults the frees, the unlock and the close, so a release that reports failure
    // must still have let go of its resource.
    EXPECT_EQ(standin::liveCounts(), LiveCounts{});
  }
}

// Without faults or a log, small writes are counted by their file; the counts
// read, a reset and fault numbering must see them as if counted one by one.
TEST(StandinCallLog, UnobservedWritesCountAsEveryOtherCall) {
  ScratchDir dir;
  const std::string name = dir.file("unobserved.bin");
  const uint8_t code[2] = {4, 7};
  // The ASSERT macro makes this return early on a failed write, which works because the lambda
  // returns nothing.
  auto writeCodes = [&](int32_t handle, int count) {
    for (int i = 0; i < count; ++i) ASSERT_EQ(krnFileWrite(handle, code, 2), 2);
  };
  standin::setCallLogging(false);
  const int32_t handle = krnFileOpen(name.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE,
                                     FILE_PERMISSION_READ | FILE_PERMISSION_WRITE);
  ASSERT_GE(handle, 1);
  writeCodes(handle, 5);
  EXPECT_EQ(standin::callCount(Service::FileWrite), 5) << "while the file is open";
  // The open and the 5 writes.
  EXPECT_EQ(standin::totalCalls(), 6);

  // A reset forgets what the open file counted.
  standin::resetControls();
  // Needed again because a reset turns logging back on, and with a log the writes would not be
  // counted by their file.
  standin::setCallLogging(false);
  writeCodes(handle, 3);
  EXPECT_EQ(standin::callCount(Service::FileWrite), 3);

  // Another thread's writes to its own file count too, once it is joined.
  const std::string otherName = dir.file("other.bin");
  std::thread other([&] {
    const int32_t mine = krnFileOpen(otherName.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE,
                                     FILE_PERMISSION_READ | FILE_PERMISSION_WRITE);
    writeCodes(mine, 4);
    krnFileClose(mine);
  });
  other.join();
  EXPECT_EQ(standin::callCount(Service::FileWrite), 7);
  // 3 writes from this thread since the reset, then an open, 4 writes and a close from the other:
  // 3 + 6 = 9. The open before the reset is no longer counted.
  EXPECT_EQ(standin::totalCalls(), 9);

  // Faults number on from the unobserved writes: the 9th write is the second from now.
  standin::injectFault(nthOf(Service::FileWrite, 9));
  EXPECT_EQ(krnFileWrite(handle, code, 2), 2);
  EXPECT_EQ(krnFileWrite(handle, code, 2), 0);
  EXPECT_EQ(standin::callCount(Service::FileWrite), 9);
  EXPECT_EQ(krnFileClose(handle), 1);
  EXPECT_EQ(standin::callCount(Service::FileWrite), 9) << "counted once, not again at the close";
  // 5 + 3 + 1 writes of 2 bytes reached the file, 18 bytes in all. The reset cleared counts, not
  // content, and the faulted write added nothing.
  EXPECT_EQ(readWholeFile(name).size(), 5u * 2 + 3 * 2 + 2);
}

// Unobserved calls of many threads, and blocks that one thread allocates and
// another frees, add up to exact counts; faults number on from them.
TEST(StandinCallLog, UnobservedCallsOfManyThreadsAddUp) {
  constexpr int THREADS = 8;
  constexpr int BLOCKS_EACH = 500;
  // Joins all threads before it returns, so the frees of the second phase start only after the
  // last allocation of the first, and the counts are read with no thread running.
  auto onEveryThread = [](const std::function<void(size_t)>& work) {
    std::vector<std::thread> threads;
    for (size_t t = 0; t < THREADS; ++t) threads.emplace_back(work, t);
    for (std::thread& thread : threads) thread.join();
  };
  standin::setCallLogging(false);
  // Sized before the threads start, and each thread appends to its own inner vector only, so no
  // lock is needed.
  std::vector<std::vector<void*>> allocated(THREADS);
  onEveryThread([&](size_t t) {
    for (int i = 0; i < BLOCKS_EACH; ++i) allocated[t].push_back(krnMemAlloc(16));
  });
  EXPECT_EQ(standin::liveCounts().memoryBlocks, THREADS * BLOCKS_EACH);
  onEveryThread([&](size_t t) {
    // Each thread frees its neighbour's blocks, and thread 7 wraps round to those of thread 0.
    // Counts kept per thread would thus be out of balance on their own and are right only in sum.
    for (void* block : allocated[(t + 1) % THREADS]) krnMemFree(block);
  });
  EXPECT_EQ(standin::liveCounts(), LiveCounts{});
  EXPECT_EQ(standin::callCount(Service::MemAlloc), THREADS * BLOCKS_EACH);
  EXPECT_EQ(standin::callCount(Service::MemFree), THREADS * BLOCKS_EACH);
  // 4000 allocations and 4000 frees.
  EXPECT_EQ(standin::totalCalls(), 2 * THREADS * BLOCKS_EACH);

  // The next allocation is the (THREADS * BLOCKS_EACH + 1)th, whichever threads made the others.
  standin::injectFault(nthOf(Service::MemAlloc, THREADS * BLOCKS_EACH + 1));
  EXPECT_EQ(krnMemAlloc(16), nullptr);
  EXPECT_EQ(standin::callCount(Service::MemAlloc), THREADS * BLOCKS_EACH + 1);
  standin::resetControls();
  EXPECT_EQ(standin::totalCalls(), 0);
}

// ---- Memory -------------------------------------------------------------------

TEST(StandinMemory, BlocksAreCountedAndForeignFreesRefused) {
  // A request for 0 bytes still gives a block of its own, which is counted and has to be freed.
  void* zero = krnMemAlloc(0);
  void* big = krnMemAlloc(100000);
  ASSERT_NE(zero, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(standin::liveCounts().memoryBlocks, 2);
  krnMemFree(big);
  krnMemFree(big);  // a second free is refused, not a heap corruption
  int local = 0;
  krnMemFree(&local);
  // Neither the second free nor the address of a local variable may lower the count; the block of
  // 0 bytes is still live.
  EXPECT_EQ(standin::liveCounts().memoryBlocks, 1);
  krnMemFree(zero);
  EXPECT_EQ(standin::liveCounts().memoryBlocks, 0);
  // Entry 1 is the second free of the big block. The refusal shows only in the log, as result 0.
  EXPECT_EQ(standin::callsOf(Service::MemFree)[1].result, 0);
}

// Blocks and pixel storage of every size, the large ones kept for reuse where the
// kernel maps them: each comes back as a new one, never with its last user's bytes.
TEST(StandinMemory, BlocksAndStorageUsedAgainComeBackAsNew) {
  // The sides give 10,000, 1,048,576 and 2,250,000 bytes, to reach both small blocks and large
  // ones.
  for (const int32_t side : {100, 1024, 1500}) {
    SCOPED_TRACE(side);
    const auto bytes = static_cast<uint32_t>(side * side);
    // The second round may be given the memory of the first, which was left full of 0x11 and 0x77,
    // so old content would show there.
    for (int round = 0; round < 2; ++round) {
      auto* block = static_cast<uint8_t*>(krnMemAlloc(bytes));
      ASSERT_NE(block, nullptr);
      // A new block comes filled with 0xA5, not zero, so code that relies on cleared memory is
      // found out. Pixel storage, checked below, does come cleared.
      EXPECT_EQ(std::count(block, block + bytes, 0xA5), static_cast<std::ptrdiff_t>(bytes));
      std::memset(block, 0x11, bytes);
      krnMemFree(block);

      standin::OwnedBitmap picture;
      ASSERT_EQ(picture.make(side, side, 8), 1);
      bool zero = true;
      for (int32_t y = 0; y < side; ++y) {
        uint8_t* row = standin::bitmapRow(picture.descriptor, y);
        zero = zero && std::count(row, row + side, 0) == side;
        // Dirties the row after it was checked. The bitmap is released at the end of the round, so
        // the next one may meet these bytes.
        std::memset(row, 0x77, static_cast<size_t>(side));
      }
      EXPECT_TRUE(zero) << "round " << round;
    }
  }
  EXPECT_EQ(standin::liveCounts().memoryBlocks, 0);
  EXPECT_EQ(standin::liveCounts().bitmaps, 0);
}

// ---- Bitmaps ------------------------------------------------------------------

TEST(StandinBitmaps, InitSetsTheLayoutOrRefuses) {
  struct Case {
    int32_t width, height, bits;
    int32_t result;
    int32_t bytesPerLine;
  };
  // Lines are rounded up to 4 bytes: 33 pixels at 1 bit need 5 bytes and take 8, 3 pixels at 16
  // bits need 6 and take 8. The last three cases have positive sides and a valid depth but are too
  // large: 65536 x 65536 at 32 bits would be 2^34 bytes.
  const Case cases[] = {
      {1, 1, 1, 1, 4},  {33, 2, 1, 1, 8},           {3, 1, 4, 1, 4},           {5, 5, 8, 1, 8},
      {3, 1, 16, 1, 8}, {1, 1, 24, 1, 4},           {7, 3, 32, 1, 28},         {9, 1, 2, 1, 4},
      {0, 5, 8, -1, 0}, {5, 0, 8, -1, 0},           {-5, 5, 8, -1, 0},         {5, 5, 3, -1, 0},
      {5, 5, 0, -1, 0}, {0x7FFFFFFF, 1, 32, -1, 0}, {65536, 65536, 32, -1, 0}, {1 << 20, 1 << 20, 1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bits));
    BitmapDescriptor bitmap;
    // The filler makes a field that the init forgets to set differ from the zeros expected below.
    std::memset(&bitmap, 0x5A, sizeof(bitmap));
    EXPECT_EQ(krnBitmapInit(&bitmap, 164, c.width, c.height, c.bits), c.result);
    if (c.result != 1) continue;
    EXPECT_EQ(bitmap.width, c.width);
    EXPECT_EQ(bitmap.height, c.height);
    EXPECT_EQ(bitmap.bitsPerPixel, c.bits);
    EXPECT_EQ(bitmap.bytesPerLine, c.bytesPerLine);
    EXPECT_EQ(bitmap.rowOrder, 4);
    EXPECT_EQ(bitmap.colorCount, 0);
    EXPECT_EQ(bitmap.xResolution, 0);
    EXPECT_EQ(bitmap.yResolution, 0);
    EXPECT_EQ(krnBitmapFree(&bitmap), 1);  // nothing allocated: still safe
  }
  BitmapDescriptor small;
  // The size passed in has to cover the descriptor; 100 bytes are fewer than the 164 used
  // elsewhere.
  EXPECT_NE(krnBitmapInit(&small, 100, 4, 4, 8), 1);
}

TEST(StandinBitmaps, StorageLocksAndRowsAreCountedAndBounded) {
  auto* bitmap = static_cast<BitmapDescriptor*>(krnMemAlloc(164));
  ASSERT_EQ(krnBitmapInit(bitmap, 164, 10, 3, 8), 1);
  EXPECT_EQ(krnBitmapLock(bitmap), -1);  // no storage yet
  ASSERT_EQ(krnBitmapAllocate(bitmap, 1), 1);
  EXPECT_EQ(standin::liveCounts().bitmaps, 1);

  // Longer than the 12 bytes of a line (10 pixels rounded up to a multiple of 4), so a write of
  // all 20 has to be cut short.
  const std::vector<uint8_t> row(20, 0x77);
  EXPECT_EQ(krnBitmapWriteRow(bitmap, row.data(), 0, 12), -1);  // rows only while locked
  EXPECT_EQ(krnBitmapLock(bitmap), 1);
  // Locks nest: a second lock is counted on top of the first and needs an unlock of its own.
  EXPECT_EQ(krnBitmapLock(bitmap), 1);
  EXPECT_EQ(standin::liveCounts().locks, 2);
  struct RowCase {
    int32_t row, bytes, result;
  };
  for (const RowCase& c : {RowCase{1, 20, 1}, RowCase{-1, 12, -1}, RowCase{3, 12, -1}, RowCase{0, -1, -1}}) {
    EXPECT_EQ(krnBitmapWriteRow(bitmap, row.data(), c.row, c.bytes), c.result) << c.row;
  }
  // At most bytesPerLine (12) bytes were copied into row 1; rows 0 and 2 untouched.
  std::vector<uint8_t> back(16, 0xEE);
  // Asks for 16 bytes but gets the 12 of the line; the last four keep the filler.
  EXPECT_EQ(krnBitmapReadRow(bitmap, back.data(), 1, 16), 1);
  EXPECT_EQ(back, (std::vector<uint8_t>{0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
                                        0x77, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(krnBitmapReadRow(bitmap, back.data(), 0, 4), 1);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(standin::bitmapRow(*bitmap, 2)[11], 0);
  EXPECT_EQ(krnBitmapReadRow(bitmap, back.data(), 7, 4), -1);

  EXPECT_EQ(krnBitmapUnlock(bitmap), 1);
  EXPECT_EQ(krnBitmapUnlock(bitmap), 1);
  EXPECT_EQ(krnBitmapUnlock(bitmap), -1);  // not locked
  EXPECT_EQ(standin::liveCounts().locks, 0);
  EXPECT_EQ(krnBitmapFree(bitmap), 1);
  // Freeing twice is accepted and must not lower the count a second time.
  EXPECT_EQ(krnBitmapFree(bitmap), 1);
  EXPECT_EQ(standin::liveCounts().bitmaps, 0);
  krnMemFree(bitmap);

  // A descriptor the kernel never set up, and a copy of one, are not bitmaps.
  BitmapDescriptor stranger;
  std::memset(&stranger, 0, sizeof(stranger));
  EXPECT_EQ(krnBitmapAllocate(&stranger, 1), -1);
  EXPECT_EQ(krnBitmapFree(&stranger), -1);
  standin::OwnedBitmap owned;
  ASSERT_EQ(owned.make(4, 4, 8), 1);
  // The kernel knows a bitmap by the address of its descriptor, so the same bytes at another
  // address are refused, and the original stays live.
  BitmapDescriptor copy = owned.descriptor;
  EXPECT_EQ(krnBitmapFree(&copy), -1);
  EXPECT_EQ(standin::liveCounts().bitmaps, 1);
}

// A bitmap's rows are checked against the registries without a lock while nothing
// changed since the thread last found the bitmap known: a change by any thread ends that.
TEST(StandinBitmaps, RowsOfABitmapFreedOrMadeAnewAreCheckedAgain) {
  auto* bitmap = static_cast<BitmapDescriptor*>(krnMemAlloc(164));
  ASSERT_EQ(krnBitmapInit(bitmap, 164, 8, 2, 8), 1);
  ASSERT_EQ(krnBitmapAllocate(bitmap, 1), 1);
  ASSERT_EQ(krnBitmapLock(bitmap), 1);
  std::vector<uint8_t> row(8, 0x33);
  EXPECT_EQ(krnBitmapWriteRow(bitmap, row.data(), 0, 8), 1);
  // Another thread frees the storage between two rows of this one.
  std::thread([&] {
    EXPECT_EQ(krnBitmapUnlock(bitmap), 1);
    EXPECT_EQ(krnBitmapFree(bitmap), 1);
  }).join();
  EXPECT_EQ(krnBitmapReadRow(bitmap, row.data(), 0, 8), -1);
  EXPECT_EQ(krnBitmapLock(bitmap), -1);

  // The same descriptor set up again holds new storage, cleared.
  ASSERT_EQ(krnBitmapInit(bitmap, 164, 8, 2, 8), 1);
  ASSERT_EQ(krnBitmapAllocate(bitmap, 1), 1);
  ASSERT_EQ(krnBitmapLock(bitmap), 1);
  EXPECT_EQ(krnBitmapReadRow(bitmap, row.data(), 0, 8), 1);
  // The vector still held 0x33 from the write, so the zeros show both that the read copied and
  // that the new storage was cleared.
  EXPECT_EQ(row, std::vector<uint8_t>(8, 0));
  EXPECT_EQ(krnBitmapUnlock(bitmap), 1);

  // Its memory given back, the address is no bitmap, even to the thread that used it last.
  EXPECT_EQ(krnBitmapFree(bitmap), 1);
  krnMemFree(bitmap);
  EXPECT_EQ(krnBitmapLock(bitmap), -1);
  EXPECT_EQ(standin::liveCounts().bitmaps, 0);
  EXPECT_EQ(standin::liveCounts().memoryBlocks, 0);
}

TEST(StandinBitmaps, FailedAllocateIsSafeToFree) {
  BitmapDescriptor bitmap;
  ASSERT_EQ(krnBitmapInit(&bitmap, 164, 16, 16, 24), 1);
  standin::injectFault(nthOf(Service::BitmapAllocate, 1));
  // A failed allocate counts no bitmap and leaves the descriptor fit to be freed.
  EXPECT_EQ(krnBitmapAllocate(&bitmap, 1), -1);
  EXPECT_EQ(standin::liveCounts().bitmaps, 0);
  EXPECT_EQ(krnBitmapFree(&bitmap), 1);
  EXPECT_EQ(krnBitmapAllocate(&bitmap, 2), -1);  // only mode 1 is known
  EXPECT_EQ(standin::liveCounts().bitmaps, 0);
}

TEST(StandinBitmaps, CreateSetsPaletteAndRowOrderAndFillTakesAnIndex) {
  const RgbQuad blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  struct Case {
    int32_t width, rowOrder;
    int32_t bytesPerLine;
  };
  // The line lengths cover padding and none: 20 pixels take 3 bytes rounded to 4, 32 fill 4
  // exactly, and 48 take 6 rounded to 8.
  for (const Case& c : {Case{20, 1, 4}, Case{32, 4, 4}, Case{48, 4, 8}}) {
    SCOPED_TRACE(c.width);
    BitmapDescriptor mask;
    ASSERT_EQ(krnBitmapCreate(&mask, 164, 1, c.width, 3, 1, 0, blackWhite, c.rowOrder, 0, 0), 1);
    EXPECT_EQ(mask.rowOrder, c.rowOrder);
    EXPECT_EQ(mask.bytesPerLine, c.bytesPerLine);
    int32_t count = 0;
    const RgbQuad* palette = standin::bitmapPalette(mask, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(palette[1].red, 255);
    EXPECT_EQ(krnBitmapFill(&mask, FILL_PALETTE_INDEX_1), 1);
    // The whole line is compared, so the fill has to set the padding bits too, such as the 12
    // after pixel 19 at a width of 20.
    for (int32_t r = 0; r < 3; ++r) {
      EXPECT_EQ(
          std::vector<uint8_t>(standin::bitmapRow(mask, r), standin::bitmapRow(mask, r) + c.bytesPerLine),
          std::vector<uint8_t>(static_cast<size_t>(c.bytesPerLine), 0xFF));
    }
    EXPECT_EQ(krnBitmapFill(&mask, 0x1000002), -1);  // no index 2 at 1 bit
    krnBitmapFree(&mask);
  }
  // A colour fill: 0x00bbggrr.
  standin::OwnedBitmap deep;
  ASSERT_EQ(deep.make(2, 2, 24), 1);
  // The colour word has blue on top, but the pixel bytes are stored blue, green, red, so 0x332211
  // lies in memory as 33 22 11.
  EXPECT_EQ(krnBitmapFill(deep.get(), 0x00332211), 1);
  EXPECT_EQ(std::vector<uint8_t>(deep.row(1), deep.row(1) + 6),
            (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x33, 0x22, 0x11}));
  BitmapDescriptor refused;
  EXPECT_EQ(krnBitmapCreate(&refused, 164, 1, 0, 3, 1, 0, blackWhite, 4, 0, 0), -1);
  // Only the 24-bit bitmap is left; the masks were freed in the loop and the refused create with
  // width 0 added none.
  EXPECT_EQ(standin::liveCounts().bitmaps, 1);
}

// A colour fill (0x00bbggrr) of an indexed bitmap takes the nearest entry its depth can index, of its
// own palette or, without one, of the standard palette (2 bits have none: index 0); 16 bits are 5-5-5.
TEST(StandinBitmaps, ColourFillTakesTheNearestEntryTheDepthCanIndex) {
  // Entries are written blue, green, red, so the third is red and the fourth green.
  const RgbQuad blackWhiteRedGreen[4] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}};
  struct Case {
    const char* what;
    int32_t bits;
    int32_t paletteCount;
    uint32_t colour;
    std::vector<uint8_t> rowStart;
  };
  // rowStart holds packed bytes: index 12 at 4 bits is 0xCC for two pixels. At 1 bit only entries
  // 0 and 1 can be used, so the exact red at index 2 is passed over. At 16 bits, 0x332211 gives
  // blue 6, green 4 and red 2, so 2 << 10 | 4 << 5 | 6 = 0x0886, low byte first.
  const Case cases[] = {
      {"1 bit, standard, near white", 1, 0, 0x00E0E0E0, {0xFF}},
      {"1 bit, standard, near black", 1, 0, 0x00202020, {0x00}},
      {"2 bits have no standard palette", 2, 0, 0x00FFFFFF, {0x00}},
      {"4 bits, standard, blue is entry 12", 4, 0, 0x00FF0000, {0xCC}},
      {"8 bits, standard, red is the cube's 5 x 36", 8, 0, 0x000000FF, {180}},
      {"8 bits, own palette, near green", 8, 4, 0x0010F010, {3}},
      {"1 bit, a longer palette: red is nearer black than white", 1, 4, 0x000000FF, {0x00}},
      {"4 bits, own palette, green", 4, 4, 0x0000FF00, {0x33}},
      {"16 bits, top five bits of each channel", 16, 0, 0x00332211, {0x86, 0x08, 0x86, 0x08}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::OwnedBitmap bitmap;
    ASSERT_EQ(bitmap.make(8, 2, c.bits), 1);
    // With a count of 0 no palette is set, and the fill has to fall back on the standard one.
    if (c.paletteCount > 0) {
      ASSERT_EQ(krnBitmapSetPalette(bitmap.get(), blackWhiteRedGreen, c.paletteCount), 1);
    }
    EXPECT_EQ(krnBitmapFill(bitmap.get(), c.colour), 1);
    for (int32_t r = 0; r < 2; ++r) {
      EXPECT_EQ(std::vector<uint8_t>(bitmap.row(r), bitmap.row(r) + c.rowStart.size()), c.rowStart) << r;
    }
  }
}

// ---- Palettes -----------------------------------------------------------------

TEST(StandinPalettes, StandardPalettesAndSetPaletteLimits) {
  struct Case {
    int32_t bits, result, filled;
  };
  for (const Case& c :
       {Case{1, 1, 2}, Case{4, 1, 16}, Case{8, 1, 256}, Case{2, 0, 0}, Case{16, 0, 0}, Case{24, 0, 0}}) {
    SCOPED_TRACE(c.bits);
    // One entry more than the largest palette, each with a marker colour, so a write past the end
    // shows at 8 bits as well.
    std::vector<RgbQuad> colours(257, RgbQuad{1, 2, 3, 4});
    EXPECT_EQ(krnStandardPalette(colours.data(), c.bits), c.result);
    for (size_t i = 0; i < colours.size(); ++i) {
      const bool untouched = colours[i].blue == 1 && colours[i].green == 2 && colours[i].red == 3;
      // Checks both ways at once: entries below the filled count must have changed and the rest
      // must not. A refused depth fills 0 and so must leave all 257 alone.
      EXPECT_EQ(untouched, static_cast<int32_t>(i) >= c.filled) << i;
    }
    if (c.bits == 1 || c.bits == 4) {
      EXPECT_EQ(colours[0].red + colours[0].green + colours[0].blue, 0);
      const RgbQuad last = colours[static_cast<size_t>(c.filled - 1)];
      EXPECT_EQ(last.red + last.green + last.blue, 3 * 255);
    }
    if (c.bits == 8) {
      std::vector<uint32_t> seen;
      for (int32_t i = 0; i < 256; ++i) {
        seen.push_back(uint32_t{colours[static_cast<size_t>(i)].red} << 16 |
                       uint32_t{colours[static_cast<size_t>(i)].green} << 8 |
                       colours[static_cast<size_t>(i)].blue);
      }
      std::sort(seen.begin(), seen.end());
      // After sorting, equal colours lie side by side, so unique returns the end only if there
      // were none.
      EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "256 distinct colours";
    }
  }

  standin::OwnedBitmap bitmap;
  ASSERT_EQ(bitmap.make(4, 4, 32), 1);  // any depth keeps a palette
  std::vector<RgbQuad> many(300);
  for (size_t i = 0; i < many.size(); ++i) many[i] = RgbQuad{static_cast<uint8_t>(i), 0, 0, 0};
  // 300 entries are cut to 256, then shorter palettes replace longer ones. The last kept entry
  // carries its own index as blue: 255, then 15. With 0 the palette pointer must still be valid.
  for (int32_t count : {300, 16, 0}) {
    EXPECT_EQ(krnBitmapSetPalette(bitmap.get(), many.data(), count), 1);
    int32_t kept = -1;
    const RgbQuad* palette = standin::bitmapPalette(bitmap.descriptor, &kept);
    EXPECT_EQ(kept, std::min(count, 256));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette[kept > 0 ? kept - 1 : 0].blue, kept > 0 ? static_cast<uint8_t>(kept - 1) : 0);
  }
  EXPECT_EQ(krnBitmapSetPalette(bitmap.get(), many.data(), -1), -1);
  EXPECT_EQ(bitmap.descriptor.colorCount, 0);  // the count field is the filter's to write
}

TEST(StandinPalettes, AHostReadsBackThePaletteABitmapKeeps) {
  standin::OwnedBitmap bitmap;
  ASSERT_EQ(bitmap.make(4, 4, 8), 1);
  RgbQuad colours[4] = {};
  EXPECT_EQ(krnBitmapGetPalette(bitmap.get(), colours, 4), 0);  // none set yet
  std::vector<RgbQuad> set(16);
  for (size_t i = 0; i < set.size(); ++i) set[i] = RgbQuad{static_cast<uint8_t>(i), 7, 9, 0};
  ASSERT_EQ(krnBitmapSetPalette(bitmap.get(), set.data(), 16), 1);
  // Up to the capacity is copied; the answer is how many the bitmap keeps.
  RgbQuad fence[5] = {};
  fence[4].blue = 0xEE;
  EXPECT_EQ(krnBitmapGetPalette(bitmap.get(), fence, 4), 16);
  EXPECT_EQ(fence[3].blue, 3);
  EXPECT_EQ(fence[3].red, 9);
  EXPECT_EQ(fence[4].blue, 0xEE);
  // With a capacity of 0 no target is needed, so a host can ask for the count first and size its
  // array by it.
  EXPECT_EQ(krnBitmapGetPalette(bitmap.get(), nullptr, 0), 16);

  BitmapDescriptor unknown;
  std::memset(&unknown, 0, sizeof unknown);
  BitmapDescriptor copy = bitmap.descriptor;  // a copied descriptor is not the bitmap
  const BitmapDescriptor* const refused[] = {nullptr, &unknown, &copy};
  for (const BitmapDescriptor* descriptor : refused)
    EXPECT_EQ(krnBitmapGetPalette(descriptor, colours, 4), -1);

  EXPECT_EQ(krnBitmapGetPalette(bitmap.get(), colours, -1), -1);
}

// ---- Services table -----------------------------------------------------------

TEST(StandinServiceTable, SlotsAtBytes8And68AndMissingOnDemand) {
  struct Case {
    Service missing;
    bool applyPresent, maskPresent;
  };
  // Service::Count names no real service, so the first case runs with both slots in place.
  for (const Case& c : {Case{Service::Count, true, true}, Case{Service::ApplyMask, false, true},
                        Case{Service::MaskFromBitmap, true, false}}) {
    standin::resetControls();
    standin::setServiceSlotMissing(c.missing, true);
    uint8_t table[80];
    // The filler is not zero, so a slot that the call skips would read as present. All 20 slots
    // have to be written, 18 or more of them with zero.
    std::memset(table, 0xCC, sizeof(table));
    EXPECT_EQ(krnGetServiceTable(table), 1);
    // Slots are compared as 4-byte words at fixed offsets, not through the struct, so a shifted
    // field in ServiceTable cannot hide.
    for (size_t offset = 0; offset < 80; offset += 4) {
      uint32_t slot = 0;
      std::memcpy(&slot, table + offset, 4);
      const bool expected = (offset == 8 && c.applyPresent) || (offset == 68 && c.maskPresent);
      EXPECT_EQ(slot != 0, expected) << offset;
    }
  }
  // Brings back the slot taken away in the last case and starts the numbering again, so that the
  // fault hits the next fetch.
  standin::resetControls();
  ServiceTable table{};
  standin::injectFault(nthOf(Service::GetServiceTable, 1));
  EXPECT_EQ(krnGetServiceTable(&table), 0);
  EXPECT_EQ(table.svcApplyMask, nullptr);  // a failed fetch fills nothing
}

}  // namespace
