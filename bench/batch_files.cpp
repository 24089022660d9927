#include "batch_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "bench_files.h"
#include "bmp_writer.h"

namespace bench {
namespace {

constexpr int32_t ICON_BITS[] = {1, 4, 8, 24, 32};
constexpr int32_t SMALL_SIDES[] = {16, 24, 32, 48, 64, 96};
constexpr int32_t LARGE_FILES_PER_SMALL = 40;

// The value at position i of a cycle through the values.
template <typename T, size_t N>
T cycled(const T (&values)[N], size_t i) {
  return values[i % N];
}

std::string numbered(const char* prefix, int32_t number, const std::string& rest) {
  char text[32];
  std::snprintf(text, sizeof text, "%s-%04d-", prefix, static_cast<int>(number));
  return text + rest;
}

// Small file i: bitmaps, icons and cursors in turn, each cycling through its depths, sizes and contents.
bool writeSmallFile(const std::string& folder, int32_t i) {
  const size_t turn = static_cast<size_t>(i / 3);
  const Content content = turn % 2 == 0 ? Content::Photo : Content::Screen;
  switch (i % 3) {
    case 0: {
      const Kind kind = cycled(ALL_KINDS, turn);
      const int32_t side = cycled(SMALL_SIDES, turn / std::size(ALL_KINDS));
      // Not square: the rows and the columns of a bitmap differ in number.
      const Picture picture = makePicture(content, side, side * 3 / 4);
      return writeBitmapFile(folder + "/" + numbered("small", i, kindInfo(kind).name) + ".bmp", picture,
                             kind);
    }
    case 1: {
      const int32_t bits = cycled(ICON_BITS, turn);
      // An icon of three sizes, or of one size only.
      std::vector<IconImage> images;
      if (turn / std::size(ICON_BITS) % 2 == 0) {
        for (int32_t side : {16, 32, 48}) images.push_back({side, bits, static_cast<int32_t>(turn) % side});
      } else {
        images.push_back({32, bits, static_cast<int32_t>(turn % 32)});
      }
      return writeIconFamilyFile(folder + "/" + numbered("small", i, "icon" + std::to_string(bits)) + ".ico",
                                 false, images, content);
    }
    default: {
      const int32_t bits = cycled(ICON_BITS, turn);
      const int32_t side = turn / std::size(ICON_BITS) % 2 == 0 ? 32 : 48;
      return writeIconFamilyFile(
          folder + "/" + numbered("small", i, "cursor" + std::to_string(bits)) + ".cur", true,
          {{side, bits, static_cast<int32_t>(turn) % side}}, content);
    }
  }
}

}  // namespace

BatchFolder writeBatchFolder(const std::string& directory, int32_t smallFiles, int32_t largeSide) {
  BatchFolder folder{directory + "/batch", smallFiles, smallFiles / LARGE_FILES_PER_SMALL, largeSide, 0};
  std::error_code error;
  std::filesystem::remove_all(folder.path, error);
  std::filesystem::create_directories(folder.path, error);
  if (error) return BatchFolder{};
  for (int32_t i = 0; i < folder.smallFiles; ++i) {
    if (!writeSmallFile(folder.path, i)) return BatchFolder{};
  }
  // The large ones sort first, so the workers start on them rather than end with them.
  for (int32_t i = 0; i < folder.largeFiles; ++i) {
    const Kind kind = cycled(ALL_KINDS, static_cast<size_t>(i));
    const Picture picture = makePicture(i % 2 == 0 ? Content::Photo : Content::Screen, largeSide, largeSide);
    if (!writeBitmapFile(folder.path + "/" + numbered("large", i, kindInfo(kind).name) + ".bmp", picture,
                         kind))
      return BatchFolder{};
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder.path, error)) {
    folder.bytes += fileSize(entry.path().string());
  }
  return error ? BatchFolder{} : folder;
}

}  // namespace bench
