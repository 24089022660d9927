// The inputs of a batch beyond its command line: a list of files read from a
// file or standard input (--files-from, one name a line or NUL-separated), and
// the share of them that one of several runs converts (--shard K/N), so that
// runs on many machines, each given the same inputs, convert every file once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// A picture file found in a folder: its path (the folder's path joined with
// the file's) and its path under the folder, both in UTF-8.
struct FolderPicture {
  std::string path;
  std::string relative;
};

// The picture files of `folder` (named .bmp .dib .rle .bga .ico .cur or .png),
// with `recursive` those of its sub-folders too, in name order; none, with
// `failed` set, when the folder can't be listed.
std::vector<FolderPicture> picturesInFolder(const std::filesystem::path& folder, bool recursive,
                                            std::error_code& failed);

// "-" names standard input as the source of a list.
inline constexpr const char* STANDARD_INPUT = "-";

// Reads the names of `source` (a file, or STANDARD_INPUT): one a line (a
// line's end may be "\r\n"), or separated by NUL bytes. Empty names are
// skipped. False, with `error`, when the source can't be read or a name is
// longer than any path can be.
bool readFileList(const std::string& source, bool nulSeparated, std::vector<std::string>& names,
                  std::string& error);

// Where a listed file's output goes under the output folder: its path as
// listed, less any root (a drive, a leading slash) and "." parts. None for a
// path that names no file or would climb out of the folder with "..".
std::optional<std::filesystem::path> listedPlace(const std::string& listed);

// Shard `index` (1 to count) of `count`.
struct Shard {
  uint32_t index = 1;
  uint32_t count = 1;
};

// "K/N" with 1 <= K <= N; false for anything else.
bool parseShard(const std::string& text, Shard& shard);

// Whether the input named `path` (as it was given or found) is the shard's: a
// hash of its UTF-8 bytes (on Windows with '/' for its backslashes) taken
// modulo the count. The same on every machine and target, so that N runs given
// the same inputs share them out.
bool inShard(const std::string& path, const Shard& shard);
