// dibtool's inputs opened once: what a name that opens nothing is told as, the
// bytes read at explicit positions and through a stream, and the kernel
// reading the open input under its name through the offer, so that nothing
// looks the name up again (a name renamed away after the open still reads).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "kernel/services.h"
#include "support/scratch_file.h"
#include "tool/input_file.h"

namespace {

const std::vector<uint8_t> CONTENT = {'B', 'M', '1', '2', '3', '4', '5', '6', '7', '8'};

TEST(InputFile, ANameThatOpensNoFileSaysWhy) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "folder");
  struct Case {
    std::string name;
    const char* error;
  };
  const Case cases[] = {
      {dir.file("missing.bmp"), "no such file"},
      {dir.file("no-folder/missing.bmp"), "no such file"},
      {dir.file("folder"), "is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InputFile input = InputFile::open(c.name);
    EXPECT_FALSE(input.isOpen());
    EXPECT_EQ(input.error(), c.error);
    EXPECT_EQ(input.path(), c.name);
    uint8_t byte = 0;
    EXPECT_EQ(input.readAt(0, &byte, 1), 0u);
    EXPECT_EQ(input.stream(), nullptr);
  }
}

TEST(InputFile, ReadsAtAnyPositionAndThroughAStreamFromTheFirstByte) {
  ScratchDir dir;
  const InputFile input = InputFile::open(dir.write("in.bmp", CONTENT));
  ASSERT_TRUE(input.isOpen()) << input.error();
  EXPECT_EQ(input.size(), CONTENT.size());
  uint8_t middle[3] = {};
  EXPECT_TRUE(input.readExactly(4, middle, 3));
  EXPECT_EQ(std::vector<uint8_t>(middle, middle + 3),
            std::vector<uint8_t>(CONTENT.begin() + 4, CONTENT.begin() + 7));
  uint8_t tail[8] = {};
  EXPECT_EQ(input.readAt(7, tail, sizeof tail), 3u);  // the end comes first
  EXPECT_FALSE(input.readExactly(7, tail, sizeof tail));
  EXPECT_EQ(input.readAt(100, tail, sizeof tail), 0u);
  // Twice: a stream starts at the first byte whatever was read before.
  for (int round = 0; round < 2; ++round) {
    std::FILE* stream = input.stream();
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> all(CONTENT.size() + 1);
    EXPECT_EQ(std::fread(all.data(), 1, all.size(), stream), CONTENT.size());
    all.resize(CONTENT.size());
    EXPECT_EQ(all, CONTENT);
    std::fclose(stream);
  }
}

TEST(InputFile, TheKernelReadsTheOpenInputUnderItsNameWhileItIsOffered) {
  ScratchDir dir;
  const std::string name = dir.write("in.bmp", CONTENT);
  const InputFile input = InputFile::open(name);
  ASSERT_TRUE(input.isOpen()) << input.error();
  // The name leads nowhere now: only the open input can answer for it.
  std::filesystem::rename(name, dir.file("moved.bmp"));
  {
    const standin::OfferedOpenFile offer = input.offerToKernel();
    const int32_t handle = krnFileOpen(name.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
    ASSERT_GT(handle, 0);
    std::vector<uint8_t> back(CONTENT.size() + 4);
    EXPECT_EQ(krnFileRead(handle, back.data(), static_cast<int32_t>(back.size())),
              static_cast<int32_t>(CONTENT.size()));
    back.resize(CONTENT.size());
    EXPECT_EQ(back, CONTENT);
    EXPECT_EQ(krnFileClose(handle), 1);
    // Offered for reading only: an open for writing looks the name up, and finds nothing.
    EXPECT_EQ(krnFileOpen(name.c_str(), FILE_OPEN_READ_WRITE, FILE_PERMISSION_WRITE), FILE_INVALID_HANDLE);
  }
  EXPECT_EQ(krnFileOpen(name.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ), FILE_INVALID_HANDLE);
  // The kernel's close left the input open.
  uint8_t first = 0;
  EXPECT_TRUE(input.readExactly(0, &first, 1));
  EXPECT_EQ(first, 'B');
}

}  // namespace
