/* A host of the filter in C: describes a file, loads it into a bitmap of the
   stand-in kernel and saves that bitmap as a Windows bitmap of the same depth,
   every step through the filter's entry points and the kernel's services.

   Usage: describe_load_save IN OUT
   File names are UTF-8 on every target. Exit status 0 when OUT was written,
   1 when the filter refused a step, 2 for a usage error or a kernel failure. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <dibflt/interface/dibflt.h>
#include <dibflt/kernel/services.h>
#include <dibflt/standin/host_services.h>

/* What the row callback needs between the rows of one load. */
typedef struct {
  int32_t rowsPlaced;
} Placement;

/* The filter hands over one row at a time, in the order the file stores them
   and at the file's own depth. The target bitmap keeps the file's row order
   (the load sets its rowOrder), so row `rowIndex` of the delivery is row
   `rowIndex` of the bitmap's storage. The bitmap is locked for the whole load:
   on a bitmap that is not locked krnBitmapWriteRow fails and writes nothing,
   and its answer, passed back, ends the load. */
static int32_t DIB_CALL placeRow(ImageFileInfo* fileInfo, BitmapDescriptor* bitmap, uint8_t* row,
                                 int32_t rowFlags, int32_t rowIndex, int32_t rowCount,
                                 uint32_t callbackData) {
  Placement* placement = (Placement*)(uintptr_t)callbackData;
  (void)fileInfo;
  (void)rowFlags;
  (void)rowCount;
  const int32_t written = krnBitmapWriteRow(bitmap, row, rowIndex, bitmap->bytesPerLine);
  if (written != KRN_OK) return written;
  ++placement->rowsPlaced;
  return FLT_OK;
}

/* The state of one save, reached by the callbacks through callbackData. */
typedef struct {
  ColorTableRecord colours;
} SaveState;

/* The bitmap is written as it is: it is its own work bitmap, and its palette
   (the one the load set) is the colour table. The row buffer comes from the
   kernel's memory; the end callback gives it back. */
static int32_t DIB_CALL startSave(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap,
                                  int32_t bitsPerPixel, uint32_t* flags, uint8_t** rowBuffer,
                                  int32_t rowsPerFetch, uint32_t callbackData, uint32_t callbackData2,
                                  ColorTableRecord** colorTable) {
  SaveState* state = (SaveState*)(uintptr_t)callbackData;
  (void)flags;
  (void)rowsPerFetch;
  (void)callbackData2;
  if (bitsPerPixel != bitmap->bitsPerPixel) return FLT_E_BITS;
  if (krnBitmapGetPalette(bitmap, state->colours.entries, 256) < 0) return FLT_E_NULL;
  *rowBuffer = (uint8_t*)krnMemAlloc((uint32_t)bitmap->bytesPerLine);
  if (*rowBuffer == NULL) return FLT_E_MEMORY;
  krnBitmapLock(bitmap);
  *workBitmap = bitmap;
  *colorTable = &state->colours;
  return FLT_OK;
}

/* `rowIndex` counts the bitmap's storage rows; the filter asks for them so
   that the file gets the picture's bottom row first. */
static int32_t DIB_CALL saveRow(BitmapDescriptor* bitmap, BitmapDescriptor* workBitmap, uint8_t* rowBuffer,
                                int32_t rowIndex, int32_t rowCount, uint32_t flags, uint32_t callbackData,
                                uint32_t callbackData2, ColorTableRecord* colorTable) {
  (void)bitmap;
  (void)rowCount;
  (void)flags;
  (void)callbackData;
  (void)callbackData2;
  (void)colorTable;
  return krnBitmapReadRow(workBitmap, rowBuffer, rowIndex, workBitmap->bytesPerLine);
}

/* Called once after the start callback, whatever happened: releases what it made. */
static int32_t DIB_CALL endSave(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap, uint32_t* flags,
                                uint8_t** rowBuffer, ColorTableRecord** colorTable) {
  (void)flags;
  if (*workBitmap != NULL) krnBitmapUnlock(bitmap);
  if (*rowBuffer != NULL) krnMemFree(*rowBuffer);
  *rowBuffer = NULL;
  *workBitmap = NULL;
  *colorTable = NULL;
  return FLT_OK;
}

