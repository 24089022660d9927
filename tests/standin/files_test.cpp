// The stand-in kernel's buffered files: the same answers as unbuffered files
// for every mix of calls, whatever the buffer size and whether the file lives
// on disk or in memory; failed and short flushes reported by the call that
// caused them, then by every later call, krnFileClose and the failed-write records;
// files the host offers; and several threads at once on different handles.
#include <gtest/gtest.h>

#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "standin/file_names.h"
#include "standin/host.h"
#include "standin/test_controls.h"
#include "support/scratch_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// End is kept apart from Write because it passes no data pointer and because its answers differ:
// on a read-only handle a Write gives 0 while an End gives -1.
enum class Op { Read, Write, Seek, End };

// One call of a script: Read `count` bytes, Write `count` bytes of `fill`,
// Seek to `count` from `origin`, End (write of 0 bytes).
struct Step {
  Op op;
  int32_t count = 0;
  // Only Seek steps use the origin. A Write in the tables still has to spell out a 0 here to reach
  // `fill` behind it.
  int32_t origin = SEEK_FROM_START;
  uint8_t fill = 0;
};

// Each call's result (a read gives its count, then its bytes), and the bytes the file holds after it.
struct ScriptRun {
  std::vector<int32_t> results;
  Bytes file;
};

// Flattens a whole script into one list, so that two runs can be compared with a single equality.
// A read that gives 3 bytes adds four numbers, a read that fails or finds the end adds just its
// count, so one wrong count also shifts everything after it.
std::vector<int32_t> runSteps(int32_t handle, const std::vector<Step>& steps) {
  std::vector<int32_t> results;
  for (const Step& step : steps) {
    switch (step.op) {
      case Op::Read: {
        // The buffer is filled with 0xAA first, so a kernel that reports more bytes than it stored
        // shows up as 170s in the results.
        Bytes got(static_cast<size_t>(step.count), 0xAA);
        const int32_t count = krnFileRead(handle, got.data(), step.count);
        results.push_back(count);
        for (int32_t i = 0; i < count; ++i) results.push_back(got[static_cast<size_t>(i)]);
        break;
      }
      case Op::Write: {
        Bytes put(static_cast<size_t>(step.count));
        // The bytes count up from `fill`, so a byte stored at the wrong offset is noticed: fill
        // 200 with count 4 writes 200, 201, 202, 203. The cast wraps past 255.
        for (size_t i = 0; i < put.size(); ++i) put[i] = static_cast<uint8_t>(step.fill + i);
        results.push_back(krnFileWrite(handle, put.data(), step.count));
        break;
      }
      case Op::Seek: results.push_back(krnFileSeek(handle, step.count, step.origin)); break;
      case Op::End: results.push_back(krnFileWrite(handle, nullptr, 0)); break;
    }
  }
  return results;
}

// The script on a file of `start` bytes, on disk or in memory, with a buffer of `bufferSize` bytes.
ScriptRun runScript(const std::vector<Step>& steps, const Bytes& start, bool inMemory, int32_t bufferSize,
                    int32_t openFlags = FILE_OPEN_READ_WRITE) {
  // Each run gets a folder of its own, and the memory file is removed at the end, so no run starts
  // from bytes that an earlier one left behind.
  ScratchDir dir;
  std::string name = dir.file("script.bin");
  if (inMemory) {
    name = "memory:script";
    standin::addMemoryFile(name, start);
  } else {
    dir.write("script.bin", start);
  }
  // The size is set before the open and put back to 0, the default, after the close, so the handle
  // lives its whole life under one setting and later tests do not inherit it.
  standin::setFileBufferSize(bufferSize);
  ScriptRun run;
  const int32_t handle = krnFileOpen(name.c_str(), openFlags, FILE_PERMISSION_READ);
  // The ASSERT macros return without a value, which a function returning a ScriptRun cannot do. A
  // failed open is therefore reported here and the script still runs.
  EXPECT_GT(handle, 0);
  run.results = runSteps(handle, steps);
  // The close is the last chance for gathered bytes to reach the file, so its result belongs to
  // the script's answers. It is always the last element, which callers read with back().
  run.results.push_back(krnFileClose(handle));
  standin::setFileBufferSize(0);
  if (inMemory) {
    EXPECT_TRUE(standin::memoryFileBytes(name, run.file));
    EXPECT_TRUE(standin::removeMemoryFile(name));
  } else {
    // The bytes are fetched only after the close; before it, some of them may still sit in the
    // handle's buffer.
    run.file = readWholeFile(name);
  }
  return run;
}

