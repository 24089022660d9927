// The records that cross the boundary between the imaging kernel and the
// filter. Their layout is binary: little-endian, 32-bit integers and
// pointers, each field at a fixed offset. Bytes not named here belong to the
// kernel; the filter neither reads nor writes them.
#pragma once

#include "call_convention.h"
#include "language.h"

DIB_STATIC_ASSERT(sizeof(void*) == 4, "the host records hold 32-bit pointers");
DIB_STATIC_ASSERT(sizeof(int32_t) == 4 && sizeof(uint32_t) == 4, "32-bit integers");

// C names the records by their tags alone; these names serve C and C++ alike.
typedef struct RgbQuad RgbQuad;
typedef struct BitmapDescriptor BitmapDescriptor;
typedef struct ImageFileInfo ImageFileInfo;
typedef struct FileOptions FileOptions;
typedef struct RawDescription RawDescription;
typedef struct ColorTableRecord ColorTableRecord;
typedef struct InfoRequest InfoRequest;
typedef struct LoadRequest LoadRequest;
typedef struct SaveRequest SaveRequest;
typedef struct DeleteRequest DeleteRequest;

// One palette entry: blue, green, red, reserved.
struct RgbQuad {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t reserved;
};
DIB_CHECK_SIZE(RgbQuad, 4);

// The kernel's bitmap record, 164 bytes. The named fields are the ones the
// filter uses; the kernel keeps its own bookkeeping in the other bytes.
struct BitmapDescriptor {
  uint8_t kernelArea0[12];
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  // Bytes from one row to the next, set by the kernel: the row's
  // bitsPerPixel x width bits in whole bytes, padded to a multiple of 4 (so
  // 1 bit x 33 pixels is 8, 24 bits x 5 pixels is 16), for the depths 1, 2, 4,
  // 8, 16, 24 and 32. The filter lays out and reads every row by this rule and
  // refuses a bitmap whose bytesPerLine says otherwise.
  int32_t bytesPerLine;
  uint8_t kernelArea28[12];
  int32_t colorCount;
  uint8_t kernelArea44[4];
  int32_t rowOrder;
  int32_t colorOrder;
  uint8_t kernelArea56[16];
  int32_t xResolution;
  int32_t yResolution;
  uint8_t kernelArea80[84];
};
DIB_CONSTANT(int32_t, BITMAP_DESCRIPTOR_SIZE, 164);
DIB_CHECK_SIZE(BitmapDescriptor, BITMAP_DESCRIPTOR_SIZE);
DIB_CHECK_OFFSET(BitmapDescriptor, width, 12);
DIB_CHECK_OFFSET(BitmapDescriptor, height, 16);
DIB_CHECK_OFFSET(BitmapDescriptor, bitsPerPixel, 20);
DIB_CHECK_OFFSET(BitmapDescriptor, bytesPerLine, 24);
DIB_CHECK_OFFSET(BitmapDescriptor, colorCount, 40);
DIB_CHECK_OFFSET(BitmapDescriptor, rowOrder, 48);
DIB_CHECK_OFFSET(BitmapDescriptor, colorOrder, 52);
DIB_CHECK_OFFSET(BitmapDescriptor, xResolution, 72);
DIB_CHECK_OFFSET(BitmapDescriptor, yResolution, 76);

// The file-information record that fltInfo fills.
DIB_CONSTANT(int32_t, COMPRESSION_NAME_CAPACITY, 20);
struct ImageFileInfo {
  uint8_t kernelArea0[4];
  int32_t format;
  uint8_t kernelArea8[16];
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  uint8_t kernelArea36[4];
  int32_t imageSize;
  char compressionName[COMPRESSION_NAME_CAPACITY];
  int32_t rowOrder;
  int32_t colorOrder;
  int32_t page;
  int32_t pageCount;
  int32_t xResolution;
  int32_t yResolution;
};
DIB_CHECK_OFFSET(ImageFileInfo, format, 4);
DIB_CHECK_OFFSET(ImageFileInfo, width, 24);
DIB_CHECK_OFFSET(ImageFileInfo, height, 28);
DIB_CHECK_OFFSET(ImageFileInfo, bitsPerPixel, 32);
DIB_CHECK_OFFSET(ImageFileInfo, imageSize, 40);
DIB_CHECK_OFFSET(ImageFileInfo, compressionName, 44);
DIB_CHECK_OFFSET(ImageFileInfo, rowOrder, 64);
DIB_CHECK_OFFSET(ImageFileInfo, colorOrder, 68);
DIB_CHECK_OFFSET(ImageFileInfo, page, 72);
DIB_CHECK_OFFSET(ImageFileInfo, pageCount, 76);
DIB_CHECK_OFFSET(ImageFileInfo, xResolution, 80);
DIB_CHECK_OFFSET(ImageFileInfo, yResolution, 84);

// Options that select an icon or cursor image and steer saving into one.
struct FileOptions {
  uint8_t kernelArea0[12];
  uint32_t saveFlags;
  uint8_t kernelArea16[4];
  int32_t page;
};
DIB_CHECK_OFFSET(FileOptions, saveFlags, 12);
DIB_CHECK_OFFSET(FileOptions, page, 20);

// The caller's description of raw pixel data (formats 156 to 159).
struct RawDescription {
  uint8_t kernelArea0[28];
  uint32_t dataOffset;
  uint32_t rawFlags;
  RgbQuad palette[256];
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
};
DIB_CHECK_OFFSET(RawDescription, dataOffset, 28);
DIB_CHECK_OFFSET(RawDescription, rawFlags, 32);
DIB_CHECK_OFFSET(RawDescription, palette, 36);
DIB_CHECK_OFFSET(RawDescription, redMask, 1060);
DIB_CHECK_OFFSET(RawDescription, greenMask, 1064);
DIB_CHECK_OFFSET(RawDescription, blueMask, 1068);

