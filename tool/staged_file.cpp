#include "staged_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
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
constexpr const char* IN_USE = "in use by another process";

// ---- names and files ----------------------------------------------------------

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

#if defined(_WIN32)

HANDLE handleOf(standin::NativeFile file) { return reinterpret_cast<HANDLE>(file); }

// Deleted when its last handle closes (true), or kept (false).
bool markForDeletion(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool setAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 are left as they are
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// What a failed open or move of a file held open elsewhere reports.
bool isSharingFailure(DWORD code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }

#endif

// Creates `name` as a new empty file open for reading and writing, failing if
// anything (a file, a link) is there. `file` is the open file, or NO_FILE.
// On Windows the file is hidden, temporary and marked for deletion.
bool createExclusively(const std::string& name, standin::NativeFile& file, bool& exists, std::string& error) {
  exists = false;
  file = NO_FILE;
#if defined(_WIN32)
  std::wstring wide;
  if (!standin::systemNameFromUtf8(name, wide)) {
    error = "the name is not valid UTF-8";
    return false;
  }
  // Shared as the kernel's own files are; DELETE access, for the mark and the move.
  const HANDLE created =
      CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error = std::system_category().message(static_cast<int>(code));
    return false;
  }
  // Where the mark can't be set, the destructor still removes the file by name.
  markForDeletion(created, true);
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
  const int descriptor = static_cast<int>(file);
  // Linked by its descriptor where the system lets the process that opened it
  // (Linux 6.10 on), which spares the lookup of its entry in /proc; where it
  // refuses (ENOENT before 6.10), its entry in /proc is linked.
  if (linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  const std::string entry = "/proc/self/fd/" + std::to_string(file);
  return linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}
#endif

#if !defined(_WIN32)
// Moves `from` to `to` unless something (a file, a link) is at `to`; false with
// `taken` when something is, else with `error`.
bool moveUnlessTaken(const std::string& from, const std::string& to, bool& taken, std::string& error) {
  taken = false;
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
}

// The replaced file's mode, and its owner where the process may give it.
void keepModeAndOwner(int staged, const std::string& replaced) {
  struct stat old {};
  if (stat(replaced.c_str(), &old) != 0) return;
  // A process that may not give the owner leaves its own, as cp -p does; the mode is kept either way.
  const bool ownerKept = fchown(staged, old.st_uid, old.st_gid) == 0;
  (void)ownerKept;
  const bool modeKept = fchmod(staged, old.st_mode & 07777) == 0;
  (void)modeKept;
}

// The folder's entries to disk, so that a move in it outlives a power loss.
void syncFolderOf(const std::string& name) {
  const fs::path folder = standin::pathFromUtf8(name).parent_path();
  const std::string folderName = folder.empty() ? "." : standin::utf8FromPath(folder);
  const int opened = open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return;
  // A file system that can't sync a folder (EINVAL) has nothing more to write.
  const bool synced = fsync(opened) == 0;
  (void)synced;
  close(opened);
}

// A POSIX file counts as read-only when its owner may not write it.
bool readOnlyFile(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}
#endif

}  // namespace

std::string inUseMessage(const std::string& path) {
#if defined(_WIN32)
  std::wstring wide;
  if (!standin::systemNameFromUtf8(path, wide)) return "";
  // Reading it, or moving a file over it, is what another process's open without sharing refuses.
  for (const DWORD access : {DWORD{GENERIC_READ}, DWORD{DELETE}}) {
    const HANDLE probe =
        CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
      continue;
    }
    if (isSharingFailure(GetLastError())) return IN_USE;
  }
#else
  (void)path;
#endif
  return "";
}

StagedFile::StagedFile(std::string finalPath, Existing existing)
    : final_(std::move(finalPath)), existing_(existing) {
#if defined(__linux__)
  // A name that must be new has no link to follow: the commit's link refuses whatever is there.
  if (existing == Existing::Kept && makeAnonymous(standin::pathFromUtf8(final_))) return;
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
  replaced_ = standin::utf8FromPath(replaced);
  if (replacedExists_) {
#if defined(_WIN32)
    std::wstring wide;
    const DWORD attributes = standin::systemNameFromUtf8(replaced_, wide) ? GetFileAttributesW(wide.c_str())
                                                                          : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES) replacedAttributes_ = attributes;
    const bool isReadOnly =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
    const bool isReadOnly = readOnlyFile(replaced_);
#endif
    if (isReadOnly && existing != Existing::Forced) {
      createError_ = final_ + ": the file is read-only (--force replaces it, and keeps it read-only)";
      return;
    }
    replacedReadOnly_ = isReadOnly;
    if (const std::string inUse = inUseMessage(replaced_); !inUse.empty()) {
      createError_ = final_ + ": " + inUse;
      return;
    }
  }
#if defined(__linux__)
  if (!replacedExists_ && makeAnonymous(replaced)) return;
#endif
  createNamed(replaced);
}

bool StagedFile::createNamed(const fs::path& replaced) {
  for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
    const std::string candidate = stagedName(replaced, attempt);
    bool exists = false;
    std::string error;
    standin::NativeFile file = NO_FILE;
    // Named for the interrupt handlers first, so that no moment has the file without its name there.
    cleanupSlot_ = registerForCleanup(candidate);
    if (createExclusively(candidate, file, exists, error)) {
      staged_ = candidate;
      file_ = file;
      return true;
    }
    unregisterFromCleanup(cleanupSlot_);
    cleanupSlot_ = -1;
    if (!exists) {
      createError_ = final_ + ": no file can be written beside it: " + error;
      return false;
    }
  }
  createError_ = final_ + ": no unused name for a file beside it";
  return false;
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
  if (!committed_ && !staged_.empty() && !anonymous_) {
#if defined(_WIN32)
    // Marked for deletion, it goes with its handle; by name where it could not be marked.
    closeFile(file_);
    file_ = NO_FILE;
#endif
    std::error_code ignored;
    fs::remove(standin::systemPathFromUtf8(staged_), ignored);
  }
  closeFile(file_);
  unregisterFromCleanup(cleanupSlot_);
}

