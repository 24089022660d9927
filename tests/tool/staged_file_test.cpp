// dibtool's staged files on their own: what the final name holds after a
// commit, whether a file at that name is replaced or kept (also one that turned
// up while the staged file was written), that the kernel and the PNG files'
// streams write a staged file through its offer, that a read-only final file
// is refused unless forced (and stays read-only then), a file held open
// elsewhere (Windows), and that nothing is left behind by a staged file given
// up, by a run ended by SIGINT or SIGTERM, or (Windows) by a process ended
// before its commit.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "kernel/services.h"
#include "standin/file_names.h"
#include "standin/test_controls.h"
#include "support/read_only_file.h"
#include "support/scratch_file.h"
#include "tool/staged_file.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Existing = StagedFile::Existing;

const Bytes NEW_CONTENT = {'n', 'e', 'w'};
const Bytes OLD_CONTENT = {'o', 'l', 'd', '!'};

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// How the content reaches the staged file: through a stream of openUtf8File
// (the PNG writer's way) or through the kernel's file services (a save's).
enum class Writer { Stream, Kernel };

// Writes NEW_CONTENT into the staged file as its writer does, under its offer.
void writeContent(const StagedFile& staged, Writer writer) {
  const standin::OfferedOpenFile offer = staged.offerToKernel();
  if (writer == Writer::Stream) {
    std::FILE* out = standin::openUtf8File(staged.path(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::fwrite(NEW_CONTENT.data(), 1, 3, out), 3u);
    EXPECT_EQ(std::fclose(out), 0);
    return;
  }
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
    StagedFile staged(out, c.existing);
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
  for (const Writer writer : {Writer::Stream, Writer::Kernel}) {
    const bool stream = writer == Writer::Stream;
    cases.push_back({stream ? "StreamNew" : "KernelNew", writer, Existing::Kept, false, false, true});
    cases.push_back(
        {stream ? "StreamReplaces" : "KernelReplaces", writer, Existing::Replaced, true, false, true});
    cases.push_back({stream ? "StreamReplacesOneMadeMeanwhile" : "KernelReplacesOneMadeMeanwhile", writer,
                     Existing::Replaced, false, true, true});
    cases.push_back({stream ? "StreamKeeps" : "KernelKeeps", writer, Existing::Kept, true, false, false});
    cases.push_back({stream ? "StreamKeepsOneMadeMeanwhile" : "KernelKeepsOneMadeMeanwhile", writer,
                     Existing::Kept, false, true, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, StagedCommit, testing::ValuesIn(commitCases()),
                         [](const testing::TestParamInfo<CommitCase>& info) { return info.param.name; });

TEST(StagedFiles, AStagedFileGivenUpLeavesNothingAndTheFinalNameAsItWas) {
  for (const Writer writer : {Writer::Stream, Writer::Kernel}) {
    for (const bool before : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(writer)) + (before ? " over a file" : " new"));
      ScratchDir dir;
      const std::string out = dir.file("out.bmp");
      if (before) dir.write("out.bmp", OLD_CONTENT);
      {
        StagedFile staged(out);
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

// ---- read-only finals --------------------------------------------------------

#if defined(_WIN32)
std::wstring wide(const std::string& name) { return standin::pathFromUtf8(name).wstring(); }
DWORD attributesOf(const std::string& name) { return GetFileAttributesW(wide(name).c_str()); }
#endif
using testfiles::isReadOnly;
using testfiles::setReadOnly;

TEST(StagedFiles, AReadOnlyFinalFileIsRefusedUnlessForcedAndStaysReadOnly) {
  struct Case {
    const char* name;
    Existing existing;
    bool copied;  // started as a copy of the final file (an edit)
    bool replaced;
  };
  const Case cases[] = {
      {"refused", Existing::Replaced, false, false},
      {"edit_refused", Existing::Replaced, true, false},
      {"forced", Existing::Forced, false, true},
      {"edit_forced", Existing::Forced, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string out = dir.write("out.bmp", OLD_CONTENT);
    setReadOnly(out, true);
    {
      StagedFile staged(out, c.existing);
      std::string error;
      EXPECT_EQ(staged.created(error), c.replaced);
      if (!c.replaced) {
        EXPECT_EQ(error, out + ": the file is read-only (--force replaces it, and keeps it read-only)");
      } else {
        if (c.copied) {
          EXPECT_TRUE(staged.copyFromFinal(error)) << error;
        }
        writeContent(staged, Writer::Kernel);
        EXPECT_TRUE(staged.commit(error)) << error;
      }
    }
    EXPECT_EQ(readWholeFile(out), c.replaced ? NEW_CONTENT : OLD_CONTENT);
    EXPECT_TRUE(isReadOnly(out));
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out.bmp"})) << "a staged file was left behind";
    setReadOnly(out, false);
  }
}

// ---- runs that do not finish ----------------------------------------------------

// Makes a staged file that replaces (or, `over` false, makes) out, writes it,
// and ends the process in the way `end` does, before any commit.
template <typename End>
void endBeforeTheCommit(const std::string& out, End end) {
  auto* staged = new StagedFile(out);  // never destroyed: the process ends with it
  std::string error;
  if (!staged->created(error)) std::exit(1);
  writeContent(*staged, Writer::Kernel);
  end();
  std::exit(2);
}

#if defined(_WIN32)

// A staged file is hidden, temporary and marked for deletion from the start:
// a process that ends before its commit, in any way, leaves nothing.
TEST(StagedFilesDeathTest, AProcessEndedBeforeTheCommitLeavesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  const std::string out = dir.write("out.bmp", OLD_CONTENT);
  EXPECT_EXIT(endBeforeTheCommit(out, [] { TerminateProcess(GetCurrentProcess(), 3); }),
              testing::ExitedWithCode(3), "");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out.bmp"})) << "a staged file was left behind";
  EXPECT_EQ(readWholeFile(out), OLD_CONTENT);
}

TEST(StagedFiles, AStagedFileIsHiddenAndTemporaryAndTheCommittedOneIsNeither) {
  ScratchDir dir;
  const std::string out = dir.write("out.bmp", OLD_CONTENT);
  StagedFile staged(out);
  std::string error;
  ASSERT_TRUE(staged.created(error)) << error;
  writeContent(staged, Writer::Kernel);
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(wide(staged.path()).c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE) << "the staged file is not listed";
  FindClose(search);
  EXPECT_NE(found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN, 0u) << std::hex << found.dwFileAttributes;
  // Wine keeps no temporary attribute (it stores the DOS ones only); Windows does.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
    EXPECT_NE(found.dwFileAttributes & FILE_ATTRIBUTE_TEMPORARY, 0u) << std::hex << found.dwFileAttributes;
  }
  ASSERT_TRUE(staged.commit(error)) << error;
  EXPECT_EQ(attributesOf(out) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY), 0u);
  EXPECT_EQ(readWholeFile(out), NEW_CONTENT);
}

// A final file another process holds open without sharing it: refused before
// anything is written, or at the commit when it was opened meanwhile.
TEST(StagedFiles, AFinalFileHeldOpenElsewhereIsInUseAndStaysAsItWas) {
  for (const bool meanwhile : {false, true}) {
    SCOPED_TRACE(meanwhile ? "opened while the staged file is written" : "open before");
    ScratchDir dir;
    const std::string out = dir.write("out.bmp", OLD_CONTENT);
    // Shared for reading only, as an editor or a viewer holds a file.
    const auto holdOpen = [&] {
      return CreateFileW(wide(out).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    };
    HANDLE other = meanwhile ? INVALID_HANDLE_VALUE : holdOpen();
    {
      StagedFile staged(out);
      std::string error;
      if (meanwhile) {
        ASSERT_TRUE(staged.created(error)) << error;
        writeContent(staged, Writer::Kernel);
        other = holdOpen();
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(staged.commit(error));
      } else {
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(staged.created(error));
      }
      EXPECT_EQ(error, out + ": in use by another process");
    }
    CloseHandle(other);
    EXPECT_EQ(readWholeFile(out), OLD_CONTENT);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out.bmp"})) << "a staged file was left behind";
  }
}

#else

// SIGINT and SIGTERM remove the run's named staged files (one that replaces a
// file); one that replaces nothing has no name, so that even SIGKILL leaves
// nothing of it.
TEST(StagedFilesDeathTest, ARunEndedBySignalLeavesNothing) {
  struct Case {
    const char* name;
    int signal;
    bool over;  // a file is at the final name
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, true},
      {"SIGTERM", SIGTERM, true},
      {"SIGKILL, a new file", SIGKILL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string out = dir.file("out.bmp");
    if (c.over) dir.write("out.bmp", OLD_CONTENT);
    EXPECT_EXIT(
        {
          removeStagedFilesOnInterrupt();
          endBeforeTheCommit(out, [&] { std::raise(c.signal); });
        },
        testing::KilledBySignal(c.signal), "");
    EXPECT_EQ(namesIn(dir.path()), c.over ? std::set<std::string>{"out.bmp"} : std::set<std::string>{})
        << "a staged file was left behind";
    if (c.over) {
      EXPECT_EQ(readWholeFile(out), OLD_CONTENT);
    }
  }
}

#endif

}  // namespace
