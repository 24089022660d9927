// The imaging-kernel services the filter imports (by ordinal on Windows), and
// the services table of optional kernel functions. Declarations only: the
// kernel that implements them is a separate library.
#pragma once

#include "../interface/call_convention.h"
#include "../interface/language.h"
#include "../interface/records.h"

#if defined(_WIN32) && defined(DIBKRN_BUILDING)
#define DIBKRN_API __declspec(dllexport)
#elif defined(_WIN32)
#define DIBKRN_API __declspec(dllimport)
#else
#define DIBKRN_API __attribute__((visibility("default")))
#endif

// krnFileOpen flags and permissions.
enum DIB_ENUM_BASE(int32_t) {
  FILE_OPEN_READ_ONLY = 0,
  FILE_OPEN_READ_WRITE = 2,
  FILE_OPEN_CREATE = 0x100,
  FILE_PERMISSION_WRITE = 0x80,
  FILE_PERMISSION_READ = 0x100,
};
DIB_CONSTANT(int32_t, FILE_INVALID_HANDLE, -1);

// krnFileSeek origins.
enum DIB_ENUM_BASE(int32_t) {
  SEEK_FROM_START = 0,
  SEEK_FROM_CURRENT = 1,
  SEEK_FROM_END = 2,
};

// krnBitmapFill colour value of palette index 1.
DIB_CONSTANT(uint32_t, FILL_PALETTE_INDEX_1, 0x1000001);

// What every kernel service answers on success (numerically FLT_OK, but the kernel's word).
DIB_CONSTANT(int32_t, KRN_OK, 1);
// krnBitmapAllocate's mode: pixel storage for the rows the descriptor states.
DIB_CONSTANT(int32_t, BITMAP_ALLOCATE_ROWS, 1);
// krnBitmapCreate's kind: a bitmap with its pixel storage and palette.
DIB_CONSTANT(int32_t, BITMAP_KIND_WITH_STORAGE, 1);

#if defined(__cplusplus)
extern "C" {
#endif
DIBKRN_API int32_t DIB_CALL krnFileOpen(const char* name, int32_t flags, int32_t permission);
DIBKRN_API int32_t DIB_CALL krnFileClose(int32_t handle);
DIBKRN_API int32_t DIB_CALL krnFileRead(int32_t handle, void* buffer, int32_t count);
DIBKRN_API int32_t DIB_CALL krnFileSeek(int32_t handle, int32_t offset, int32_t origin);
DIBKRN_API int32_t DIB_CALL krnFileWrite(int32_t handle, const void* buffer, int32_t count);
DIBKRN_API void* DIB_CALL krnMemAlloc(uint32_t bytes);
DIBKRN_API void DIB_CALL krnMemFree(void* block);
DIBKRN_API int32_t DIB_CALL krnBitmapInit(BitmapDescriptor* bitmap, int32_t descriptorSize, int32_t width,
                                          int32_t height, int32_t bitsPerPixel);
DIBKRN_API int32_t DIB_CALL krnBitmapAllocate(BitmapDescriptor* bitmap, int32_t mode);
DIBKRN_API int32_t DIB_CALL krnBitmapCreate(BitmapDescriptor* bitmap, int32_t descriptorSize, int32_t kind,
                                            int32_t width, int32_t height, int32_t bitsPerPixel,
                                            int32_t reserved1, const RgbQuad* colours, int32_t rowOrder,
                                            int32_t reserved2, int32_t reserved3);
DIBKRN_API int32_t DIB_CALL krnBitmapFree(BitmapDescriptor* bitmap);
DIBKRN_API int32_t DIB_CALL krnBitmapLock(BitmapDescriptor* bitmap);
DIBKRN_API int32_t DIB_CALL krnBitmapUnlock(BitmapDescriptor* bitmap);
DIBKRN_API int32_t DIB_CALL krnBitmapWriteRow(BitmapDescriptor* bitmap, const void* buffer, int32_t row,
                                              int32_t bytes);
DIBKRN_API int32_t DIB_CALL krnBitmapReadRow(BitmapDescriptor* bitmap, void* buffer, int32_t row,
                                             int32_t bytes);
DIBKRN_API int32_t DIB_CALL krnBitmapSetPalette(BitmapDescriptor* bitmap, const RgbQuad* colours,
                                                int32_t count);
DIBKRN_API int32_t DIB_CALL krnStandardPalette(RgbQuad* colours, int32_t bitsPerPixel);
DIBKRN_API int32_t DIB_CALL krnBitmapFill(BitmapDescriptor* bitmap, uint32_t colour);
DIBKRN_API int32_t DIB_CALL krnGetServiceTable(void* table);
#if defined(__cplusplus)
}
#endif

// Optional services, reached through the services table.
typedef int32_t(DIB_CALL* ApplyMaskService)(BitmapDescriptor* target, int32_t reserved,
                                            BitmapDescriptor* mask, int32_t mode);
typedef int32_t(DIB_CALL* MaskFromBitmapService)(BitmapDescriptor* source, BitmapDescriptor* mask,
                                                 int32_t descriptorSize);

DIB_CONSTANT(int32_t, APPLY_MASK_MODE, 6);

// 80 bytes of function pointers, zero until fetched; a null slot is an absent service.
typedef struct ServiceTable ServiceTable;
struct ServiceTable {
  void* slots0[2];
  ApplyMaskService svcApplyMask;
  void* slots12[14];
  MaskFromBitmapService svcMaskFromBitmap;
  void* slots72[2];
};
DIB_CHECK_SIZE(ServiceTable, 80);
DIB_CHECK_OFFSET(ServiceTable, svcApplyMask, 8);
DIB_CHECK_OFFSET(ServiceTable, svcMaskFromBitmap, 68);

// Ordinals of the services in the kernel's export table.
enum DIB_ENUM_BASE(int32_t) {
  ORDINAL_KRN_BITMAP_LOCK = 100,
  ORDINAL_KRN_BITMAP_ALLOCATE = 101,
  ORDINAL_KRN_BITMAP_CREATE = 116,
  ORDINAL_KRN_BITMAP_FILL = 123,
  ORDINAL_KRN_BITMAP_FREE = 125,
  ORDINAL_KRN_BITMAP_SET_PALETTE = 126,
  ORDINAL_KRN_BITMAP_READ_ROW = 129,
  ORDINAL_KRN_STANDARD_PALETTE = 131,
  ORDINAL_KRN_BITMAP_INIT = 134,
  ORDINAL_KRN_BITMAP_WRITE_ROW = 137,
  ORDINAL_KRN_BITMAP_UNLOCK = 141,
  ORDINAL_KRN_FILE_CLOSE = 188,
  ORDINAL_KRN_FILE_OPEN = 189,
  ORDINAL_KRN_FILE_READ = 190,
  ORDINAL_KRN_FILE_SEEK = 191,
  ORDINAL_KRN_FILE_WRITE = 192,
  ORDINAL_KRN_GET_SERVICE_TABLE = 201,
  ORDINAL_KRN_MEM_ALLOC = 282,
  ORDINAL_KRN_MEM_FREE = 283,
};
