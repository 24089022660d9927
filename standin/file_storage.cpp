// The operating system's files behind the buffered file layer, read and
// written at explicit positions (pread and pwrite; on Windows ReadFile and
// WriteFile with an offset), so that no seek ever needs a system call.
#include "file_storage.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "../kernel/services.h"
#include "file_names.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace standin::detail {
namespace {

// One system call moves at most this much, so that a count always fits the API's types.
constexpr int64_t LARGEST_PIECE = int64_t{1} << 30;

// Reads piece by piece until `count` bytes, the end or an error (negative: -1
// when nothing was read at all). A file's read comes up short only at its end,
// so a short piece ends it without another call. `readPiece`(position, bytes, count).
template <typename ReadPiece>
int64_t readPieces(int64_t position, void* buffer, int64_t count, const ReadPiece& readPiece) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t piece = std::min(count - done, LARGEST_PIECE);
    const int64_t got = readPiece(position + done, bytes + done, piece);
    if (got < 0) return done > 0 ? done : -1;
    done += got;
    if (got < piece) break;
  }
  return done;
}

// Writes piece by piece; a piece that fails (negative, `error` set) or stores nothing ends it.
template <typename WritePiece>
int64_t writePieces(int64_t position, const void* buffer, int64_t count, std::string& error,
                    const WritePiece& writePiece) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t put =
        writePiece(position + done, bytes + done, std::min(count - done, LARGEST_PIECE), error);
    if (put < 0) break;
    if (put == 0) {
      error = "the write stored nothing";
      break;
    }
    done += put;
  }
  return done;
}

#if defined(_WIN32)

std::string windowsError(DWORD code) {
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return "no space left on the disk";
  return "write error (Windows error " + std::to_string(code) + ")";
}

OVERLAPPED offsetOf(int64_t position) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(static_cast<uint64_t>(position) & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position) >> 32);
  return where;
}

class SystemFile final : public FileStorage {
 public:
  // An offered file stays open when the storage goes: it is the host's to close.
  SystemFile(HANDLE file, bool offered) : file_(file), offered_(offered) {}
  ~SystemFile() override {
    if (!offered_) CloseHandle(file_);
  }
  SystemFile(const SystemFile&) = delete;
  SystemFile& operator=(const SystemFile&) = delete;

  int64_t readAt(int64_t position, void* buffer, int64_t count) override {
    return readPieces(position, buffer, count, [this](int64_t at, uint8_t* bytes, int64_t piece) -> int64_t {
      OVERLAPPED where = offsetOf(at);
      DWORD got = 0;
      // Past the end a synchronous handle fails with ERROR_HANDLE_EOF: the end, not an error.
      if (!ReadFile(file_, bytes, static_cast<DWORD>(piece), &got, &where)) return 0;
      return got;
    });
  }

  int64_t writeAt(int64_t position, const void* buffer, int64_t count, std::string& error) override {
    return writePieces(position, buffer, count, error,
                       [this](int64_t at, const uint8_t* bytes, int64_t piece, std::string& why) -> int64_t {
                         OVERLAPPED where = offsetOf(at);
                         DWORD put = 0;
                         if (WriteFile(file_, bytes, static_cast<DWORD>(piece), &put, &where)) return put;
                         why = windowsError(GetLastError());
                         return -1;
                       });
  }

  int64_t length() override {
    LARGE_INTEGER size;
    return GetFileSizeEx(file_, &size) ? size.QuadPart : -1;
  }

  bool truncateAt(int64_t position) override {
    if (length() == position) return true;
    LARGE_INTEGER distance;
    distance.QuadPart = position;
    return SetFilePointerEx(file_, distance, nullptr, FILE_BEGIN) && SetEndOfFile(file_);
  }

 private:
  HANDLE file_;
  bool offered_;
};

#else

class SystemFile final : public FileStorage {
 public:
  // An offered file stays open when the storage goes: it is the host's to close.
  SystemFile(int file, bool offered) : file_(file), offered_(offered) {}
  ~SystemFile() override {
    if (!offered_) ::close(file_);
  }
  SystemFile(const SystemFile&) = delete;
  SystemFile& operator=(const SystemFile&) = delete;

