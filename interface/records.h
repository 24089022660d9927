// The records that cross the boundary between the imaging kernel and the
// filter. Their layout is binary: little-endian, 32-bit integers and
// pointers, each field at a fixed offset. Bytes not named here belong to the
// kernel; the filter neither reads nor writes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "call_convention.h"

static_assert(sizeof(void*) == 4, "the host records hold 32-bit pointers");
static_assert(sizeof(int32_t) == 4 && sizeof(uint32_t) == 4, "32-bit integers");

// One palette entry: blue, green, red, reserved.
struct RgbQuad {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t reserved;
};
static_assert(sizeof(RgbQuad) == 4);

// The kernel's bitmap record, 164 bytes. The named fields are the ones the
// filter uses; the kernel keeps its own bookkeeping in the other bytes.
struct BitmapDescriptor {
  uint8_t kernelArea0[12];
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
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
inline constexpr int32_t BITMAP_DESCRIPTOR_SIZE = 164;
static_assert(sizeof(BitmapDescriptor) == BITMAP_DESCRIPTOR_SIZE);
static_assert(offsetof(BitmapDescriptor, width) == 12);
static_assert(offsetof(BitmapDescriptor, height) == 16);
static_assert(offsetof(BitmapDescriptor, bitsPerPixel) == 20);
static_assert(offsetof(BitmapDescriptor, bytesPerLine) == 24);
static_assert(offsetof(BitmapDescriptor, colorCount) == 40);
static_assert(offsetof(BitmapDescriptor, rowOrder) == 48);
static_assert(offsetof(BitmapDescriptor, colorOrder) == 52);
static_assert(offsetof(BitmapDescriptor, xResolution) == 72);
static_assert(offsetof(BitmapDescriptor, yResolution) == 76);

// The file-information record that fltInfo fills.
inline constexpr int32_t COMPRESSION_NAME_CAPACITY = 20;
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
static_assert(offsetof(ImageFileInfo, format) == 4);
static_assert(offsetof(ImageFileInfo, width) == 24);
static_assert(offsetof(ImageFileInfo, height) == 28);
static_assert(offsetof(ImageFileInfo, bitsPerPixel) == 32);
static_assert(offsetof(ImageFileInfo, imageSize) == 40);
static_assert(offsetof(ImageFileInfo, compressionName) == 44);
static_assert(offsetof(ImageFileInfo, rowOrder) == 64);
static_assert(offsetof(ImageFileInfo, colorOrder) == 68);
static_assert(offsetof(ImageFileInfo, page) == 72);
static_assert(offsetof(ImageFileInfo, pageCount) == 76);
static_assert(offsetof(ImageFileInfo, xResolution) == 80);
static_assert(offsetof(ImageFileInfo, yResolution) == 84);

// Options that select an icon or cursor image and steer saving into one.
struct FileOptions {
  uint8_t kernelArea0[12];
  uint32_t saveFlags;
  uint8_t kernelArea16[4];
  int32_t page;
};
static_assert(offsetof(FileOptions, saveFlags) == 12);
static_assert(offsetof(FileOptions, page) == 20);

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
static_assert(offsetof(RawDescription, dataOffset) == 28);
static_assert(offsetof(RawDescription, rawFlags) == 32);
static_assert(offsetof(RawDescription, palette) == 36);
static_assert(offsetof(RawDescription, redMask) == 1060);
static_assert(offsetof(RawDescription, greenMask) == 1064);
static_assert(offsetof(RawDescription, blueMask) == 1068);

// The colour-table record a save start callback hands out: entries from byte 8.
struct ColorTableRecord {
  uint8_t kernelArea0[8];
  RgbQuad entries[256];
};
static_assert(offsetof(ColorTableRecord, entries) == 8);

// Callbacks supplied by the kernel.
using LoadRowCallback = int32_t(DIB_CALL*)(ImageFileInfo* fileInfo, BitmapDescriptor* bitmap, uint8_t* row,
                                           int32_t rowFlags, int32_t rowIndex, int32_t rowCount,
                                           uint32_t callbackData);
using SaveStartCallback = int32_t(DIB_CALL*)(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap,
                                             int32_t bitsPerPixel, uint32_t* flags, uint8_t** rowBuffer,
                                             int32_t rowsPerFetch, uint32_t callbackData,
                                             uint32_t callbackData2, ColorTableRecord** colorTable);
using SaveEndCallback = int32_t(DIB_CALL*)(BitmapDescriptor* bitmap, BitmapDescriptor** workBitmap,
                                           uint32_t* flags, uint8_t** rowBuffer,
                                           ColorTableRecord** colorTable);
using SaveRowCallback = int32_t(DIB_CALL*)(BitmapDescriptor* bitmap, BitmapDescriptor* workBitmap,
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
static_assert(offsetof(InfoRequest, fileHandle) == 4);
static_assert(offsetof(InfoRequest, fileInfo) == 8);
static_assert(offsetof(InfoRequest, options) == 640);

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
static_assert(offsetof(LoadRequest, fileName) == 0);
static_assert(offsetof(LoadRequest, bitmap) == 4);
static_assert(offsetof(LoadRequest, rowCallback) == 12);
static_assert(offsetof(LoadRequest, callbackData) == 16);
static_assert(offsetof(LoadRequest, readBufferSize) == 52);
static_assert(offsetof(LoadRequest, partialLoad) == 60);
static_assert(offsetof(LoadRequest, bandFirstRow) == 64);
static_assert(offsetof(LoadRequest, bandTopRow) == 68);
static_assert(offsetof(LoadRequest, bandRowCount) == 76);
static_assert(offsetof(LoadRequest, fileInfo) == 88);
static_assert(offsetof(LoadRequest, useRawOffset) == 660);
static_assert(offsetof(LoadRequest, options) == 1824);
static_assert(offsetof(LoadRequest, rawDescription) == 1828);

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
static_assert(offsetof(SaveRequest, fileName) == 0);
static_assert(offsetof(SaveRequest, bitmap) == 4);
static_assert(offsetof(SaveRequest, bitsPerPixel) == 8);
static_assert(offsetof(SaveRequest, format) == 12);
static_assert(offsetof(SaveRequest, flags) == 16);
static_assert(offsetof(SaveRequest, callbackData) == 20);
static_assert(offsetof(SaveRequest, callbackData2) == 24);
static_assert(offsetof(SaveRequest, saveStartCallback) == 1694);
static_assert(offsetof(SaveRequest, saveEndCallback) == 1698);
static_assert(offsetof(SaveRequest, saveRowCallback) == 1702);
static_assert(offsetof(SaveRequest, options) == 2440);

// Argument of fltDeletePage.
struct DeleteRequest {
  const char* fileName;
  int32_t page;
};
static_assert(offsetof(DeleteRequest, fileName) == 0);
static_assert(offsetof(DeleteRequest, page) == 4);