// Makes content in which each byte tells its own offset: counting(7, 1) is 1 to 7. Values wrap
// after 255, so offsets 256 apart look alike.
Bytes counting(size_t length, uint8_t from = 0) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(from + i);
  return bytes;
}

struct ScriptCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique in the table.
  const char* name;
  std::vector<Step> steps;
  Bytes start;
};

// GoogleTest finds this overload by the argument's namespace and prints the name in place of a
// dump of the object's bytes.
void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

std::vector<ScriptCase> scriptCases() {
  // The first script, traced: 1 to 5 and 50 to 56 make twelve bytes; the read of six at 3 gives 4,
  // 5, 50, 51, 52, 53 and stops at 9; 90 and 91 replace offsets 9 and 10; the end is still 12,
  // where a read gives 0. In the last script the write at 25 into an 8-byte file makes it 28 bytes
  // long, so the final read of twelve at 20 gives only eight.
  return {
      {"small_writes_then_reads_after_a_seek_back",
       {{Op::Write, 5, 0, 1},
        {Op::Write, 7, 0, 50},
        {Op::Seek, 3},
        {Op::Read, 6},
        {Op::Write, 2, 0, 90},
        {Op::Seek, 0, SEEK_FROM_END},
        {Op::Read, 4}},
       {}},
      {"overwrite_inside_the_gathered_bytes",
       {{Op::Write, 10, 0, 1},
        {Op::Seek, 4},
        {Op::Write, 3, 0, 70},
        {Op::Seek, 0, SEEK_FROM_CURRENT},
        {Op::Seek, 12},
        {Op::Write, 2, 0, 80},
        {Op::Seek, 0},
        {Op::Read, 20}},
       {}},
      {"reads_ahead_then_writes_in_the_middle",
       {{Op::Read, 4},
        {Op::Read, 3},
        {Op::Seek, -2, SEEK_FROM_CURRENT},
        {Op::Write, 4, 0, 200},
        {Op::Read, 5},
        {Op::Seek, 0},
        {Op::Read, 40}},
       counting(30)},
      {"large_reads_and_writes_go_straight_through",
       {{Op::Read, 2},
        {Op::Read, 100},
        {Op::Write, 90, 0, 3},
        {Op::Seek, 10},
        {Op::Read, 1},
        {Op::Write, 70, 0, 9},
        {Op::Seek, 0, SEEK_FROM_END},
        {Op::Seek, 0},
        {Op::Read, 300}},
       counting(120)},
      {"end_of_file_after_gathered_writes",
       {{Op::Seek, 10},
        {Op::Write, 6, 0, 1},
        {Op::Seek, 12},
        {Op::End},
        {Op::Seek, 0, SEEK_FROM_END},
        {Op::Seek, 0},
        {Op::Read, 50},
        {Op::End},
        {Op::Read, 5}},
       counting(40)},
      {"a_gap_past_the_end_and_refused_positions",
       {{Op::Seek, 25},
        {Op::Write, 3, 0, 7},
        {Op::Seek, -1},
        {Op::Seek, -30, SEEK_FROM_CURRENT},
        {Op::Seek, 0, SEEK_FROM_CURRENT},
        {Op::Seek, 0x7FFFFFFF, SEEK_FROM_END},
        {Op::Seek, 20},
        {Op::Read, 12}},
       counting(8)},
  };
}

// Holds no state; it only ties the tests below to their parameter type.
class BufferedScripts : public testing::TestWithParam<ScriptCase> {};

