#include "staged_file.h"

#include <atomic>
#include <cstdio>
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
// No open file (-1 is also INVALID_HANDLE_VALUE).
constexpr standin::NativeFile NO_FILE = -1;

// The file a name stands for once its symbolic links are followed; the name
// itself when it is no link (or does not exist yet). A dangling link leads to
// the file it would create. `exists` tells whether anything is at the result.
fs::path followLinks(const fs::path& name, bool& exists, std::string& error) {
  fs::path current = name;
  for (int followed = 0; followed < MAX_LINKS_FOLLOWED; ++followed) {
    std::error_code failed;
    const fs::file_status status = fs::symlink_status(current, failed);
    if (!fs::is_symlink(status)) {
      exists = fs::exists(status);
      return current;
    }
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

unsigned long processId() {
#if defined(_WIN32)
  static const unsigned long process = GetCurrentProcessId();
#else
  static const auto process = static_cast<unsigned long>(getpid());
#endif
  return process;
}

// A suffix no other run (process id) and no other staged file of this run
// (counter) has, with random bits against a process id used again.
std::string uniqueSuffix(int attempt) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 random{std::random_device{}()};
  return "." + std::to_string(processId()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(random() % 100000u) + "-" + std::to_string(attempt) + ".dibtool-partial";
}

// A staged name beside `replaced` for the given attempt.
std::string stagedName(const fs::path& replaced, int attempt) {
  const std::string base = standin::utf8FromPath(replaced.filename());
  return standin::utf8FromPath(replaced.parent_path() / standin::pathFromUtf8("." + base)) +
         uniqueSuffix(attempt);
}

void closeFile(standin::NativeFile file) {
  if (file == NO_FILE) return;
#if defined(_WIN32)
  CloseHandle(reinterpret_cast<HANDLE>(file));
#else
  close(static_cast<int>(file));
#endif
}

// Creates `name` as a new empty file open for reading and writing, failing if
// anything (a file, a link) is there. `file` is the open file, or NO_FILE.
bool createExclusively(const std::string& name, standin::NativeFile& file, bool& exists, std::string& error) {
  exists = false;
  file = NO_FILE;
#if defined(_WIN32)
  std::wstring wide;
  if (!standin::systemNameFromUtf8(name, wide)) {
    error = "the name is not valid UTF-8";
    return false;
  }
  // Shared as the kernel's own files are, so that it may be opened again by name meanwhile.
  const HANDLE created = CreateFileW(
      wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error = std::system_category().message(static_cast<int>(code));
    return false;
  }
  file = reinterpret_cast<standin::NativeFile>(created);
  return true;
#else
  const int created = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (created < 0) {
    exists = errno == EEXIST;
    error = std::generic_category().message(errno);
    return false;
  }
  file = created;
  return true;
#endif
}

#if defined(__linux__)
// A new file without a name in `folder`, open for reading and writing, or NO_FILE
// where the file system or the system cannot make one (or link it later).
standin::NativeFile createAnonymously(const fs::path& folder) {
  // The commit links the file through its entry in /proc.
  static const bool linkable = access("/proc/self/fd", F_OK) == 0;
  if (!linkable) return NO_FILE;
  const std::string name = standin::utf8FromPath(folder.empty() ? fs::path(".") : folder);
  const int created = open(name.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  return created < 0 ? NO_FILE : created;
}

// Gives the anonymous file `file` the name `name`; false with errno (EEXIST: the name is taken).
bool linkAnonymous(standin::NativeFile file, const std::string& name) {
  const std::string entry = "/proc/self/fd/" + std::to_string(file);
  return linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}
#endif

// Moves `from` to `to` unless something (a file, a link) is at `to`; false with
// `taken` when something is, else with `error`.
bool moveUnlessTaken(const std::string& from, const std::string& to, bool& taken, std::string& error) {
  taken = false;
#if defined(_WIN32)
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!standin::systemNameFromUtf8(from, wideFrom) || !standin::systemNameFromUtf8(to, wideTo)) {
    error = "the name is not valid UTF-8";
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails where the name is taken.
  if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), 0)) return true;
  const DWORD code = GetLastError();
  taken = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
  error = std::system_category().message(static_cast<int>(code));
  return false;
#else
#if defined(__linux__)
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  taken = errno == EEXIST;
  if (errno != EINVAL && errno != ENOSYS) {
    error = std::generic_category().message(errno);
    return false;
  }
#endif
  // A file system without that move: looked at, then moved.
  struct stat there {};
  if (lstat(to.c_str(), &there) == 0) {
    taken = true;
    return false;
  }
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  error = std::generic_category().message(errno);
  return false;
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

StagedFile::StagedFile(std::string finalPath, Writer writer, Existing existing)
    : final_(std::move(finalPath)), existing_(existing) {
#if defined(__linux__)
  // A name that must be new has no link to follow: the commit's link refuses whatever is there.
  if (writer == Writer::Kernel && existing == Existing::Kept &&
      makeAnonymous(standin::pathFromUtf8(final_))) {
    return;
  }
#endif
  const fs::path replaced = followLinks(standin::systemPathFromUtf8(final_), replacedExists_, createError_);
  if (replaced.empty()) {
    createError_ = final_ + ": " + createError_;
    return;
  }
  if (replacedExists_ && existing == Existing::Kept) {
    finalTaken_ = true;
    createError_ = final_ + " exists";
    return;
  }
#if defined(__linux__)
  if (writer == Writer::Kernel && !replacedExists_ && makeAnonymous(replaced)) return;
#endif
  replaced_ = standin::utf8FromPath(replaced);
  for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
    const std::string candidate = stagedName(replaced, attempt);
    bool exists = false;
    std::string error;
    standin::NativeFile file = NO_FILE;
    if (createExclusively(candidate, file, exists, error)) {
      staged_ = candidate;
      // A file written by name is opened again by its writer.
      if (writer == Writer::Kernel) {
        file_ = file;
      } else {
        closeFile(file);
      }
      return;
    }
    if (!exists) {
      createError_ = final_ + ": no file can be written beside it: " + error;
      return;
    }
  }
  createError_ = final_ + ": no unused name for a file beside it";
}

