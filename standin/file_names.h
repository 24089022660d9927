// File names are UTF-8 on every target. On Windows they are converted to
// UTF-16 for the wide-character API; elsewhere they pass as they are. The
// kernel's own files, the PNG files and the tool's paths all go through here.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "../kernel/services.h"

namespace standin {

// A path from a UTF-8 name, and the UTF-8 name of a path.
inline std::filesystem::path pathFromUtf8(std::string_view name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}
inline std::string utf8FromPath(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

// The path the file system calls are given for a UTF-8 name: on Windows, a name
// whose full path is too long for the classic limit (MAX_PATH) is given in the
// extended-length form (\\?\C:\..., \\?\UNC\server\share\...), which opens
// it whether or not the system allows long paths; every other name as it is.
DIBKRN_API std::filesystem::path systemPathFromUtf8(std::string_view name);

// std::fopen with a UTF-8 name; null when the name is not valid UTF-8 or the file won't open.
// A name this thread offers (offered_files.h) opens the offered file itself.
DIBKRN_API std::FILE* openUtf8File(const std::string& name, const char* mode);

#if defined(_WIN32)
// Strict conversions: false (or an empty result) for text that is not valid UTF-8 or UTF-16.
DIBKRN_API bool wideFromUtf8(std::string_view text, std::wstring& wide);
DIBKRN_API bool utf8FromWide(std::wstring_view wide, std::string& text);

// The UTF-16 name for CreateFileW and its kin, as systemPathFromUtf8 gives it;
// false for a name that is not valid UTF-8.
DIBKRN_API bool systemNameFromUtf8(std::string_view name, std::wstring& wide);
// `fullPath` (drive or UNC form, as GetFullPathNameW gives it) in the
// extended-length form when it is too long for the classic API, else as it is.
DIBKRN_API std::wstring extendedLengthForm(std::wstring_view fullPath);
#endif

}  // namespace standin
