// Scratch files for tests: each test writes its fixtures into its own
// directory under the build tree, removed when the test ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The entries of a folder, as `folder` / name, in no particular order, and the
// removal of a folder with everything in it. On Windows both go through the
// system's own calls on the extended-length form (\\?\), which reach folders
// deeper than MAX_PATH; the C runtime's listing behind std::filesystem does not.
std::vector<std::filesystem::path> folderEntries(const std::filesystem::path& folder);
void removeTree(const std::filesystem::path& path);

class ScratchDir {
 public:
  ScratchDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
    for (char& c : name) {
      if (c == '/' || c == '\\' || c == ' ') c = '_';
    }
    path_ = std::filesystem::path(DIBFLT_BINARY_DIR) / "scratch" / name;
    removeTree(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { removeTree(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Writes bytes to a file of this directory and returns its full path.
  std::string write(const std::string& fileName, const std::vector<uint8_t>& bytes) const {
    const std::string full = file(fileName);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return full;
  }
  std::string file(const std::string& fileName) const { return (path_ / fileName).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
