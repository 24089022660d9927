// The set of files one benchmark run measures, written into the build
// directory before any benchmark runs, so that they sit in the page cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "image_content.h"

namespace bench {

struct BenchFile {
  Content content;
  Kind kind;
  int32_t width;
  int32_t height;
  std::string path;
  int64_t bytes;             // size of the file
  std::string name() const;  // e.g. "photo/rle8"
  int64_t pixels() const { return int64_t{width} * height; }
};

struct IconFile {
  std::string path;
  int32_t pages;
  int32_t side;
  int64_t bytes;
};

struct BenchSet {
  std::string directory;
  int32_t side;  // width and height of the main pictures
  std::vector<BenchFile> files;
  std::vector<BenchFile> heightSeries;  // one kind at growing heights, for peak memory
  IconFile icon;
};

// Writes every file; an empty result directory means a file could not be written.
BenchSet writeBenchSet(const std::string& directory, int32_t side);

int64_t fileSize(const std::string& path);

}  // namespace bench
