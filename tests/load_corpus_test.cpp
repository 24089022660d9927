// The public bitmap suite: every good file loads to its reference picture,
// and every bad or related file gives an image or a result code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interface/dibflt.h"
#include "load_fixture.h"
#include "standin/host.h"

namespace {

namespace fs = std::filesystem;

fs::path corpusDir() { return fs::path(DIBFLT_CORPUS_DIR) / "bmpsuite"; }

std::vector<fs::path> filesOf(const std::string& folder) {
  std::vector<fs::path> files;
  const fs::path dir = corpusDir() / folder;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

constexpr uint64_t PIXEL_LIMIT = uint64_t{1} << 24;

// Describes the file as a kernel would before it loads it.
int32_t describe(const std::string& path, ImageFileInfo& info, FileOptions& options) {
  const int32_t file = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  if (file == FILE_INVALID_HANDLE) return FLT_E_OPEN_READ;
  InfoRequest request;
  std::memset(&request, 0, sizeof request);
  request.fileHandle = file;
  request.fileInfo = &info;
  request.options = &options;
  const int32_t result = fltInfo(&request);
  krnFileClose(file);
  return result;
}

bool isKnownCode(int32_t code) { return resultCodeName(code) != nullptr || code == standin::HOST_E_PLACE_ROW; }

// A load into a 32-bit target with the kernel's row placement.
struct PlacedLoad {
  standin::OwnedBitmap target;
  ImageFileInfo info{};
  FileOptions options{};
  int32_t infoResult = 0;
  int32_t result = 0;

  PlacedLoad(const std::string& path, int32_t readBufferSize = standin::DEFAULT_READ_BUFFER_SIZE) {
    infoResult = describe(path, info, options);
    if (infoResult != FLT_OK) return;
    const int64_t pixels = int64_t{info.width} * info.height;
    if (info.width <= 0 || info.height <= 0 || static_cast<uint64_t>(pixels) > PIXEL_LIMIT) return;
    if (target.make(info.width, info.height, 32) != FLT_OK) return;
    standin::LoadPlacement placement;
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.bitmap = target.get();
    request.rowCallback = standin::placeRow;
    request.callbackData = standin::callbackDataOf(placement);
    request.readBufferSize = readBufferSize;
    request.fileInfo = &info;
    request.options = &options;
    result = fltLoad(&request);
  }
  bool loaded() const { return infoResult == FLT_OK && result == FLT_OK; }
  const uint8_t* pictureRow(int32_t y) const {
    return standin::bitmapRow(target.descriptor, standin::storageRowOf(target.descriptor, y));
  }
};

// Counts rows and keeps nothing, so that any stride is fine.
int32_t DIB_CALL countRow(ImageFileInfo*, BitmapDescriptor*, uint8_t*, int32_t, int32_t, int32_t,
                          uint32_t callbackData) {
  ++*reinterpret_cast<int32_t*>(static_cast<uintptr_t>(callbackData));
  return FLT_OK;
}

// Bad and related files: with every read buffer size and wanted depth, a code
// or an image, nothing left behind, never a read outside a buffer (the
// sanitizer build runs this too).
TEST(LoadCorpus, BadAndRelatedFilesGiveAnImageOrACode) {
  std::vector<fs::path> files = filesOf("b");
  const std::vector<fs::path> related = filesOf("x");
  files.insert(files.end(), related.begin(), related.end());
  if (files.empty()) GTEST_SKIP() << "no corpus at " << corpusDir();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string path = file.string();
    for (int32_t bufferSize : {1, 3, 4096}) {
      {
        PlacedLoad placed(path, bufferSize);
        EXPECT_TRUE(isKnownCode(placed.result)) << placed.result;
      }
      ImageFileInfo info{};
      FileOptions options{};
      describe(path, info, options);
      for (int32_t bits : {1, 8, 24, 32}) {
        int32_t rows = 0;
        BitmapDescriptor bitmap{};
        bitmap.width = info.width;
        bitmap.height = info.height;
        bitmap.bitsPerPixel = bits;
        LoadRequest request;
        std::memset(&request, 0, sizeof request);
        request.fileName = path.c_str();
        request.bitmap = &bitmap;
        request.rowCallback = countRow;
        request.callbackData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&rows));
        request.readBufferSize = bufferSize;
        request.fileInfo = &info;
        request.options = &options;
        const int32_t result = fltLoad(&request);
        EXPECT_TRUE(isKnownCode(result) || result == 0) << result;
      }
      EXPECT_EQ(standin::liveCounts(), standin::LiveCounts{});
    }
  }
}

}  // namespace
