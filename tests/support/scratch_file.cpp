// Folder listing and removal for the tests' scratch folders.
#include "support/scratch_file.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
#if defined(_WIN32)
// `path` in full, in the extended-length form.
std::wstring extendedPath(const std::filesystem::path& path) {
  // The sizing call counts the terminating null and the second call does not, so for C:\a the
  // string goes from 5 characters to 4.
  std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  full.resize(GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
  // removeTree recurses with paths already in this form, which must not get a second prefix.
  if (full.empty() || full.compare(0, 4, L"\\\\?\\") == 0) return full;
  return L"\\\\?\\" + full;
}
#endif
}  // namespace

std::vector<std::filesystem::path> folderEntries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
#if defined(_WIN32)
  WIN32_FIND_DATAW entry;
  const HANDLE listing = FindFirstFileW((extendedPath(folder) + L"\\*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") entries.push_back(folder / name);
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
#else
  // Throws when the folder can't be opened, where the Windows branch returns an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.push_back(entry.path());
#endif
  return entries;
}

void removeTree(const std::filesystem::path& path) {
#if defined(_WIN32)
  const std::wstring extended = extendedPath(path);
  // With an empty path the pattern below would be \*, the root of the current drive.
  if (extended.empty()) return;
  WIN32_FIND_DATAW entry;
  const HANDLE listing = FindFirstFileW((extended + L"\\*").c_str(), &entry);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring inner = extended + L"\\" + name;
      // A junction or directory link is not entered, since that would empty the folder it points
      // to.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        removeTree(inner);
      } else {
        // DeleteFileW refuses read-only files, and directory links too, which RemoveDirectoryW
        // then removes without touching their target.
        SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(inner.c_str())) RemoveDirectoryW(inner.c_str());
      }
    } while (FindNextFileW(listing, &entry));
    // An open search handle would keep the folder from being removed.
    FindClose(listing);
  }
  RemoveDirectoryW(extended.c_str());
#else
  // The error_code overload doesn't throw on filesystem errors, which matters because ScratchDir's
  // destructor calls this.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
#endif
}
