#include "file_names.h"

#include <limits>

#include "file_storage.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace standin {
namespace {

// A stream over a second descriptor (handle) of the file this thread offers
// under `name`, from its start, emptied first for a "w" mode; the offered file
// stays open when the stream closes. Null when no file is offered under the name.
std::FILE* openOfferedStream(const std::string& name, const char* mode, bool& offered) {
  NativeFile file = 0;
  const bool emptied = mode[0] == 'w';
  const bool writing =
      emptied || mode[0] == 'a' || std::string_view(mode).find('+') != std::string_view::npos;
  offered = detail::offeredNativeFile(name.c_str(), writing, file);
  if (!offered) return nullptr;
#if defined(_WIN32)
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(file), GetCurrentProcess(), &copy, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(copy);
    return nullptr;
  }
  if (_lseeki64(descriptor, 0, SEEK_SET) != 0 || (emptied && _chsize_s(descriptor, 0) != 0)) {
    _close(descriptor);
    return nullptr;
  }
  std::FILE* stream = _fdopen(descriptor, mode);
  if (stream == nullptr) _close(descriptor);
#else
  const int descriptor = ::dup(static_cast<int>(file));
  if (descriptor < 0) return nullptr;
  if (::lseek(descriptor, 0, SEEK_SET) != 0 || (emptied && ::ftruncate(descriptor, 0) != 0)) {
    ::close(descriptor);
    return nullptr;
  }
  std::FILE* stream = ::fdopen(descriptor, mode);
  if (stream == nullptr) ::close(descriptor);
#endif
  return stream;
}

}  // namespace

#if defined(_WIN32)

bool wideFromUtf8(std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  const int length = static_cast<int>(text.size());
  // MB_ERR_INVALID_CHARS: a stray byte or an encoded surrogate fails instead of becoming U+FFFD.
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) return false;
  wide.resize(static_cast<size_t>(needed));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed) ==
         needed;
}

bool utf8FromWide(std::wstring_view wide, std::string& text) {
  text.clear();
  if (wide.empty()) return true;
  if (wide.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  const int length = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  text.resize(static_cast<size_t>(needed));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, text.data(), needed, nullptr,
                             nullptr) == needed;
}

namespace {

// Directories are limited to MAX_PATH less room for an 8.3 file name.
constexpr size_t CLASSIC_PATH_LIMIT = MAX_PATH - 12;

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::wstring extendedLengthForm(std::wstring_view fullPath) {
  // Already extended or a device name: the system takes it as it stands.
  if (fullPath.size() < CLASSIC_PATH_LIMIT || startsWith(fullPath, L"\\\\?\\") ||
      startsWith(fullPath, L"\\\\.\\")) {
    return std::wstring(fullPath);
  }
  const bool drive = fullPath.size() >= 3 && fullPath[1] == L':' && fullPath[2] == L'\\';
  if (drive) return L"\\\\?\\" + std::wstring(fullPath);
  if (startsWith(fullPath, L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(fullPath.substr(2));
  return std::wstring(fullPath);
}

bool systemNameFromUtf8(std::string_view name, std::wstring& wide) {
  if (!wideFromUtf8(name, wide)) return false;
  if (wide.empty() || wide.find(L'\0') != std::wstring::npos) return true;
  // The extended form is taken literally, so it needs the full path with
  // separators, "." and ".." resolved as the classic API resolves them.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return true;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return true;
  full.resize(length);
  if (full.size() < CLASSIC_PATH_LIMIT) return true;
  wide = extendedLengthForm(full);
  return true;
}

std::filesystem::path systemPathFromUtf8(std::string_view name) {
  std::wstring wide;
  if (!systemNameFromUtf8(name, wide)) return pathFromUtf8(name);
  return std::filesystem::path(wide);
}

std::FILE* openUtf8File(const std::string& name, const char* mode) {
  bool offered = false;
  std::FILE* stream = openOfferedStream(name, mode, offered);
  if (offered) return stream;
  std::wstring wideName;
  std::wstring wideMode;
  if (name.find('\0') != std::string::npos || !systemNameFromUtf8(name, wideName) || wideName.empty() ||
      !wideFromUtf8(mode, wideMode)) {
    return nullptr;
  }
  return _wfopen(wideName.c_str(), wideMode.c_str());
}

#else

std::filesystem::path systemPathFromUtf8(std::string_view name) { return pathFromUtf8(name); }

std::FILE* openUtf8File(const std::string& name, const char* mode) {
  bool offered = false;
  std::FILE* stream = openOfferedStream(name, mode, offered);
  if (offered) return stream;
  if (name.find('\0') != std::string::npos) return nullptr;
  return std::fopen(name.c_str(), mode);
}

#endif

}  // namespace standin