TEST_P(BufferedScripts, EveryBufferSizeAndMemoryFilesAnswerAsTheFileItself) {
  const ScriptCase& c = GetParam();
  // A 1-byte buffer sends nearly every call straight through, 3 and 16 bytes buffer
  // some calls and not others: all must agree with the default buffer.
  const ScriptRun reference = runScript(c.steps, c.start, false, 0);
  // Equal answers prove little if every run fails in the same way, so the reference itself must
  // close without loss before the others are compared with it.
  EXPECT_EQ(reference.results.back(), 1) << "krnFileClose";
  for (const bool inMemory : {false, true}) {
    // Together with the two homes of the file this makes eight runs for each script. The first
    // repeats the reference's own settings and shows that the answers do not vary between runs.
    for (const int32_t bufferSize : {0, 1, 3, 16}) {
      SCOPED_TRACE(std::string(inMemory ? "in memory" : "on disk") + ", buffer " +
                   std::to_string(bufferSize));
      const ScriptRun run = runScript(c.steps, c.start, inMemory, bufferSize);
      EXPECT_EQ(run.results, reference.results);
      EXPECT_EQ(run.file, reference.file);
    }
  }
  // Checked once after all the runs: a loss in any of them would have left a record, even if the
  // call results had agreed.
  EXPECT_TRUE(standin::failedWrites().empty());
}

INSTANTIATE_TEST_SUITE_P(Scripts, BufferedScripts, testing::ValuesIn(scriptCases()),
                         [](const testing::TestParamInfo<ScriptCase>& param) { return param.param.name; });

TEST(BufferedFiles, ASmallScriptGivesTheFileAndAnswersOfPlainCalls) {
  // Written out by hand, so that the table above is anchored to what plain calls give.
  const ScriptRun run =
      runScript({{Op::Write, 3, 0, 1}, {Op::Seek, 1}, {Op::Read, 5}, {Op::End}}, {9, 9, 9, 9}, true, 0);
  // In order: the write gives 3 and leaves 1, 2, 3, 9; the seek gives 1; the read asks for 5 and
  // gets 3, then the bytes 2, 3, 9; the End at offset 4 gives 0 and changes nothing; the close
  // gives 1.
  EXPECT_EQ(run.results, (std::vector<int32_t>{3, 1, 3, 2, 3, 9, 0, 1}));
  EXPECT_EQ(run.file, (Bytes{1, 2, 3, 9}));
}

TEST(BufferedFiles, AHandleKeepsItsAccessMode) {
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "on disk");
    const ScriptRun run = runScript({{Op::Write, 2, 0, 1}, {Op::End}, {Op::Read, 2}}, {5, 6, 7}, inMemory, 0,
                                    FILE_OPEN_READ_ONLY);
    // The refused write gives 0 and the refused End gives -1. Neither moves the position, so the
    // read still starts with 5 and 6, and neither counts as lost data, so the close gives 1.
    EXPECT_EQ(run.results, (std::vector<int32_t>{0, -1, 2, 5, 6, 1}));
    EXPECT_EQ(run.file, (Bytes{5, 6, 7}));
  }
}

TEST(BufferedFiles, SeeksInsideTheBufferCallNothingAndTheCallLogIsUnchanged) {
  // The file holds 0 to 63, so the four bytes read at the start differ from those at offset 40
  // that they later replace.
  standin::addMemoryFile("memory:log", counting(64));
  const int32_t handle = krnFileOpen("memory:log", FILE_OPEN_READ_WRITE, FILE_PERMISSION_READ);
  uint8_t bytes[4];
  krnFileRead(handle, bytes, 4);
  krnFileSeek(handle, 40, SEEK_FROM_START);
  krnFileWrite(handle, bytes, 4);
  krnFileClose(handle);
  // The whole log is compared: one entry for each kernel call, in call order, even for the seek
  // that had nothing to pass on. The set-up call for the memory file is not in it.
  EXPECT_EQ(standin::loggedServices(),
            (std::vector<standin::Service>{standin::Service::FileOpen, standin::Service::FileRead,
                                           standin::Service::FileSeek, standin::Service::FileWrite,
                                           standin::Service::FileClose}));
  EXPECT_EQ(standin::flushCount(), 1);  // the write, stored at the close
  Bytes after;
  ASSERT_TRUE(standin::memoryFileBytes("memory:log", after));
  // Offsets 40 to 43 held 40 to 43 before. Finding 0 to 3 there shows that the write waiting in
  // the buffer was stored at the position of the seek, not after the four bytes read.
  EXPECT_EQ(Bytes(after.begin() + 40, after.begin() + 44), (Bytes{0, 1, 2, 3}));
  standin::removeMemoryFiles();
}

