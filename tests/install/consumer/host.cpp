// A host written in C++, built against an installed dibflt and linked with its
// libraries by name: it checks a few record offsets at compile time, writes a
// small bitmap, opens it through the kernel and has the filter describe it.
// Prints one line and exits 0 when every check holds.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include <dibflt/interface/dibflt.h>
#include <dibflt/kernel/services.h>

static_assert(sizeof(BitmapDescriptor) == BITMAP_DESCRIPTOR_SIZE, "BitmapDescriptor of 164 bytes");
static_assert(offsetof(ImageFileInfo, compressionName) == 44, "ImageFileInfo.compressionName at byte 44");
static_assert(offsetof(InfoRequest, options) == 640, "InfoRequest.options at byte 640");
static_assert(offsetof(LoadRequest, rawDescription) == 1828, "LoadRequest.rawDescription at byte 1828");
static_assert(offsetof(SaveRequest, saveRowCallback) == 1702, "SaveRequest.saveRowCallback at byte 1702");
static_assert(offsetof(SaveRequest, options) == 2440, "SaveRequest.options at byte 2440");
static_assert(offsetof(ServiceTable, svcMaskFromBitmap) == 68, "ServiceTable.svcMaskFromBitmap at byte 68");
static_assert(std::is_same<decltype(&fltLoad), FltLoadFunction>::value, "fltLoad has its pointer type");

namespace {

int failures = 0;

void check(bool holds, const char* what) {
  if (!holds) {
    std::printf("FAIL %s\n", what);
    ++failures;
  }
}

// 14-byte file header and 40-byte info header of a 2x3, 8-bit image.
bool writeSample(const char* name) {
  unsigned char file[64] = {'B', 'M'};
  file[10] = 54;
  file[14] = 40;
  file[18] = 2;
  file[22] = 3;
  file[26] = 1;
  file[28] = 8;
  std::FILE* out = std::fopen(name, "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(file, 1, sizeof file, out) == sizeof file;
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || !writeSample(argv[2])) return 2;
  check(fltInfo(nullptr) == FLT_E_NULL, "fltInfo(nullptr) gives FLT_E_NULL");
  const int32_t handle = krnFileOpen(argv[2], FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  check(handle != FILE_INVALID_HANDLE, "the kernel opens the sample");
  ImageFileInfo info;
  std::memset(&info, 0, sizeof info);
  FileOptions options;
  std::memset(&options, 0, sizeof options);
  InfoRequest request;
  std::memset(&request, 0, sizeof request);
  request.fileHandle = handle;
  request.fileInfo = &info;
  request.options = &options;
  const int32_t result = fltInfo(&request);
  krnFileClose(handle);
  const char* name = resultCodeName(result);
  check(result == FLT_OK && name != nullptr && std::strcmp(name, "FLT_OK") == 0, "fltInfo gives FLT_OK");
  check(info.format == FORMAT_WIN_BMP, "format 6");
  check(info.width == 2 && info.height == 3 && info.bitsPerPixel == 8, "2x3, 8 bits");
  check(info.rowOrder == ROW_ORDER_BOTTOM_FIRST, "bottom row first");

  std::printf("%s: fltInfo %d (%s): format %d, %dx%d, %d bits, %d failure(s)\n", argv[1],
              static_cast<int>(result), name != nullptr ? name : "?", static_cast<int>(info.format),
              static_cast<int>(info.width), static_cast<int>(info.height),
              static_cast<int>(info.bitsPerPixel), failures);
  return failures == 0 ? 0 : 1;
}
