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
  offered = detail::offeredNativeFile(name.c_str(), file);
  if (!offered) return nullptr;
  const bool emptied = mode[0] == 'w';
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

std::FILE* openUtf8File(const std::string& name, const char* mode) {
  bool offered = false;
  std::FILE* stream = openOfferedStream(name, mode, offered);
  if (offered) return stream;
  std::wstring wideName;
  std::wstring wideMode;
  if (name.find('\0') != std::string::npos || !wideFromUtf8(name, wideName) || wideName.empty() ||
      !wideFromUtf8(mode, wideMode)) {
    return nullptr;
  }
  return _wfopen(wideName.c_str(), wideMode.c_str());
}

#else

std::FILE* openUtf8File(const std::string& name, const char* mode) {
  bool offered = false;
  std::FILE* stream = openOfferedStream(name, mode, offered);
  if (offered) return stream;
  if (name.find('\0') != std::string::npos) return nullptr;
  return std::fopen(name.c_str(), mode);
}

#endif

}  // namespace standin
