#include "batch_inputs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "arguments.h"
#include "standin/file_names.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <dirent.h>

#include <cerrno>
#endif

namespace fs = std::filesystem;

namespace {

// The files of a folder a batch takes: those named as pictures the tool reads.
constexpr const char* PICTURE_EXTENSIONS[] = {".bmp", ".dib", ".rle", ".bga", ".ico", ".cur", ".png"};

bool isPictureExtension(std::string extension) {
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::any_of(std::begin(PICTURE_EXTENSIONS), std::end(PICTURE_EXTENSIONS),
                     [&](const char* known) { return extension == known; });
}

bool isPictureName(const fs::path& path) {
  return isPictureExtension(standin::utf8FromPath(path.extension()));
}

// Longer than any path either target opens (Windows: 32,767 UTF-16 units, up
// to 3 bytes each in UTF-8): a list with such a "name" is no list of names.
constexpr size_t LONGEST_NAME = 3 * 32767;

// 64-bit FNV-1a: a fixed function of the bytes alone.
constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;
constexpr uint64_t FNV_PRIME = 0x100000001b3ULL;

bool readStandardInput(std::string& text) {
#if defined(_WIN32)
  // In text mode the C library would turn "\r\n" into "\n" and stop at a Ctrl-Z byte.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  char piece[64 * 1024];
  size_t got = 0;
  while ((got = std::fread(piece, 1, sizeof piece, stdin)) > 0) text.append(piece, got);
  return std::ferror(stdin) == 0;
}

bool readWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(standin::systemPathFromUtf8(path), std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

#if !defined(_WIN32)
// The picture files of one folder, read with readdir: a folder of thousands of
// files is listed in a fraction of the time that building a path object for
// each entry takes, and a batch's workers wait for its listing.
std::vector<FolderPicture> picturesListed(const fs::path& folder, std::error_code& failed) {
  const std::string& folderName = folder.native();
  DIR* const listing = opendir(folderName.c_str());
  if (listing == nullptr) {
    failed.assign(errno, std::generic_category());
    return {};
  }
  // Joined as the path's operator/ joins them: a separator unless the folder's name ends in one.
  const std::string prefix = folderName.empty() || folderName.back() == '/' ? folderName : folderName + "/";
  std::vector<FolderPicture> pictures;
  for (;;) {
    errno = 0;
    const dirent* const entry = readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) failed.assign(errno, std::generic_category());
      break;
    }
    const std::string name = entry->d_name;
    // The extension as a path gives it: from the name's last '.', unless that is its first character.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || !isPictureExtension(name.substr(dot))) continue;
    std::string path = prefix + name;
    // A link, or an entry of a file system that does not give its type, is looked at (following links).
    std::error_code looked;
    const bool regular =
        entry->d_type == DT_REG || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                    fs::is_regular_file(fs::status(path, looked)));
    if (!regular) continue;
    pictures.push_back({std::move(path), name});
  }
  closedir(listing);
  if (failed) return {};
  std::sort(pictures.begin(), pictures.end(),
            [](const FolderPicture& a, const FolderPicture& b) { return a.relative < b.relative; });
  return pictures;
}
#endif

}  // namespace

std::vector<FolderPicture> picturesInFolder(const fs::path& folder, bool recursive, std::error_code& failed) {
  failed.clear();
#if !defined(_WIN32)
  if (!recursive) return picturesListed(folder, failed);
#endif
  std::vector<fs::path> found;
  // An entry whose type can't be found (a dangling link) is no picture file; the folder is still listed.
  std::error_code looked;
  if (recursive) {
    for (fs::recursive_directory_iterator it(folder, failed), end; !failed && it != end;
         it.increment(failed)) {
      if (it->is_regular_file(looked) && isPictureName(it->path())) found.push_back(it->path());
    }
  } else {
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
      if (it->is_regular_file(looked) && isPictureName(it->path())) found.push_back(it->path());
    }
  }
  if (failed) return {};
  if (recursive) {
    std::sort(found.begin(), found.end());
  } else {
    // The names of one folder differ only in their last component: their strings sort as the paths do.
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  }
  std::vector<FolderPicture> pictures;
  pictures.reserve(found.size());
  for (const fs::path& file : found) {
    const fs::path relative = recursive ? file.lexically_relative(folder) : file.filename();
    pictures.push_back({standin::utf8FromPath(file), standin::utf8FromPath(relative)});
  }
  return pictures;
}

bool readFileList(const std::string& source, bool nulSeparated, std::vector<std::string>& names,
                  std::string& error) {
  std::string text;
  const bool fromStandardInput = source == STANDARD_INPUT;
  if (!(fromStandardInput ? readStandardInput(text) : readWholeFile(source, text))) {
    error = (fromStandardInput ? std::string("standard input") : source) + ": cannot be read";
    return false;
  }
  const char separator = nulSeparated ? '\0' : '\n';
  size_t start = 0;
  size_t entry = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    ++entry;
    size_t length = end - start;
    if (!nulSeparated && length > 0 && text[end - 1] == '\r') --length;
    if (length > LONGEST_NAME) {
      error = (fromStandardInput ? std::string("standard input") : source) + ": " +
              (nulSeparated ? "name " : "line ") + std::to_string(entry) + " is longer than any path (" +
              std::to_string(length) + " bytes)";
      return false;
    }
    if (length > 0) names.emplace_back(text, start, length);
    start = end + 1;
  }
  return true;
}

std::optional<fs::path> listedPlace(const std::string& listed) {
  const fs::path relative = standin::pathFromUtf8(listed).relative_path().lexically_normal();
  if (relative.empty() || !relative.has_filename() || relative == ".") return std::nullopt;
  for (const fs::path& part : relative) {
    if (part == "..") return std::nullopt;
  }
  return relative;
}

bool parseShard(const std::string& text, Shard& shard) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  const std::string index = text.substr(0, slash);
  const std::string count = text.substr(slash + 1);
  const auto digitsOnly = [](const std::string& part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
  };
  Shard parsed;
  if (!digitsOnly(index) || !digitsOnly(count) || !parseUint32(index, parsed.index) ||
      !parseUint32(count, parsed.count) || parsed.index < 1 || parsed.index > parsed.count) {
    return false;
  }
  shard = parsed;
  return true;
}

bool inShard(const std::string& path, const Shard& shard) {
  uint64_t hash = FNV_OFFSET;
  for (const char c : path) {
#if defined(_WIN32)
    const char byte = c == '\\' ? '/' : c;
#else
    const char byte = c;
#endif
    hash = (hash ^ static_cast<uint8_t>(byte)) * FNV_PRIME;
  }
  return hash % shard.count == shard.index - 1;
}