// ---- Failed and short flushes --------------------------------------------------

struct FlushCase {
  const char* name;
  standin::FlushFault fault;
  // A read or write that meets the failure gives 0, a seek or close gives -1. The close is the
  // last entry.
  std::vector<int32_t> results;  // of the script below
  // What reached the file in spite of the fault; a short flush keeps the front part of the
  // gathered bytes.
  Bytes file;
};

void PrintTo(const FlushCase& c, std::ostream* out) { *out << c.name; }

// Twelve bytes gathered, a seek back inside them, the read after writes
// flushes (1); then eight more bytes at the end, a seek inside them, and the close flushes (2).
const std::vector<Step> FLUSH_SCRIPT = {{Op::Write, 12, 0, 1},        {Op::Seek, 2},          {Op::Read, 3},
                                        {Op::Seek, 0, SEEK_FROM_END}, {Op::Write, 8, 0, 100}, {Op::Seek, 14}};

// `nth` counts flushes from 1. `fewer` matters for a Short fault and says how many bytes are left
// out: 5 of twelve gathered bytes leaves seven. With 0 one byte is still lost, as the case at the
// close shows, where 7 of 8 bytes arrive.
standin::FlushFault flushFault(int32_t nth, standin::FaultKind kind = standin::FaultKind::Fail,
                               int32_t fewer = 0) {
  standin::FlushFault fault;
  fault.nth = nth;
  fault.kind = kind;
  fault.value = fewer;
  return fault;
}

// Takes `left` by value, so the caller's bytes stay as they were and the copy is grown and
// returned.
Bytes joined(Bytes left, const Bytes& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

class FlushFaults : public testing::TestWithParam<FlushCase> {};

TEST_P(FlushFaults, TheCausingCallFailsThenEveryLaterCallAndTheLossIsRecorded) {
  const FlushCase& c = GetParam();
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "on disk");
    // Both rounds expect the fault at the same flush number, so the controls are reset before the
    // fault is set up again for the second round.
    standin::resetControls();
    standin::injectFlushFault(c.fault);
    const ScriptRun run = runScript(FLUSH_SCRIPT, {}, inMemory, 0);
    EXPECT_EQ(run.results, c.results);
    EXPECT_EQ(run.file, c.file);
    // A copy of the records, so the name in failures[0] can still be used after the record itself
    // has been taken. The name is read from there because the disk run's path is made anew each
    // time.
    const std::vector<standin::FailedWrite> failures = standin::failedWrites();
    ASSERT_EQ(failures.size(), 1u);
    std::string reason;
    EXPECT_TRUE(standin::takeFailedWrite(failures[0].name, &reason));
    EXPECT_NE(reason.find("injected"), std::string::npos) << reason;
    // Taking a record removes it, so one loss is reported to one asker only.
    EXPECT_FALSE(standin::takeFailedWrite(failures[0].name, &reason)) << "taken twice";
  }
}

