/* A host written in C (and, through host.cpp, compiled as C++ too), built
   against an installed dibflt and linked with its libraries by name: it checks
   a few record offsets as its compiler lays them out, writes a small bitmap,
   opens it through the kernel and has the filter describe it. Prints one line
   and exits 0 when every check holds. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <dibflt/interface/dibflt.h>
#include <dibflt/kernel/services.h>

static int failures = 0;

static void check(int holds, const char* what) {
  if (!holds) {
    printf("FAIL %s\n", what);
    ++failures;
  }
}

/* 14-byte file header and 40-byte info header of a 2x3, 8-bit image. */
static int writeSample(const char* name) {
  unsigned char file[64];
  FILE* out;
  memset(file, 0, sizeof file);
  file[0] = 'B';
  file[1] = 'M';
  file[10] = 54;
  file[14] = 40;
  file[18] = 2;
  file[22] = 3;
  file[26] = 1;
  file[28] = 8;
  out = fopen(name, "wb");
  if (out == NULL) return 0;
  if (fwrite(file, 1, sizeof file, out) != sizeof file) {
    fclose(out);
    return 0;
  }
  return fclose(out) == 0;
}

int main(int argc, char** argv) {
  FltInfoFunction describe = fltInfo; /* the declaration and the pointer type agree */
  ImageFileInfo info;
  FileOptions options;
  InfoRequest request;
  int32_t handle;
  int32_t result;
  const char* name;
  if (argc != 3) return 2;

  check(sizeof(BitmapDescriptor) == BITMAP_DESCRIPTOR_SIZE, "BitmapDescriptor of 164 bytes");
  check(offsetof(ImageFileInfo, compressionName) == 44, "ImageFileInfo.compressionName at byte 44");
  check(offsetof(InfoRequest, options) == 640, "InfoRequest.options at byte 640");
  check(offsetof(LoadRequest, rawDescription) == 1828, "LoadRequest.rawDescription at byte 1828");
  check(offsetof(SaveRequest, saveRowCallback) == 1702, "SaveRequest.saveRowCallback at byte 1702");
  check(offsetof(SaveRequest, options) == 2440, "SaveRequest.options at byte 2440");
  check(offsetof(ServiceTable, svcMaskFromBitmap) == 68, "ServiceTable.svcMaskFromBitmap at byte 68");

  if (!writeSample(argv[2])) return 2;
  check(describe(NULL) == FLT_E_NULL, "fltInfo(NULL) gives FLT_E_NULL");
  handle = krnFileOpen(argv[2], FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  check(handle != FILE_INVALID_HANDLE, "the kernel opens the sample");
  memset(&info, 0, sizeof info);
  memset(&options, 0, sizeof options);
  memset(&request, 0, sizeof request);
  request.fileHandle = handle;
  request.fileInfo = &info;
  request.options = &options;
  result = fltInfo(&request);
  krnFileClose(handle);
  name = resultCodeName(result);
  check(result == FLT_OK && name != NULL && strcmp(name, "FLT_OK") == 0, "fltInfo gives FLT_OK");
  check(info.format == FORMAT_WIN_BMP, "format 6");
  check(info.width == 2 && info.height == 3 && info.bitsPerPixel == 8, "2x3, 8 bits");
  check(info.rowOrder == ROW_ORDER_BOTTOM_FIRST, "bottom row first");

  printf("%s: fltInfo %d (%s): format %d, %dx%d, %d bits, %d failure(s)\n", argv[1], (int)result,
         name != NULL ? name : "?", (int)info.format, (int)info.width, (int)info.height,
         (int)info.bitsPerPixel, failures);
  return failures == 0 ? 0 : 1;
}