  int64_t readAt(int64_t position, void* buffer, int64_t count) override {
    return readPieces(position, buffer, count, [this](int64_t at, uint8_t* bytes, int64_t piece) -> int64_t {
      ssize_t got = -1;
      do {
        got = ::pread64(file_, bytes, static_cast<size_t>(piece), static_cast<off64_t>(at));
      } while (got < 0 && errno == EINTR);
      return got;
    });
  }

  int64_t writeAt(int64_t position, const void* buffer, int64_t count, std::string& error) override {
    return writePieces(position, buffer, count, error,
                       [this](int64_t at, const uint8_t* bytes, int64_t piece, std::string& why) -> int64_t {
                         ssize_t put = -1;
                         do {
                           put =
                               ::pwrite64(file_, bytes, static_cast<size_t>(piece), static_cast<off64_t>(at));
                         } while (put < 0 && errno == EINTR);
                         if (put < 0) why = std::generic_category().message(errno);
                         return put;
                       });
  }

  int64_t length() override {
    struct stat64 info;
    return ::fstat64(file_, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
  }

  bool truncateAt(int64_t position) override {
    // A file that already ends there is left alone: a truncation is a journalled change of its own.
    if (length() == position) return true;
    return ::ftruncate64(file_, static_cast<off64_t>(position)) == 0;
  }

 private:
  int file_;
  bool offered_;
};

#endif

}  // namespace

#if defined(_WIN32)

std::unique_ptr<FileStorage> openSystemFile(const char* name, int32_t flags, int32_t permission) {
  // A name that is not valid UTF-8 names no file.
  std::wstring wideName;
  if (!systemNameFromUtf8(name, wideName) || wideName.empty()) return nullptr;
  const int32_t access = flags & FILE_ACCESS_MASK;
  DWORD desired = GENERIC_READ;
  if (access == FILE_OPEN_READ_WRITE) desired = GENERIC_READ | GENERIC_WRITE;
  if (access == FILE_ACCESS_WRITE_ONLY) desired = GENERIC_WRITE;
  const DWORD disposition = (flags & FILE_OPEN_CREATE) ? OPEN_ALWAYS : OPEN_EXISTING;
  // Without the write permission a newly created file is read-only, as on DOS.
  const DWORD attributes =
      (permission & FILE_PERMISSION_WRITE) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // Shared as a POSIX file is: others may read, write, rename or delete it meanwhile.
  // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS, so it is refused as on POSIX.
  const HANDLE file =
      CreateFileW(wideName.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  disposition, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<SystemFile>(file, false);
}

#else

std::unique_ptr<FileStorage> openSystemFile(const char* name, int32_t flags, int32_t permission) {
  const int32_t access = flags & FILE_ACCESS_MASK;
  int mode = O_RDONLY;
  if (access == FILE_OPEN_READ_WRITE) mode = O_RDWR;
  if (access == FILE_ACCESS_WRITE_ONLY) mode = O_WRONLY;
  if (flags & FILE_OPEN_CREATE) mode |= O_CREAT;
  // The permission bits are the DOS ones: a file is always readable, and
  // writable only with the write bit (the umask still applies).
  mode_t created = S_IRUSR | S_IRGRP | S_IROTH;
  if (permission & FILE_PERMISSION_WRITE) created |= S_IWUSR | S_IWGRP | S_IWOTH;
  int file = -1;
  do {
    file = ::open(name, mode | O_CLOEXEC | O_LARGEFILE, created);
  } while (file < 0 && errno == EINTR);
  if (file < 0) return nullptr;
  // A directory opens on POSIX but is no file to read.
  struct stat64 info;
  if (::fstat64(file, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(file);
    return nullptr;
  }
  return std::make_unique<SystemFile>(file, false);
}

#endif

std::unique_ptr<FileStorage> hostFileStorage(NativeFile file) {
#if defined(_WIN32)
  return std::make_unique<SystemFile>(reinterpret_cast<HANDLE>(file), true);
#else
  return std::make_unique<SystemFile>(static_cast<int>(file), true);
#endif
}

}  // namespace standin::detail
