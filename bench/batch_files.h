// The folder a batch conversion measures: many small pictures (icons,
// cursors, bitmaps of every stored kind) and a few large bitmaps, written by
// the bench's own writer.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct BatchFolder {
  std::string path;  // empty when a file could not be written
  int32_t smallFiles = 0;
  int32_t largeFiles = 0;
  int32_t largeSide = 0;
  int64_t bytes = 0;
  int32_t files() const { return smallFiles + largeFiles; }
};

// Writes smallFiles small pictures and smallFiles / 40 bitmaps of largeSide x
// largeSide into directory/batch, replacing what an earlier run left there.
BatchFolder writeBatchFolder(const std::string& directory, int32_t smallFiles, int32_t largeSide);

}  // namespace bench
