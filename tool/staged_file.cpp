#include "staged_file.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "standin/file_names.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Links followed from a final name before it counts as a loop.
constexpr int MAX_LINKS_FOLLOWED = 40;
// Names tried before the staged file is given up on.
constexpr int MAX_NAME_ATTEMPTS = 100;

// The file a name stands for once its symbolic links are followed; the name
// itself when it is no link (or does not exist yet). A dangling link leads to
// the file it would create.
fs::path followLinks(const fs::path& name, std::string& error) {
  fs::path current = name;
  for (int followed = 0; followed < MAX_LINKS_FOLLOWED; ++followed) {
    std::error_code failed;
    if (!fs::is_symlink(fs::symlink_status(current, failed))) return current;
    const fs::path target = fs::read_symlink(current, failed);
    if (failed) {
      error = failed.message();
      return {};
    }
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  error = "too many levels of symbolic links";
  return {};
}

// A suffix no other run (process id) and no other staged file of this run
// (counter) has, with random bits against a process id used again.
std::string uniqueSuffix(int attempt) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 random{std::random_device{}()};
#if defined(_WIN32)
  const unsigned long process = GetCurrentProcessId();
#else
  const unsigned long process = static_cast<unsigned long>(getpid());
#endif
  return "." + std::to_string(process) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(random() % 100000u) + "-" + std::to_string(attempt) + ".dibtool-partial";
}

// Creates `name` as a new empty file, failing if anything (a file, a link) is there.
bool createExclusively(const std::string& name, bool& exists, std::string& error) {
  exists = false;
#if defined(_WIN32)
  std::wstring wide;
  if (!standin::wideFromUtf8(name, wide)) {
    error = "the name is not valid UTF-8";
    return false;
  }
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error = std::system_category().message(static_cast<int>(code));
    return false;
  }
  CloseHandle(file);
  return true;
#else
  const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file < 0) {
    exists = errno == EEXIST;
    error = std::generic_category().message(errno);
    return false;
  }
  close(file);
  return true;
#endif
}

// The replaced file's mode, and its owner where the process may give it; a new file keeps its own.
void keepModeAndOwner(const std::string& staged, const std::string& replaced) {
#if !defined(_WIN32)
  struct stat old {};
  if (stat(replaced.c_str(), &old) != 0) return;
  // A process that may not give the owner leaves its own, as cp -p does; the mode is kept either way.
  const bool ownerKept = chown(staged.c_str(), old.st_uid, old.st_gid) == 0;
  (void)ownerKept;
  const bool modeKept = chmod(staged.c_str(), old.st_mode & 07777) == 0;
  (void)modeKept;
#else
  (void)staged;
  (void)replaced;
#endif
}

}  // namespace

StagedFile::StagedFile(std::string finalPath) : final_(std::move(finalPath)) {
  const fs::path replaced = followLinks(standin::pathFromUtf8(final_), createError_);
  if (replaced.empty()) {
    createError_ = final_ + ": " + createError_;
    return;
  }
  replaced_ = standin::utf8FromPath(replaced);
  const fs::path folder = replaced.parent_path();
  const std::string base = standin::utf8FromPath(replaced.filename());
  for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
    const std::string candidate =
        standin::utf8FromPath(folder / standin::pathFromUtf8("." + base)) + uniqueSuffix(attempt);
    bool exists = false;
    std::string error;
    if (createExclusively(candidate, exists, error)) {
      staged_ = candidate;
      return;
    }
    if (!exists) {
      createError_ = final_ + ": no file can be written beside it: " + error;
      return;
    }
  }
  createError_ = final_ + ": no unused name for a file beside it";
}

StagedFile::~StagedFile() {
  if (committed_ || staged_.empty()) return;
  std::error_code ignored;
  fs::remove(standin::pathFromUtf8(staged_), ignored);
}

bool StagedFile::created(std::string& error) const {
  if (!staged_.empty()) return true;
  error = createError_;
  return false;
}

bool StagedFile::copyFromFinal(std::string& error) {
  if (!created(error)) return false;
  // Copied by hand: mingw's copy_file refuses to overwrite, with "File exists", the staged file just made.
  std::ifstream in(standin::pathFromUtf8(replaced_), std::ios::binary);
  std::ofstream out(standin::pathFromUtf8(staged_), std::ios::binary | std::ios::trunc);
  char buffer[1 << 16];
  while (in && out) {
    in.read(buffer, sizeof buffer);
    out.write(buffer, in.gcount());
  }
  out.close();
  if (!in.eof() || !out) {
    error = final_ + ": can't be copied beside itself";
    return false;
  }
  return true;
}

bool StagedFile::commit(std::string& error) {
  if (!created(error)) return false;
  keepModeAndOwner(staged_, replaced_);
  std::error_code failed;
  fs::rename(standin::pathFromUtf8(staged_), standin::pathFromUtf8(replaced_), failed);
  if (failed) {
    error = final_ + ": " + failed.message();
    return false;
  }
  committed_ = true;
  return true;
}