// When flush 1 fails, the results are: write 12, seek 2, read 0, seek -1, write 0, seek -1, close
// -1. When flush 2 fails, the first one has already stored 1 to 12: the read gives 3 bytes (3, 4,
// 5), the end is 12, the write gives 8, the seek 14, and only the close gives -1.
INSTANTIATE_TEST_SUITE_P(
    Flushes, FlushFaults,
    testing::Values(FlushCase{"first_fails", flushFault(1), {12, 2, 0, -1, 0, -1, -1}, {}},
                    FlushCase{"first_short_by_5",
                              flushFault(1, standin::FaultKind::Short, 5),
                              {12, 2, 0, -1, 0, -1, -1},
                              counting(7, 1)},
                    FlushCase{
                        "at_close_fails", flushFault(2), {12, 2, 3, 3, 4, 5, 12, 8, 14, -1}, counting(12, 1)},
                    FlushCase{"at_close_short",
                              flushFault(2, standin::FaultKind::Short, 0),
                              {12, 2, 3, 3, 4, 5, 12, 8, 14, -1},
                              joined(counting(12, 1), counting(7, 100))}),
    [](const testing::TestParamInfo<FlushCase>& param) { return param.param.name; });

TEST(BufferedFiles, AFullMemoryFileLosesDataLikeAFullDisk) {
  // The third argument limits the file to 10 bytes, two fewer than the test writes.
  standin::addMemoryFile("memory:full", Bytes{}, 10);
  const int32_t handle = krnFileOpen("memory:full", FILE_OPEN_READ_WRITE, FILE_PERMISSION_READ);
  const Bytes put = counting(6);
  EXPECT_EQ(krnFileWrite(handle, put.data(), 6), 6);
  EXPECT_EQ(krnFileWrite(handle, put.data(), 6), 6);  // gathered: the disk is not asked yet
  // The close tries to store all twelve bytes and ten fit, so it is the first call that can report
  // the loss. The file keeps the first write whole and four bytes of the second.
  EXPECT_EQ(krnFileClose(handle), -1);
  std::string reason;
  EXPECT_TRUE(standin::takeFailedWrite("memory:full", &reason));
  EXPECT_NE(reason.find("no space"), std::string::npos) << reason;
  Bytes after;
  ASSERT_TRUE(standin::memoryFileBytes("memory:full", after));
  EXPECT_EQ(after, (Bytes{0, 1, 2, 3, 4, 5, 0, 1, 2, 3}));
  standin::removeMemoryFiles();
}

