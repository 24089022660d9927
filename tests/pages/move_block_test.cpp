// The in-file block move: both directions, the piece sizes and their order,
// and a stop at the first failing call.
#include <gtest/gtest.h>

#include <algorithm>

#include "interface/result_codes.h"
#include "kernel/services.h"
#include "pages/move_file_block.h"
#include "standin/test_controls.h"
#include "support/scratch_file.h"

namespace {

std::vector<uint8_t> numbered(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return bytes;
}

struct Piece {
  uint32_t readAt;
  uint32_t length;
  bool operator==(const Piece&) const = default;
};

// The reads of the move: where each was positioned and how long it was.
std::vector<Piece> loggedReads() {
  std::vector<Piece> pieces;
  uint32_t position = 0;
  for (const standin::CallRecord& call : standin::callLog()) {
    if (call.service == standin::Service::FileSeek && call.args.at(2) == SEEK_FROM_START)
      position = call.args.at(1);
    if (call.service == standin::Service::FileRead) pieces.push_back({position, call.args.at(2)});
  }
  return pieces;
}

int32_t moveIn(const std::string& path, uint32_t source, uint32_t destination) {
  const int32_t file = krnFileOpen(path.c_str(), FILE_OPEN_READ_WRITE, FILE_PERMISSION_READ);
  EXPECT_NE(file, FILE_INVALID_HANDLE);
  const int32_t result = moveFileBlock(file, source, destination);
  krnFileClose(file);
  return result;
}

// A block of 2500 bytes at 100 moved 16 bytes either way: towards the start it
// is copied from its front and the file shortens, towards the end from its
// end backwards and the file lengthens; the bytes before it stay.
TEST(MoveFileBlock, CopiesAwayFromTheWayItMovesAndResizesTheFile) {
  struct Case {
    const char* name;
    uint32_t destination;
    std::vector<Piece> reads;
  };
  const Case cases[] = {
      {"towards the start", 84, {{100, 1024}, {1124, 1024}, {2148, 452}}},
      {"towards the end", 116, {{1576, 1024}, {552, 1024}, {100, 452}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::vector<uint8_t> before = numbered(100 + 2500);
    const std::string path = dir.write("block.bin", before);
    standin::setCallLogging(true);
    standin::clearCallLog();
    ASSERT_EQ(moveIn(path, 100, c.destination), FLT_OK);
    EXPECT_EQ(loggedReads(), c.reads);
    const std::vector<uint8_t> after = readWholeFile(path);
    ASSERT_EQ(after.size(), before.size() - 100 + c.destination);
    const uint32_t kept = std::min<uint32_t>(100, c.destination);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + kept, before.begin()));
    EXPECT_TRUE(std::equal(after.begin() + c.destination, after.end(), before.begin() + 100));
  }
}

TEST(MoveFileBlock, LongDistancesAndExactBufferMultiples) {
  struct Case {
    uint32_t prefix;
    uint32_t block;
    uint32_t destination;
  };
  const Case cases[] = {{16, 2048, 0}, {0, 2048, 16}, {10, 300, 3000}, {3000, 300, 10},
                        {5, 0, 21},    {21, 0, 5},    {7, 1, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.prefix << " + " << c.block << " to " << c.destination);
    ScratchDir dir;
    const std::vector<uint8_t> before = numbered(c.prefix + c.block);
    const std::string path = dir.write("block.bin", before);
    ASSERT_EQ(moveIn(path, c.prefix, c.destination), FLT_OK);
    const std::vector<uint8_t> after = readWholeFile(path);
    ASSERT_EQ(after.size(), c.destination + c.block);
    EXPECT_TRUE(std::equal(after.begin() + c.destination, after.end(), before.begin() + c.prefix));
    const uint32_t untouched = std::min(c.prefix, c.destination);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + untouched, before.begin()));
  }
}

TEST(MoveFileBlock, SameOffsetDoesNothing) {
  ScratchDir dir;
  const std::string path = dir.write("block.bin", numbered(50));
  standin::resetControls();
  ASSERT_EQ(moveIn(path, 20, 20), FLT_OK);
  EXPECT_EQ(standin::callCount(standin::Service::FileSeek), 0);
  EXPECT_EQ(standin::callCount(standin::Service::FileWrite), 0);
}

TEST(MoveFileBlock, SourceBeyondTheEndIsRefused) {
  ScratchDir dir;
  const std::vector<uint8_t> before = numbered(50);
  const std::string path = dir.write("block.bin", before);
  EXPECT_EQ(moveIn(path, 51, 0), FLT_E_WRITE);
  EXPECT_EQ(moveIn(path, 51, 70), FLT_E_WRITE);
  EXPECT_EQ(readWholeFile(path), before);
}

// The first positioning, read or write that falls short stops the move: nothing more is written.
TEST(MoveFileBlock, StopsAtTheFirstFailingCall) {
  for (bool towardsEnd : {false, true}) {
    ScratchDir dir;
    const std::vector<uint8_t> before = numbered(40 + 2500);
    const std::string probe = dir.write("probe.bin", before);
    standin::resetControls();
    ASSERT_EQ(moveIn(probe, 40, towardsEnd ? 56 : 24), FLT_OK);
    const int32_t calls = standin::totalCalls();
    for (int32_t nth = 2; nth < calls; ++nth) {  // call 1 is the open, the last the close
      for (standin::FaultKind kind : {standin::FaultKind::Fail, standin::FaultKind::Short}) {
        SCOPED_TRACE(testing::Message()
                     << (towardsEnd ? "towards the end" : "towards the start") << ", call " << nth);
        const std::string path = dir.write("block.bin", before);
        standin::resetControls();
        standin::setCallLogging(true);
        standin::injectFault({standin::Service::FileRead, true, nth, kind, 1});
        const int32_t result = moveIn(path, 40, towardsEnd ? 56 : 24);
        const std::vector<standin::CallRecord>& log = standin::callLog();
        size_t faulted = log.size();
        for (size_t i = 0; i < log.size(); ++i) {
          if (log[i].faulted) faulted = i;
        }
        ASSERT_LT(faulted, log.size());
        const standin::CallRecord& bad = log[faulted];
        // A failed write of 0 bytes can't be told from a good one.
        const bool endsTheFile = bad.service == standin::Service::FileWrite && bad.args.at(2) == 0;
        if (!endsTheFile) {
          EXPECT_EQ(result, FLT_E_WRITE);
          // After the failing call only the close follows.
          EXPECT_EQ(log.size(), faulted + 2);
        }
      }
    }
  }
}

}  // namespace
