// dibtool's staged files on their own: what the final name holds after a
// commit, whether a file at that name is replaced or kept (also one that turned
// up while the staged file was written), that the kernel writes a staged file
// through its offer to the kernel, and that nothing is left behind by a staged file given up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "kernel/services.h"
#include "standin/test_controls.h"
#include "support/scratch_file.h"
#include "tool/staged_file.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Writer = StagedFile::Writer;
using Existing = StagedFile::Existing;

const Bytes NEW_CONTENT = {'n', 'e', 'w'};
const Bytes OLD_CONTENT = {'o', 'l', 'd', '!'};

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Writes NEW_CONTENT into the staged file as its writer does.
void writeContent(const StagedFile& staged, Writer writer) {
  if (writer == Writer::ByName) {
    std::ofstream out(staged.path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(NEW_CONTENT.data()), 3);
    return;
  }
  const standin::OfferedOpenFile offer = staged.offerToKernel();
  const int32_t handle =
      krnFileOpen(staged.path().c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(krnFileWrite(handle, NEW_CONTENT.data(), 3), 3);
  EXPECT_EQ(krnFileWrite(handle, nullptr, 0), 0);
  EXPECT_EQ(krnFileClose(handle), 1);
}

struct CommitCase {
  const char* name;
  Writer writer;
  Existing existing;
  bool before;     // a file is at the final name when the staged file is made
  bool meanwhile;  // a file turns up at the final name while it is written
  bool committed;
};

class StagedCommit : public testing::TestWithParam<CommitCase> {};

TEST_P(StagedCommit, TheFinalNameHoldsTheNewFileOrWhatWasThere) {
  const CommitCase& c = GetParam();
  ScratchDir dir;
  const std::string out = dir.file("out.bmp");
  if (c.before) dir.write("out.bmp", OLD_CONTENT);
  std::string error;
  {
    StagedFile staged(out, c.writer, c.existing);
    if (staged.created(error)) {
      writeContent(staged, c.writer);
      if (c.meanwhile) dir.write("out.bmp", OLD_CONTENT);
      EXPECT_EQ(staged.commit(error), c.committed) << error;
    } else {
      EXPECT_FALSE(c.committed) << error;
    }
    EXPECT_EQ(staged.finalTaken(), !c.committed);
  }
  EXPECT_EQ(readWholeFile(out), c.committed ? NEW_CONTENT : OLD_CONTENT);
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out.bmp"})) << "a staged file was left behind";
}

std::vector<CommitCase> commitCases() {
  std::vector<CommitCase> cases;
  for (const Writer writer : {Writer::ByName, Writer::Kernel}) {
    const bool byName = writer == Writer::ByName;
    cases.push_back({byName ? "ByNameNew" : "KernelNew", writer, Existing::Kept, false, false, true});
    cases.push_back(
        {byName ? "ByNameReplaces" : "KernelReplaces", writer, Existing::Replaced, true, false, true});
    cases.push_back({byName ? "ByNameReplacesOneMadeMeanwhile" : "KernelReplacesOneMadeMeanwhile", writer,
                     Existing::Replaced, false, true, true});
    cases.push_back({byName ? "ByNameKeeps" : "KernelKeeps", writer, Existing::Kept, true, false, false});
    cases.push_back({byName ? "ByNameKeepsOneMadeMeanwhile" : "KernelKeepsOneMadeMeanwhile", writer,
                     Existing::Kept, false, true, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, StagedCommit, testing::ValuesIn(commitCases()),
                         [](const testing::TestParamInfo<CommitCase>& info) { return info.param.name; });

TEST(StagedFiles, AStagedFileGivenUpLeavesNothingAndTheFinalNameAsItWas) {
  for (const Writer writer : {Writer::ByName, Writer::Kernel}) {
    for (const bool before : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(writer)) + (before ? " over a file" : " new"));
      ScratchDir dir;
      const std::string out = dir.file("out.bmp");
      if (before) dir.write("out.bmp", OLD_CONTENT);
      {
        StagedFile staged(out, writer);
        std::string error;
        ASSERT_TRUE(staged.created(error)) << error;
        writeContent(staged, writer);
      }
      EXPECT_EQ(namesIn(dir.path()), before ? std::set<std::string>{"out.bmp"} : std::set<std::string>{});
      if (before) {
        EXPECT_EQ(readWholeFile(out), OLD_CONTENT);
      }
    }
  }
}

}  // namespace
