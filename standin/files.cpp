// Files for the filter through small positive handles. Bytes pass untranslated;
// a write of 0 bytes ends the file at the current position. Names are UTF-8;
// on Windows they are opened through the wide-character API.
#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include "call_hooks.h"
#include "file_names.h"
#include "kernel_internal.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace standin::detail {
namespace {

#if defined(_WIN32)
using NativeFile = HANDLE;
const NativeFile NO_FILE = INVALID_HANDLE_VALUE;
#else
using NativeFile = int;
constexpr NativeFile NO_FILE = -1;
#endif

constexpr size_t MAX_OPEN_FILES = 4096;
constexpr int32_t KNOWN_OPEN_FLAGS = 0x3 | FILE_OPEN_CREATE;
constexpr int32_t ACCESS_MASK = 0x3;
constexpr int32_t ACCESS_WRITE_ONLY = 1;

std::vector<NativeFile>& handleTable() {
  static std::vector<NativeFile> table;
  return table;
}

NativeFile nativeOf(int32_t handle) {
  std::vector<NativeFile>& table = handleTable();
  if (handle < 1 || static_cast<size_t>(handle) > table.size()) return NO_FILE;
  return table[static_cast<size_t>(handle) - 1];
}

int32_t addHandle(NativeFile file) {
  std::vector<NativeFile>& table = handleTable();
  size_t slot = 0;
  while (slot < table.size() && table[slot] != NO_FILE) ++slot;
  if (slot == table.size()) {
    if (table.size() >= MAX_OPEN_FILES) return FILE_INVALID_HANDLE;
    table.push_back(file);
  } else {
    table[slot] = file;
  }
  countHandle(1);
  return static_cast<int32_t>(slot + 1);
}

#if defined(_WIN32)

NativeFile openNative(const char* name, int32_t flags, int32_t permission) {
  // A name that is not valid UTF-8 names no file.
  std::wstring wideName;
  if (!wideFromUtf8(name, wideName) || wideName.empty()) return NO_FILE;
  const int32_t access = flags & ACCESS_MASK;
  DWORD desired = GENERIC_READ;
  if (access == FILE_OPEN_READ_WRITE) desired = GENERIC_READ | GENERIC_WRITE;
  if (access == ACCESS_WRITE_ONLY) desired = GENERIC_WRITE;
  const DWORD disposition = (flags & FILE_OPEN_CREATE) ? OPEN_ALWAYS : OPEN_EXISTING;
  // Without the write permission a newly created file is read-only, as on DOS.
  const DWORD attributes =
      (permission & FILE_PERMISSION_WRITE) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // Shared as a POSIX file is: others may read, write, rename or delete it meanwhile.
  // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS, so it is refused as on POSIX.
  return CreateFileW(wideName.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, disposition, attributes, nullptr);
}

void closeNative(NativeFile file) { CloseHandle(file); }

int32_t readNative(NativeFile file, void* buffer, int32_t count) {
  DWORD got = 0;
  if (!ReadFile(file, buffer, static_cast<DWORD>(count), &got, nullptr)) return 0;
  return static_cast<int32_t>(got);
}

int32_t writeNative(NativeFile file, const void* buffer, int32_t count) {
  DWORD put = 0;
  if (!WriteFile(file, buffer, static_cast<DWORD>(count), &put, nullptr)) return 0;
  return static_cast<int32_t>(put);
}

int64_t seekNative(NativeFile file, int64_t offset, int32_t origin) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  const DWORD method = origin == SEEK_FROM_START     ? FILE_BEGIN
                       : origin == SEEK_FROM_CURRENT ? FILE_CURRENT
                                                     : FILE_END;
  if (!SetFilePointerEx(file, distance, &position, method)) return -1;
  return position.QuadPart;
}

bool truncateNative(NativeFile file) { return SetEndOfFile(file) != 0; }

#else

NativeFile openNative(const char* name, int32_t flags, int32_t permission) {
  const int32_t access = flags & ACCESS_MASK;
  int mode = O_RDONLY;
  if (access == FILE_OPEN_READ_WRITE) mode = O_RDWR;
  if (access == ACCESS_WRITE_ONLY) mode = O_WRONLY;
  if (flags & FILE_OPEN_CREATE) mode |= O_CREAT;
  // The permission bits are the DOS ones: a file is always readable, and
  // writable only with the write bit (the umask still applies).
  mode_t created = S_IRUSR | S_IRGRP | S_IROTH;
  if (permission & FILE_PERMISSION_WRITE) created |= S_IWUSR | S_IWGRP | S_IWOTH;
  int file = -1;
  do {
    file = ::open(name, mode | O_CLOEXEC, created);
  } while (file < 0 && errno == EINTR);
  return file;
}

void closeNative(NativeFile file) { ::close(file); }