TEST(BufferedFiles, AMemoryFileOpensUnderItsNameOnlyAndNeverTouchesTheDisk) {
  ScratchDir dir;
  // The name is a valid path in a real folder. With the create flag below, a kernel that went to
  // the disk before looking at its memory files would leave a file there, which the exists check
  // would find.
  const std::string name = dir.file("not-on-disk.bin");
  standin::addMemoryFile(name, Bytes{1, 2, 3});
  const int32_t handle =
      krnFileOpen(name.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(krnFileSeek(handle, 0, SEEK_FROM_END), 3);
  EXPECT_EQ(krnFileWrite(handle, "xy", 2), 2);
  EXPECT_EQ(krnFileClose(handle), 1);
  EXPECT_FALSE(std::filesystem::exists(name));
  Bytes after;
  ASSERT_TRUE(standin::memoryFileBytes(name, after));
  EXPECT_EQ(after, (Bytes{1, 2, 3, 'x', 'y'}));
  EXPECT_TRUE(standin::removeMemoryFile(name));
  EXPECT_FALSE(standin::removeMemoryFile(name));
  // Opened without the create flag: once the memory file is gone nothing answers to the name, and
  // this call must not make a file on disk.
  EXPECT_EQ(krnFileOpen(name.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ), FILE_INVALID_HANDLE);
}

// ---- Offered files -----------------------------------------------------------------

standin::NativeFile openNative(const std::filesystem::path& path) {
#if defined(_WIN32)
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, which becomes -1 in the cast, so
  // callers test for the same value as with open on other systems. CREATE_ALWAYS empties an
  // existing file, as O_TRUNC does there.
  return reinterpret_cast<standin::NativeFile>(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
#else
  // O_CLOEXEC keeps the descriptor from being inherited by a program started while the test holds
  // it.
  return open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
}

// The tests call this only after the offers made with the file have ended. The kernel's own close
// leaves an offered file open, so this is what finally releases it.
void closeNative(standin::NativeFile file) {
#if defined(_WIN32)
  CloseHandle(reinterpret_cast<HANDLE>(file));
#else
  close(static_cast<int>(file));
#endif
}

TEST(BufferedFiles, AnOfferedFileOpensUnderItsNameOnTheOfferingThreadOnlyAndStaysTheHosts) {
  ScratchDir dir;
  const std::string offeredName = dir.file("offered.bin");  // never made on disk
  const standin::NativeFile native = openNative(dir.path() / "real.bin");
  ASSERT_NE(native, -1);
  {
    // The offer lasts as long as this object; the end of the block withdraws it.
    const standin::OfferedOpenFile offer(offeredName, native);
    const int32_t handle =
        krnFileOpen(offeredName.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(krnFileWrite(handle, "abc", 3), 3);
    EXPECT_EQ(krnFileClose(handle), 1);
    int32_t elsewhere = 0;
    // Joined at once, so `elsewhere` is written before it is checked and the offer stands during
    // the whole attempt. That leaves the thread as the only reason for the open to fail.
    std::thread([&] {
      elsewhere = krnFileOpen(offeredName.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
    }).join();
    EXPECT_EQ(elsewhere, FILE_INVALID_HANDLE);
    // The close left the host's file open: a second handle reads what the first wrote.
    const int32_t again = krnFileOpen(offeredName.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
    ASSERT_GT(again, 0);
    // Zeroed and one byte longer than the content: the read asks for 4, gets 3, and the last byte
    // stays as the terminator that the string comparison needs.
    char back[4] = {};
    // The first handle left off after "abc", yet this one reads from the start: a new handle on an
    // offered file begins at offset 0.
    EXPECT_EQ(krnFileRead(again, back, 4), 3);
    EXPECT_STREQ(back, "abc");
    EXPECT_EQ(krnFileWrite(again, "d", 1), 0);  // opened for reading: the offer gives no more
    EXPECT_EQ(krnFileClose(again), 1);
  }
  EXPECT_EQ(krnFileOpen(offeredName.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ), FILE_INVALID_HANDLE);
  EXPECT_FALSE(std::filesystem::exists(offeredName));
  closeNative(native);
  EXPECT_EQ(readWholeFile(dir.file("real.bin")), (Bytes{'a', 'b', 'c'}));
}

// An input and the output it is converted into are offered at once; the later offer is withdrawn first.
TEST(BufferedFiles, OffersStandTogetherAndAreWithdrawnLatestFirst) {
  ScratchDir dir;
  const std::string input = dir.file("input.bin");    // never made on disk
  const std::string output = dir.file("output.bin");  // never made on disk
  const standin::NativeFile inputFile = openNative(dir.path() / "real-input.bin");
  const standin::NativeFile outputFile = openNative(dir.path() / "real-output.bin");
  ASSERT_NE(inputFile, -1);
  ASSERT_NE(outputFile, -1);
  // Closes what it opens, so no kernel handle outlives the offer it came from. It asks for reading
  // only, which the read-only offer also allows.
  const auto opens = [](const std::string& name) {
    const int32_t handle = krnFileOpen(name.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
    if (handle != FILE_INVALID_HANDLE) krnFileClose(handle);
    return handle != FILE_INVALID_HANDLE;
  };
  {
    const standin::OfferedOpenFile inputOffer(input, inputFile, standin::OfferedAccess::ReadOnly);
    {
      // The inner block ends this offer first. The checks after it show that the older offer still
      // stands once the newer one is gone.
      const standin::OfferedOpenFile outputOffer(output, outputFile);
      EXPECT_TRUE(opens(input));
      EXPECT_TRUE(opens(output));
    }
    EXPECT_TRUE(opens(input));
    EXPECT_FALSE(opens(output));
  }
  EXPECT_FALSE(opens(input));
  closeNative(inputFile);
  closeNative(outputFile);
}

// ---- Threads -----------------------------------------------------------------------

TEST(BufferedFiles, ThreadsOnDifferentHandlesKeepTheirOwnBytes) {
  constexpr int32_t FILES = 8;
  // More than 256 records, so a record's number needs two bytes and mixed-up records cannot hide
  // behind equal low bytes.
  constexpr int32_t RECORDS = 2000;
  ScratchDir dir;
  // Each thread makes 2,063 calls, about 16,500 in all, that would otherwise be logged.
  standin::setCallLogging(false);
  // Opened and closed here, so that the threads only read, write and seek.
  std::vector<int32_t> handles;
  std::vector<std::string> names;
  for (int32_t i = 0; i < FILES; ++i) {
    // Even numbers are memory files and odd ones disk files, so both kinds are in use at the same
    // time.
    names.push_back(i % 2 == 0 ? "memory:thread" + std::to_string(i)
                               : dir.file("thread" + std::to_string(i)));
    if (i % 2 == 0) standin::addMemoryFile(names.back(), Bytes{});
    handles.push_back(
        krnFileOpen(names.back().c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE));
    ASSERT_GT(handles.back(), 0);
  }
  // Sized before the threads start. Each thread counts in its own element and nothing resizes the
  // vectors meanwhile, so no lock is needed.
  std::vector<int32_t> mismatches(FILES, 0);
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < FILES; ++i) {
    // `i` is captured by value, since the loop goes on changing it while the threads run. The
    // vectors captured by reference outlive the threads, which are joined below.
    threads.emplace_back([&, i] {
      const int32_t handle = handles[static_cast<size_t>(i)];
      for (int32_t r = 0; r < RECORDS; ++r) {
        const uint8_t record[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(r),
                                   static_cast<uint8_t>(r >> 8)};
        if (krnFileWrite(handle, record, 3) != 3) ++mismatches[static_cast<size_t>(i)];
        if (r % 97 == 0) {
          // Read an earlier record back, then carry on at the end.
          uint8_t back[3] = {};
          // For r = 194 this seeks to 291 and reads record 97. Some of the earlier records may
          // still be waiting in the buffer, so the read has to see gathered writes too.
          krnFileSeek(handle, 3 * (r / 2), SEEK_FROM_START);
          if (krnFileRead(handle, back, 3) != 3 || back[0] != i || back[1] != static_cast<uint8_t>(r / 2)) {
            ++mismatches[static_cast<size_t>(i)];
          }
          // Without this seek the next record would overwrite the one after the record just read.
          krnFileSeek(handle, 0, SEEK_FROM_END);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int32_t i = 0; i < FILES; ++i) {
    // The close comes before the bytes are fetched, since the last records may not be in the file
    // until then.
    EXPECT_EQ(krnFileClose(handles[static_cast<size_t>(i)]), 1);
    EXPECT_EQ(mismatches[static_cast<size_t>(i)], 0) << names[static_cast<size_t>(i)];
    Bytes file;
    if (i % 2 == 0) {
      ASSERT_TRUE(standin::memoryFileBytes(names[static_cast<size_t>(i)], file));
    } else {
      file = readWholeFile(names[static_cast<size_t>(i)]);
    }
    // An ASSERT, because the loop below indexes up to byte 5,999 and a shorter file would be read
    // past its end.
    ASSERT_EQ(file.size(), static_cast<size_t>(3 * RECORDS));
    for (int32_t r = 0; r < RECORDS; ++r) {
      const size_t at = static_cast<size_t>(3 * r);
      EXPECT_EQ(file[at], i);
      // Puts the number together again from its low and high byte: record 300 was stored as 44 and
      // 1, and 44 + 256 is 300.
      EXPECT_EQ(file[at + 1] | (file[at + 2] << 8), r);
    }
  }
  standin::removeMemoryFiles();
}

#if defined(_WIN32)
// ---- Long names on Windows ---------------------------------------------------------

TEST(WindowsLongNames, FullPathsPastTheClassicLimitTakeTheExtendedForm) {
  const std::wstring folder(250, L'd');
  struct Case {
    std::wstring full;
    std::wstring expected;
  };
  // The extended form is a prefix on a drive path. A share path loses its two leading backslashes
  // and gets the UNC prefix instead, and names that are already extended or name a device stay as
  // they are, however long.
  const Case cases[] = {
      {L"C:\\short\\name.bmp", L"C:\\short\\name.bmp"},
      // 247 characters still pass the classic API, 248 no longer do (a folder keeps 12 for a file name).
      {L"C:\\" + std::wstring(244, L'x'), L"C:\\" + std::wstring(244, L'x')},
      {L"C:\\" + std::wstring(245, L'x'), L"\\\\?\\C:\\" + std::wstring(245, L'x')},
      {L"C:\\" + folder + L"\\a.bmp", L"\\\\?\\C:\\" + folder + L"\\a.bmp"},
      {L"\\\\server\\share\\" + folder, L"\\\\?\\UNC\\server\\share\\" + folder},
      {L"\\\\?\\C:\\" + folder, L"\\\\?\\C:\\" + folder},
      {L"\\\\.\\pipe\\" + folder, L"\\\\.\\pipe\\" + folder},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(standin::extendedLengthForm(c.full), c.expected) << c.full.size();
  }
}

TEST(WindowsLongNames, RelativeAndSlashedNamesBecomeFullExtendedPaths) {
  const ScratchDir dir;
  // The b folder is cancelled by the dots after it. Windows does not resolve dots or forward
  // slashes behind the extended prefix, so they have to be worked out before it is added.
  const std::string deep =
      std::string(120, 'a') + "/./" + std::string(120, 'b') + "/../" + std::string(120, 'c');
  std::wstring current(MAX_PATH * 4, L'\0');
  // On success the call returns the length without the terminator, so the resize cuts the string
  // to just the folder.
  current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
  std::wstring wide;
  ASSERT_TRUE(standin::systemNameFromUtf8(deep + "/x.bmp", wide));
  std::wstring expected = L"\\\\?\\" + current;
  // At the root of a drive the current folder already ends in a backslash, and a second one would
  // make the expected path wrong.
  if (expected.back() != L'\\') expected += L'\\';
  expected += std::wstring(120, L'a') + L"\\" + std::wstring(120, L'c') + L"\\x.bmp";
  EXPECT_EQ(wide, expected);
  // A short name stays exactly as given, separators and all.
  ASSERT_TRUE(standin::systemNameFromUtf8("sub/x.bmp", wide));
  EXPECT_EQ(wide, L"sub/x.bmp");
  // The byte 0xFF occurs nowhere in valid UTF-8, so the conversion must refuse the name.
  EXPECT_FALSE(standin::systemNameFromUtf8("\xff.bmp", wide));
}

TEST(WindowsLongNames, TheKernelCreatesWritesAndReadsAFileOfAPathPastThreeHundredCharacters) {
  const ScratchDir dir;
  std::filesystem::path folder = dir.path();
  // Five folders of 60 characters and their separators come to 305, so the name is past 300
  // wherever the scratch folder lies.
  for (const char part : {'p', 'q', 'r', 's', 't'}) folder /= std::string(60, part);
  const std::string name = standin::utf8FromPath(folder / "long name.bin");
  ASSERT_GT(name.size(), 300u);
  // The folders are made through the converted name too, since the plain path is too long for the
  // classic calls.
  std::filesystem::create_directories(standin::systemPathFromUtf8(standin::utf8FromPath(folder)));
  const char bytes[] = "seven b";
  const int32_t written =
      krnFileOpen(name.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE);
  ASSERT_GE(written, 0);
  EXPECT_EQ(krnFileWrite(written, bytes, 7), 7);
  EXPECT_EQ(krnFileClose(written), 1);
  const int32_t read = krnFileOpen(name.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  ASSERT_GE(read, 0);
  // Asking for 8 bytes of a 7-byte file leaves the last zero in place, which ends the string
  // compared below.
  char back[8] = {};
  EXPECT_EQ(krnFileRead(read, back, 8), 7);
  EXPECT_EQ(std::string(back), "seven b");
  EXPECT_EQ(krnFileClose(read), 1);
  EXPECT_TRUE(std::filesystem::exists(standin::systemPathFromUtf8(name)));
}
#endif

}  // namespace
