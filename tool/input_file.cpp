#include "input_file.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "standin/file_names.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// No open file (-1 is also INVALID_HANDLE_VALUE).
constexpr standin::NativeFile NO_FILE = -1;
// One system call reads at most this much, so that a count always fits the API's types.
constexpr size_t LARGEST_PIECE = size_t{1} << 30;

constexpr const char* NO_SUCH_FILE = "no such file";
constexpr const char* IS_A_DIRECTORY = "is a directory";
constexpr const char* CANNOT_BE_OPENED = "cannot be opened for reading";

#if defined(_WIN32)

HANDLE handleOf(standin::NativeFile file) { return reinterpret_cast<HANDLE>(file); }

// Why a name did not open, asked only once it failed: a directory does not
// open as a file at all (without backup semantics), so it is told apart here.
const char* whyNotOpened(const std::wstring& wide, DWORD code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME) {
    return NO_SUCH_FILE;
  }
  // Held open by a process that shares it with no reader (an editor, a viewer).
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return "in use by another process";
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return IS_A_DIRECTORY;
  }
  return CANNOT_BE_OPENED;
}

#endif

}  // namespace

InputFile::InputFile(std::string path, standin::NativeFile file, uint64_t size, std::string error)
    : path_(std::move(path)), file_(file), size_(size), error_(std::move(error)) {}

InputFile InputFile::open(const std::string& path) {
#if defined(_WIN32)
  // A name that is not valid UTF-8 names no file; a long one is given in the extended-length form.
  std::wstring wide;
  if (!standin::systemNameFromUtf8(path, wide) || wide.empty())
    return InputFile(path, NO_FILE, 0, NO_SUCH_FILE);
  // Shared as the kernel's own files are: others may read, write, rename or delete it meanwhile.
  const HANDLE opened =
      CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return InputFile(path, NO_FILE, 0, whyNotOpened(wide, GetLastError()));
  LARGE_INTEGER size;
  if (!GetFileSizeEx(opened, &size) || size.QuadPart < 0) {
    CloseHandle(opened);
    return InputFile(path, NO_FILE, 0, CANNOT_BE_OPENED);
  }
  return InputFile(path, reinterpret_cast<standin::NativeFile>(opened), static_cast<uint64_t>(size.QuadPart),
                   "");
#else
  if (path.find('\0') != std::string::npos) return InputFile(path, NO_FILE, 0, NO_SUCH_FILE);
  int opened = -1;
  do {
    opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_LARGEFILE);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return InputFile(path, NO_FILE, 0, missing ? NO_SUCH_FILE : CANNOT_BE_OPENED);
  }
  // The one look at the file's status: its kind and its size.
  struct stat64 status;
  const bool looked = ::fstat64(opened, &status) == 0;
  // Opening a directory for reading succeeds on POSIX; it is still no file to read.
  if (!looked || S_ISDIR(status.st_mode) || status.st_size < 0) {
    ::close(opened);
    return InputFile(path, NO_FILE, 0, looked && S_ISDIR(status.st_mode) ? IS_A_DIRECTORY : CANNOT_BE_OPENED);
  }
  return InputFile(path, opened, static_cast<uint64_t>(status.st_size), "");
#endif
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), file_(other.file_), size_(other.size_), error_(std::move(other.error_)) {
  other.file_ = NO_FILE;
}

InputFile::~InputFile() {
  if (!isOpen()) return;
#if defined(_WIN32)
  CloseHandle(handleOf(file_));
#else
  ::close(static_cast<int>(file_));
#endif
}

bool InputFile::isOpen() const { return file_ != NO_FILE; }

size_t InputFile::readAt(uint64_t offset, void* into, size_t count) const {
  if (!isOpen()) return 0;
  auto* bytes = static_cast<uint8_t*>(into);
  size_t done = 0;
  while (done < count) {
    const size_t piece = std::min(count - done, LARGEST_PIECE);
    const uint64_t at = offset + done;
#if defined(_WIN32)
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    // Past the end a synchronous handle fails with ERROR_HANDLE_EOF: the end, not an error.
    if (!ReadFile(handleOf(file_), bytes + done, static_cast<DWORD>(piece), &got, &where)) break;
#else
    if (at > static_cast<uint64_t>(std::numeric_limits<off64_t>::max())) break;
    ssize_t got = -1;
    do {
      got = ::pread64(static_cast<int>(file_), bytes + done, piece, static_cast<off64_t>(at));
    } while (got < 0 && errno == EINTR);
    if (got < 0) break;
#endif
    done += static_cast<size_t>(got);
    // A file's read comes up short only at its end.
    if (static_cast<size_t>(got) < piece) break;
  }
  return done;
}

bool InputFile::readExactly(uint64_t offset, void* into, size_t count) const {
  return readAt(offset, into, count) == count;
}

std::FILE* InputFile::stream() const {
  if (!isOpen()) return nullptr;
    // A second descriptor of the same open file, at its first byte, which the stream owns and closes.
#if defined(_WIN32)
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handleOf(file_), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  // The copy shares the file's position, which reads at explicit positions move on Windows.
  LARGE_INTEGER start{};
  const int descriptor = SetFilePointerEx(copy, start, nullptr, FILE_BEGIN)
                             ? _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_RDONLY | _O_BINARY)
                             : -1;
  if (descriptor < 0) {
    CloseHandle(copy);
    return nullptr;
  }
  std::FILE* stream = _fdopen(descriptor, "rb");
  if (stream == nullptr) _close(descriptor);
#else
  const int descriptor = ::fcntl(static_cast<int>(file_), F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return nullptr;
  if (::lseek64(descriptor, 0, SEEK_SET) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  std::FILE* stream = ::fdopen(descriptor, "rb");
  if (stream == nullptr) ::close(descriptor);
#endif
  return stream;
}
