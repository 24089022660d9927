/*
 * Fills one directory with the synthetic pictures a run measures and records path, dimensions and
 * byte size of each. writeBenchSet first clears old images, then writes both contents in each
 * stored kind, a series of growing heights, and one icon of many pages. The first failed write
 * ends the work with a default BenchSet, so callers test for an empty directory field.
 */
#include "bench_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace bench {

std::string BenchFile::name() const { return std::string(contentName(content)) + "/" + kindInfo(kind).name; }

int64_t fileSize(const std::string& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(size);
}

namespace {

bool addFile(std::vector<BenchFile>& files, const std::string& directory, const Picture& picture, Kind kind,
             const std::string& suffix) {
  BenchFile file{picture.content, kind, picture.width, picture.height, {}, 0};
  file.path = directory + "/" + contentName(picture.content) + "-" + kindInfo(kind).name + suffix + ".bmp";
  if (!writeBitmapFile(file.path, picture, kind)) return false;
  file.bytes = fileSize(file.path);
  files.push_back(file);
  // fileSize gives -1 when the size cannot be read, so this one test rejects both that and an
  // empty file.
  return file.bytes > 0;
}

}  // namespace

BenchSet writeBenchSet(const std::string& directory, int32_t side) {
  BenchSet set{directory, side, {}, {}, {}};
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) return BenchSet{};
  // Images of an earlier run at another size would only take room in the page cache.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    auto extension = entry.path().extension();
    if (entry.is_regular_file() && (extension == ".bmp" || extension == ".ico"))
      std::filesystem::remove(entry.path(), error);
  }
  for (Content content : {Content::Photo, Content::Screen}) {
    Picture picture = makePicture(content, side, side);
    for (Kind kind : ALL_KINDS)
      if (!addFile(set.files, directory, picture, kind, "")) return BenchSet{};
  }
  // The same width at 1/16, 1/4 and the full height: a load's memory must not follow the height.
  for (int32_t divisor : {16, 4, 1}) {
    // For side 4096 the heights are 256, 1024 and 4096. The height goes into the file name, which
    // keeps these files apart from the main set's, whose suffix is empty.
    Picture picture = makePicture(Content::Photo, side, std::max(1, side / divisor));
    for (Kind kind : {Kind::Bpp24, Kind::Rle8})
      if (!addFile(set.heightSeries, directory, picture, kind, "-h" + std::to_string(picture.height)))
        return BenchSet{};
  }
  set.icon.pages = 64;
  set.icon.side = std::min(128, side);
  set.icon.path = directory + "/pages64.ico";
  if (!writeIconFile(set.icon.path, set.icon.pages, set.icon.side)) return BenchSet{};
  set.icon.bytes = fileSize(set.icon.path);
  return set;
}

}  // namespace bench