bool StagedFile::created(std::string& error) const {
  if (!staged_.empty()) return true;
  error = createError_;
  return false;
}

bool StagedFile::copyFromFinal(std::string& error) {
  if (!created(error)) return false;
  std::FILE* in = standin::openUtf8File(replaced_, "rb");
  if (in == nullptr) {
    const std::string inUse = inUseMessage(replaced_);
    error = final_ + ": " + (inUse.empty() ? "can't be read" : inUse);
    return false;
  }
  const standin::OfferedOpenFile offer = offerToKernel();
  std::FILE* out = standin::openUtf8File(staged_, "wb");
  bool copied = out != nullptr;
  char buffer[1 << 16];
  while (copied) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, in);
    if (got > 0 && std::fwrite(buffer, 1, got, out) != got) copied = false;
    if (got < sizeof buffer) break;
  }
  copied = copied && std::ferror(in) == 0;
  std::fclose(in);
  if (out != nullptr && std::fclose(out) != 0) copied = false;
  if (!copied) {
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
  return commitNamed(error);
}

#if defined(_WIN32)

bool StagedFile::commitNamed(std::string& error) {
  const HANDLE file = handleOf(file_);
  const bool replacing = replacedExists_ && existing_ != Existing::Kept;
  if (replacing && !FlushFileBuffers(file)) {
    error = final_ +
            ": can't be written to disk: " + std::system_category().message(static_cast<int>(GetLastError()));
    return false;
  }
  std::wstring wideStaged;
  std::wstring wideReplaced;
  if (!standin::systemNameFromUtf8(staged_, wideStaged) ||
      !standin::systemNameFromUtf8(replaced_, wideReplaced)) {
    error = final_ + ": the name is not valid UTF-8";
    return false;
  }
  // The attributes a user set on the replaced file stay; read-only comes back after the move.
  constexpr DWORD KEPT = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD kept = replacing ? (replacedAttributes_ & KEPT) : 0;
  setAttributes(file, kept);
  markForDeletion(file, false);
  // A read-only file refuses to be replaced until its attribute is cleared.
  if (replacedReadOnly_)
    SetFileAttributesW(wideReplaced.c_str(), replacedAttributes_ & ~DWORD{FILE_ATTRIBUTE_READONLY});
  DWORD flags = existing_ == Existing::Kept ? 0 : MOVEFILE_REPLACE_EXISTING;
  if (replacing) flags |= MOVEFILE_WRITE_THROUGH;
  if (!MoveFileExW(wideStaged.c_str(), wideReplaced.c_str(), flags)) {
    const DWORD code = GetLastError();
    if (replacedReadOnly_) SetFileAttributesW(wideReplaced.c_str(), replacedAttributes_);
    setAttributes(file, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY);
    markForDeletion(file, true);
    finalTaken_ = existing_ == Existing::Kept && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS);
    if (finalTaken_) {
      error = final_ + " exists";
    } else if (isSharingFailure(code) || !inUseMessage(replaced_).empty()) {
      error = final_ + ": " + IN_USE;
    } else {
      error = final_ + ": " + std::system_category().message(static_cast<int>(code));
    }
    return false;
  }
  committed_ = true;
  if (replacedReadOnly_) setAttributes(file, kept | FILE_ATTRIBUTE_READONLY);
  closeFile(file_);
  file_ = NO_FILE;
  unregisterFromCleanup(cleanupSlot_);
  cleanupSlot_ = -1;
  return true;
}

#else

bool StagedFile::commitNamed(std::string& error) {
  const int file = static_cast<int>(file_);
  const bool replacing = replacedExists_ && existing_ != Existing::Kept;
  if (replacing) {
    if (fsync(file) != 0) {
      error = final_ + ": can't be written to disk: " + std::generic_category().message(errno);
      return false;
    }
    keepModeAndOwner(file, replaced_);
  }
  if (existing_ == Existing::Kept) {
    if (!moveUnlessTaken(staged_, replaced_, finalTaken_, error)) {
      error = final_ + (finalTaken_ ? " exists" : ": " + error);
      return false;
    }
  } else if (rename(staged_.c_str(), replaced_.c_str()) != 0) {
    error = final_ + ": " + std::generic_category().message(errno);
    return false;
  }
  committed_ = true;
  closeFile(file_);
  file_ = NO_FILE;
  unregisterFromCleanup(cleanupSlot_);
  cleanupSlot_ = -1;
  if (replacing) syncFolderOf(replaced_);
  return true;
}

#endif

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
    cleanupSlot_ = registerForCleanup(candidate);
    if (linkAnonymous(file_, candidate)) {
      staged_ = candidate;
      anonymous_ = false;
      replacedExists_ = true;
      return commitNamed(error);
    }
    unregisterFromCleanup(cleanupSlot_);
    cleanupSlot_ = -1;
    if (errno != EEXIST) {
      error = final_ + ": no file can be written beside it: " + std::generic_category().message(errno);
      return false;
    }
  }
  error = final_ + ": no unused name for a file beside it";
  return false;
}
#endif