/* fltInfo works on a file the kernel has opened; the handle stays the host's. */
static int32_t describe(const char* name, ImageFileInfo* info, FileOptions* options) {
  InfoRequest request;
  int32_t result;
  const int32_t handle = krnFileOpen(name, FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  if (handle == FILE_INVALID_HANDLE) return FILE_INVALID_HANDLE;
  memset(info, 0, sizeof *info);
  memset(&request, 0, sizeof request);
  request.fileHandle = handle;
  request.fileInfo = info;
  request.options = options;
  result = fltInfo(&request);
  krnFileClose(handle);
  return result;
}

static void printInfo(const char* name, const ImageFileInfo* info) {
  printf("%s: format %d, %d x %d, %d bits per pixel, %s row first", name, (int)info->format, (int)info->width,
         (int)info->height, (int)info->bitsPerPixel,
         info->rowOrder == ROW_ORDER_BOTTOM_FIRST ? "bottom" : "top");
  if (info->pageCount > 0) printf(", page %d of %d", (int)info->page, (int)info->pageCount);
  printf("\n");
}

int main(int argc, char** argv) {
  ImageFileInfo info;
  ImageFileInfo savedInfo;
  FileOptions options;
  BitmapDescriptor bitmap;
  LoadRequest load;
  SaveRequest save;
  Placement placement;
  static SaveState saveState;
  int32_t result;
  if (argc != 3) {
    fprintf(stderr, "usage: describe_load_save IN OUT\n");
    return 2;
  }

  /* 1. Describe: format, size, depth, row order; page 1 of an icon or cursor. */
  memset(&options, 0, sizeof options);
  result = describe(argv[1], &info, &options);
  if (result == FILE_INVALID_HANDLE) {
    fprintf(stderr, "%s: the kernel can't open it\n", argv[1]);
    return 2;
  }
  if (result != FLT_OK) {
    fprintf(stderr, "%s: fltInfo answered %d %s\n", argv[1], (int)result, resultCodeName(result));
    return 1;
  }
  printInfo(argv[1], &info);

  /* 2. Load into a bitmap of the file's size and depth, locked while rows arrive. */
  memset(&bitmap, 0, sizeof bitmap);
  if (krnBitmapInit(&bitmap, BITMAP_DESCRIPTOR_SIZE, info.width, info.height, info.bitsPerPixel) != FLT_OK ||
      krnBitmapAllocate(&bitmap, BITMAP_ALLOCATE_ROWS) != FLT_OK) {
    fprintf(stderr, "%s: no %d x %d bitmap could be made\n", argv[1], (int)info.width, (int)info.height);
    krnBitmapFree(&bitmap);
    return 2;
  }
  memset(&load, 0, sizeof load);
  placement.rowsPlaced = 0;
  load.fileName = argv[1];
  load.bitmap = &bitmap;
  load.rowCallback = placeRow;
  load.callbackData = (uint32_t)(uintptr_t)&placement;
  load.readBufferSize = 65536;
  load.fileInfo = &info;
  load.options = &options;
  krnBitmapLock(&bitmap);
  result = fltLoad(&load);
  krnBitmapUnlock(&bitmap);
  if (result != FLT_OK) {
    fprintf(stderr, "%s: fltLoad answered %d %s\n", argv[1], (int)result, resultCodeName(result));
    krnBitmapFree(&bitmap);
    return 1;
  }
  printf("loaded %d rows\n", (int)placement.rowsPlaced);

  /* 3. Save as a Windows bitmap of the same depth, through the three callbacks. */
  memset(&save, 0, sizeof save);
  memset(&options, 0, sizeof options);
  save.fileName = argv[2];
  save.bitmap = &bitmap;
  save.bitsPerPixel = bitmap.bitsPerPixel;
  save.format = FORMAT_WIN_BMP;
  save.callbackData = (uint32_t)(uintptr_t)&saveState;
  save.saveStartCallback = startSave;
  save.saveRowCallback = saveRow;
  save.saveEndCallback = endSave;
  save.options = &options;
  result = fltSave(&save);
  krnBitmapFree(&bitmap);
  if (result != FLT_OK) {
    fprintf(stderr, "%s: fltSave answered %d %s\n", argv[2], (int)result, resultCodeName(result));
    return 1;
  }

  /* 4. The saved file, described in turn. */
  result = describe(argv[2], &savedInfo, &options);
  if (result != FLT_OK) {
    fprintf(stderr, "%s: fltInfo answered %d %s\n", argv[2], (int)result, resultCodeName(result));
    return 1;
  }
  printInfo(argv[2], &savedInfo);
  return 0;
}
