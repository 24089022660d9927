#include "file_names.h"

#include <limits>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace standin {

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
  if (name.find('\0') != std::string::npos) return nullptr;
  return std::fopen(name.c_str(), mode);
}

#endif

}  // namespace standin
