/*
 * Turns the raw command line into arguments in two separate steps. splitCommandLine walks the line
 * once, skips the program's name and records for each argument whether quotes opened or closed in
 * it. expandArgument then relies on that flag, since the quotes themselves are gone from the text
 * by then, and lists the folder to replace a pattern with names. Whatever can't be expanded comes
 * back as typed, so its result is never empty.
 */
#include "windows_command_line.h"

#include <windows.h>

#include <algorithm>

#include "standin/file_names.h"

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The character, with case ignored as the file system ignores it.
bool sameIgnoringCase(wchar_t a, wchar_t b) { return CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL; }

// `name` against `pattern` (* any run, ? any one character), case ignored.
bool matches(std::wstring_view pattern, std::wstring_view name) {
  // Only the latest * is remembered. On a mismatch it takes one more character and matching
  // resumes after it: *ab against aab fails at the second a, restarts there and succeeds.
  size_t p = 0;
  size_t n = 0;
  size_t starAt = std::wstring_view::npos;
  size_t resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && (pattern[p] == L'?' || sameIgnoringCase(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::wstring_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

bool lessIgnoringCase(const std::wstring& a, const std::wstring& b) {
  const int order = CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                         static_cast<int>(b.size()), TRUE);
  // Names that differ only in case are ordered by their code units, so the result doesn't depend
  // on the order the folder lists them in.
  return order == CSTR_LESS_THAN || (order == CSTR_EQUAL && a < b);
}

}  // namespace

std::vector<CommandLineArgument> splitCommandLine(std::wstring_view line) {
  size_t at = 0;
  // The program's name: up to a blank, or in quotes, with no escapes.
  bool inQuotes = false;
  while (at < line.size() && (inQuotes || !isBlank(line[at]))) {
    if (line[at] == L'"') inQuotes = !inQuotes;
    ++at;
  }
  std::vector<CommandLineArgument> arguments;
  while (true) {
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at >= line.size()) break;
    CommandLineArgument argument;
    inQuotes = false;
    size_t backslashes = 0;
    for (; at < line.size(); ++at) {
      const wchar_t c = line[at];
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      if (c == L'"') {
        // Three backslashes before a quote append one here, and the odd one left over makes the
        // quote literal.
        argument.text.append(backslashes / 2, L'\\');
        const bool escaped = backslashes % 2 == 1;
        backslashes = 0;
        if (escaped) {
          argument.text += L'"';
        } else if (inQuotes && at + 1 < line.size() && line[at + 1] == L'"') {
          argument.text += L'"';
          ++at;
        } else {
          inQuotes = !inQuotes;
          // Set for an empty pair of quotes too, and one quoted part keeps the whole argument from
          // expanding.
          argument.quoted = true;
        }
        continue;
      }
      argument.text.append(backslashes, L'\\');
      backslashes = 0;
      if (!inQuotes && isBlank(c)) break;
      argument.text += c;
    }
    // Backslashes that end the line are still held here; after a break the count is already 0.
    argument.text.append(backslashes, L'\\');
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::vector<std::wstring> expandArgument(const CommandLineArgument& argument) {
  const std::wstring& text = argument.text;
  // The colon counts as a separator, so C:*.txt splits into C: and *.txt.
  const size_t nameAt = text.find_last_of(L"\\/:") == std::wstring::npos ? 0 : text.find_last_of(L"\\/:") + 1;
  const std::wstring folder = text.substr(0, nameAt);
  const std::wstring pattern = text.substr(nameAt);
  // Wildcards expand in the last component only, as the C runtime's own expansion does.
  if (argument.quoted || pattern.find_first_of(L"*?") == std::wstring::npos ||
      folder.find_first_of(L"*?") != std::wstring::npos) {
    return {text};
  }
  std::string folderUtf8;
  std::wstring searched;
  // The whole folder is listed and matches() chooses, because the system's own wildcard search
  // also tests short 8.3 names, by which *.htm can find page.html.
  if (!standin::utf8FromWide(folder + L"*", folderUtf8) ||
      !standin::systemNameFromUtf8(folderUtf8, searched)) {
    return {text};
  }
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      FindFirstFileExW(searched.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L".." && matches(pattern, name)) names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // A search that could not start ends here too.
  if (names.empty()) return {text};
  std::sort(names.begin(), names.end(), lessIgnoringCase);
  for (std::wstring& name : names) name.insert(0, folder);
  return names;
}
