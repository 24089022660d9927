// A host built against an installed dibflt: it writes a small bitmap,
// opens it through the kernel and has the filter describe it.
#include <cstdio>
#include <cstring>

#include <dibflt/interface/dibflt.h>
#include <dibflt/kernel/services.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // 14-byte file header and 40-byte info header of a 2x3, 8-bit image.
  unsigned char file[64] = {'B', 'M'};
  file[10] = 54;
  file[14] = 40;
  file[18] = 2;
  file[22] = 3;
  file[26] = 1;
  file[28] = 8;
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 2;
  std::fwrite(file, 1, sizeof file, out);
  std::fclose(out);

  if (fltInfo(nullptr) != FLT_E_NULL) return 1;
  const int32_t handle = krnFileOpen(argv[1], FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  if (handle == FILE_INVALID_HANDLE) return 1;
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
  std::printf("result %d (%s): format %d, %dx%d, %d bits\n", result, resultCodeName(result), info.format,
              info.width, info.height, info.bitsPerPixel);
  return result == FLT_OK && info.format == FORMAT_WIN_BMP && info.width == 2 && info.height == 3 &&
                 info.bitsPerPixel == 8
             ? 0
             : 1;
}