// The colour-table record a save start callback hands out: entries from byte 8.
struct ColorTableRecord {
  uint8_t kernelArea0[8];
  RgbQuad entries[256];
};
DIB_CHECK_OFFSET(ColorTableRecord, entries, 8);

// Callbacks supplied by the kernel.
typedef int32_t(DIB_CALL* LoadRowCallback)(ImageFileInfo* fileInfo, BitmapDescriptor* bitmap, uint8_t* row,
                                           int32_t rowFlags, int32_t rowIndex, int32_t rowCount,
                                           uint32_t callbackData);
typedef int32_t(DIB_CALL* SaveStartCallback)(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap,
                                             int32_t bitsPerPixel, uint32_t* flags, uint8_t** rowBuffer,
                                             int32_t rowsPerFetch, uint32_t callbackData,
                                             uint32_t callbackData2, ColorTableRecord** colorTable);
typedef int32_t(DIB_CALL* SaveEndCallback)(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap,
                                           uint32_t* flags, uint8_t** rowBuffer,
                                           ColorTableRecord** colorTable);
typedef int32_t(DIB_CALL* SaveRowCallback)(BitmapDescriptor* bitmap, BitmapDescriptor* workBitmap,
                                           uint8_t* rowBuffer, int32_t rowIndex, int32_t rowCount,
                                           uint32_t flags, uint32_t callbackData, uint32_t callbackData2,
                                           ColorTableRecord* colorTable);

// Argument of fltInfo.
struct InfoRequest {
  uint8_t kernelArea0[4];
  int32_t fileHandle;
  ImageFileInfo* fileInfo;
  uint8_t kernelArea12[628];
  FileOptions* options;
};
DIB_CHECK_OFFSET(InfoRequest, fileHandle, 4);
DIB_CHECK_OFFSET(InfoRequest, fileInfo, 8);
DIB_CHECK_OFFSET(InfoRequest, options, 640);

// Argument of fltLoad.
struct LoadRequest {
  const char* fileName;
  BitmapDescriptor* bitmap;
  uint8_t kernelArea8[4];
  LoadRowCallback rowCallback;
  uint32_t callbackData;
  uint8_t kernelArea20[32];
  int32_t readBufferSize;
  uint8_t kernelArea56[4];
  int32_t partialLoad;
  int32_t bandFirstRow;
  int32_t bandTopRow;
  uint8_t kernelArea72[4];
  int32_t bandRowCount;
  uint8_t kernelArea80[8];
  ImageFileInfo* fileInfo;
  uint8_t kernelArea92[568];
  uint32_t useRawOffset;
  uint8_t kernelArea664[1160];
  FileOptions* options;
  RawDescription* rawDescription;
};
DIB_CHECK_OFFSET(LoadRequest, fileName, 0);
DIB_CHECK_OFFSET(LoadRequest, bitmap, 4);
DIB_CHECK_OFFSET(LoadRequest, rowCallback, 12);
DIB_CHECK_OFFSET(LoadRequest, callbackData, 16);
DIB_CHECK_OFFSET(LoadRequest, readBufferSize, 52);
DIB_CHECK_OFFSET(LoadRequest, partialLoad, 60);
DIB_CHECK_OFFSET(LoadRequest, bandFirstRow, 64);
DIB_CHECK_OFFSET(LoadRequest, bandTopRow, 68);
DIB_CHECK_OFFSET(LoadRequest, bandRowCount, 76);
DIB_CHECK_OFFSET(LoadRequest, fileInfo, 88);
DIB_CHECK_OFFSET(LoadRequest, useRawOffset, 660);
DIB_CHECK_OFFSET(LoadRequest, options, 1824);
DIB_CHECK_OFFSET(LoadRequest, rawDescription, 1828);

// Argument of fltSave; byte-packed, so three pointers lie off their natural alignment.
#pragma pack(push, 1)
struct SaveRequest {
  const char* fileName;
  BitmapDescriptor* bitmap;
  int32_t bitsPerPixel;
  int32_t format;
  uint32_t flags;
  uint32_t callbackData;
  uint32_t callbackData2;
  uint8_t kernelArea28[1666];
  SaveStartCallback saveStartCallback;
  SaveEndCallback saveEndCallback;
  SaveRowCallback saveRowCallback;
  uint8_t kernelArea1706[734];
  FileOptions* options;
};
#pragma pack(pop)
DIB_CHECK_OFFSET(SaveRequest, fileName, 0);
DIB_CHECK_OFFSET(SaveRequest, bitmap, 4);
DIB_CHECK_OFFSET(SaveRequest, bitsPerPixel, 8);
DIB_CHECK_OFFSET(SaveRequest, format, 12);
DIB_CHECK_OFFSET(SaveRequest, flags, 16);
DIB_CHECK_OFFSET(SaveRequest, callbackData, 20);
DIB_CHECK_OFFSET(SaveRequest, callbackData2, 24);
DIB_CHECK_OFFSET(SaveRequest, saveStartCallback, 1694);
DIB_CHECK_OFFSET(SaveRequest, saveEndCallback, 1698);
DIB_CHECK_OFFSET(SaveRequest, saveRowCallback, 1702);
DIB_CHECK_OFFSET(SaveRequest, options, 2440);

// Argument of fltDeletePage.
struct DeleteRequest {
  const char* fileName;
  int32_t page;
};
DIB_CHECK_OFFSET(DeleteRequest, fileName, 0);
DIB_CHECK_OFFSET(DeleteRequest, page, 4);
