// A file's read-only mark: on Windows its attribute, elsewhere its write
// permissions (root, who runs the tests here, could write it all the same).
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "standin/file_names.h"

namespace testfiles {

#if defined(_WIN32)
inline void setReadOnly(const std::string& name, bool readOnly) {
  SetFileAttributesW(standin::pathFromUtf8(name).wstring().c_str(),
                     readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}
inline bool isReadOnly(const std::string& name) {
  const DWORD attributes = GetFileAttributesW(standin::pathFromUtf8(name).wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
#else
inline void setReadOnly(const std::string& name, bool readOnly) {
  chmod(name.c_str(), readOnly ? 0444 : 0644);
}
inline bool isReadOnly(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}
#endif

}  // namespace testfiles