#if defined(__linux__)
bool StagedFile::makeAnonymous(const fs::path& replaced) {
  file_ = createAnonymously(replaced.parent_path());
  if (file_ == NO_FILE) return false;
  replaced_ = standin::utf8FromPath(replaced);
  // Never created on disk: the kernel's name for the file, unique among this run's.
  staged_ = stagedName(replaced, 0);
  anonymous_ = true;
  return true;
}
#endif

StagedFile::~StagedFile() {
  closeFile(file_);
  if (committed_ || staged_.empty() || anonymous_) return;
  std::error_code ignored;
  fs::remove(standin::systemPathFromUtf8(staged_), ignored);
}

bool StagedFile::created(std::string& error) const {
  if (!staged_.empty()) return true;
  error = createError_;
  return false;
}

bool StagedFile::copyFromFinal(std::string& error) {
  if (!created(error)) return false;
  // Copied by hand: mingw's copy_file refuses to overwrite, with "File exists", the staged file just made.
  std::ifstream in(standin::systemPathFromUtf8(replaced_), std::ios::binary);
  std::ofstream out(standin::systemPathFromUtf8(staged_), std::ios::binary | std::ios::trunc);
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
#if defined(__linux__)
  if (anonymous_) return commitAnonymous(error);
#endif
  // Closed first: Windows renames no file that is open without delete sharing.
  closeFile(file_);
  file_ = NO_FILE;
  if (existing_ == Existing::Kept) {
    if (!moveUnlessTaken(staged_, replaced_, finalTaken_, error)) {
      error = final_ + (finalTaken_ ? " exists" : ": " + error);
      return false;
    }
    committed_ = true;
    return true;
  }
  keepModeAndOwner(staged_, replaced_);
  std::error_code failed;
  fs::rename(standin::systemPathFromUtf8(staged_), standin::systemPathFromUtf8(replaced_), failed);
  if (failed) {
    error = final_ + ": " + failed.message();
    return false;
  }
  committed_ = true;
  return true;
}

#if defined(__linux__)
bool StagedFile::commitAnonymous(std::string& error) {
  if (linkAnonymous(file_, replaced_)) {
    committed_ = true;
    return true;
  }
  if (errno != EEXIST) {
    error = final_ + ": " + std::generic_category().message(errno);
    return false;
  }
  if (existing_ == Existing::Kept) {
    finalTaken_ = true;
    error = final_ + " exists";
    return false;
  }
  // Something took the name meanwhile: it is replaced, through a name of the staged file's own.
  for (int attempt = 1; attempt <= MAX_NAME_ATTEMPTS; ++attempt) {
    const std::string candidate = stagedName(standin::pathFromUtf8(replaced_), attempt);
    if (linkAnonymous(file_, candidate)) {
      staged_ = candidate;
      anonymous_ = false;
      return commit(error);
    }
    if (errno != EEXIST) {
      error = final_ + ": no file can be written beside it: " + std::generic_category().message(errno);
      return false;
    }
  }
  error = final_ + ": no unused name for a file beside it";
  return false;
}
#endif