int32_t readNative(NativeFile file, void* buffer, int32_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(file, bytes + done, static_cast<size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

int32_t writeNative(NativeFile file, const void* buffer, int32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(file, bytes + done, static_cast<size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<int32_t>(put);
  }
  return done;
}

int64_t seekNative(NativeFile file, int64_t offset, int32_t origin) {
  const int whence = origin == SEEK_FROM_START ? SEEK_SET : origin == SEEK_FROM_CURRENT ? SEEK_CUR : SEEK_END;
  const off64_t position = ::lseek64(file, static_cast<off64_t>(offset), whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

bool truncateNative(NativeFile file) {
  const off64_t position = ::lseek64(file, 0, SEEK_CUR);
  return position >= 0 && ::ftruncate64(file, position) == 0;
}

#endif

}  // namespace

int32_t openFile(const char* name, int32_t flags, int32_t permission) {
  if (name == nullptr || (flags & ~KNOWN_OPEN_FLAGS) != 0 || (flags & ACCESS_MASK) == ACCESS_MASK) {
    return FILE_INVALID_HANDLE;
  }
  const NativeFile file = openNative(name, flags, permission);
  if (file == NO_FILE) return FILE_INVALID_HANDLE;
#if !defined(_WIN32)
  // A directory opens on POSIX but is no file to read.
  struct stat info;
  if (::fstat(file, &info) != 0 || S_ISDIR(info.st_mode)) {
    closeNative(file);
    return FILE_INVALID_HANDLE;
  }
#endif
  const int32_t handle = addHandle(file);
  if (handle == FILE_INVALID_HANDLE) closeNative(file);
  return handle;
}

bool closeFile(int32_t handle) {
  const NativeFile file = nativeOf(handle);
  if (file == NO_FILE) return false;
  closeNative(file);
  handleTable()[static_cast<size_t>(handle) - 1] = NO_FILE;
  countHandle(-1);
  return true;
}

int32_t readFile(int32_t handle, void* buffer, int32_t count) {
  const NativeFile file = nativeOf(handle);
  if (file == NO_FILE || buffer == nullptr || count <= 0) return 0;
  return readNative(file, buffer, count);
}

int32_t writeFile(int32_t handle, const void* buffer, int32_t count) {
  const NativeFile file = nativeOf(handle);
  if (file == NO_FILE || count < 0) return -1;
  if (count == 0) return truncateNative(file) ? 0 : -1;
  if (buffer == nullptr) return -1;
  return writeNative(file, buffer, count);
}

int32_t seekFile(int32_t handle, int32_t offset, int32_t origin) {
  const NativeFile file = nativeOf(handle);
  if (file == NO_FILE || origin < SEEK_FROM_START || origin > SEEK_FROM_END) return -1;
  if (origin == SEEK_FROM_START && offset < 0) return -1;
  const int64_t before = seekNative(file, 0, SEEK_FROM_CURRENT);
  const int64_t position = seekNative(file, offset, origin);
  if (position < 0 || position > std::numeric_limits<int32_t>::max()) {
    // A position past what the result can tell is refused, and the file stays where it was.
    if (before >= 0) seekNative(file, before, SEEK_FROM_START);
    return -1;
  }
  return static_cast<int32_t>(position);
}

}  // namespace standin::detail

using namespace standin;
using namespace standin::detail;

extern "C" {

DIBKRN_API int32_t DIB_CALL krnFileOpen(const char* name, int32_t flags, int32_t permission) {
  const CallDecision decision = beginCall(Service::FileOpen, {word(name), word(flags), word(permission)});
  if (decision.fault) {
    return endCall(decision, decision.value != 0 ? decision.value : FILE_INVALID_HANDLE);
  }
  return endCall(decision, openFile(name, flags, permission));
}

// A release always releases; a fault only changes the result.
DIBKRN_API int32_t DIB_CALL krnFileClose(int32_t handle) {
  const CallDecision decision = beginCall(Service::FileClose, {word(handle)});
  const bool closed = closeFile(handle);
  if (decision.fault) return endCall(decision, decision.value != 0 ? decision.value : -1);
  return endCall(decision, closed ? 1 : -1);
}

DIBKRN_API int32_t DIB_CALL krnFileRead(int32_t handle, void* buffer, int32_t count) {
  const CallDecision decision = beginCall(Service::FileRead, {word(handle), word(buffer), word(count)});
  if (decision.fault && decision.kind == FaultKind::Short) {
    return endCall(decision, readFile(handle, buffer, shortenedCount(decision, count)));
  }
  if (decision.fault) return endCall(decision, decision.value);
  return endCall(decision, readFile(handle, buffer, count));
}

DIBKRN_API int32_t DIB_CALL krnFileSeek(int32_t handle, int32_t offset, int32_t origin) {
  const CallDecision decision = beginCall(Service::FileSeek, {word(handle), word(offset), word(origin)});
  if (decision.fault) return endCall(decision, decision.value != 0 ? decision.value : -1);
  return endCall(decision, seekFile(handle, offset, origin));
}

DIBKRN_API int32_t DIB_CALL krnFileWrite(int32_t handle, const void* buffer, int32_t count) {
  const CallDecision decision = beginCall(Service::FileWrite, {word(handle), word(buffer), word(count)});
  if (decision.fault && decision.kind == FaultKind::Short && count > 0) {
    const int32_t allowed = shortenedCount(decision, count);
    return endCall(decision, allowed == 0 ? 0 : writeFile(handle, buffer, allowed));
  }
  if (decision.fault) {
    // A failed end-of-file write must not look like the 0 of success.
    const int32_t natural = count == 0 ? -1 : 0;
    return endCall(decision, decision.value != 0 ? decision.value : natural);
  }
  return endCall(decision, writeFile(handle, buffer, count));
}

}  // extern "C"
