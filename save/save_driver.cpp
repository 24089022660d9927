/*
 * Writes a bitmap into a new file of the requested format, taking the pixels from the request's
 * callbacks. saveImage lets prepareSave fill a local service table and settle the request's format
 * and flags, then hands both to saveNewFile, which relies on those checks. There a SaveSession
 * carries the work bitmap, row buffer, colour table, mask and file handle from step to step. The
 * start callback and the mask come before the file is opened; headers, image rows and the closing
 * part then follow in file order. Each way out of saveNewFile ends in closeSave, which runs the
 * end callback.
 */
#include "save_driver.h"

#include "../detect/disk_structures.h"
#include "../detect/file_access.h"
#include "../interface/formats.h"
#include "../interface/result_codes.h"
#include "../kernel/services.h"
#include "check_work_bitmap.h"
#include "icon_mask_save.h"
#include "rle_encode.h"
#include "row_range.h"
#include "save_session.h"
#include "write_headers.h"

namespace {

constexpr int32_t ICON_MAX_DIMENSION = 255;
constexpr int32_t CORE_HEADER_MAX_DIMENSION = 65535;  // the core header's fields are 16 bits

HeaderKind headerKindFor(int32_t format) {
  switch (format) {
    case FORMAT_WIN_BMP: return KIND_WIN_BMP;
    case FORMAT_WIN_BMP_RLE: return KIND_WIN_BMP_RLE;
    case FORMAT_OS2_V1: return KIND_OS2_V1;
    case FORMAT_ICON: return KIND_ICON;
    case FORMAT_CURSOR: return KIND_CURSOR;
    default: return KIND_OS2_V2;
  }
}

// The depths each format takes, then the dimensions its headers can hold.
int32_t checkDepthAndSize(int32_t format, int32_t depth, const BitmapDescriptor* source) {
  if (format == FORMAT_WIN_BMP) return isSupportedBitCount(depth) ? FLT_OK : FLT_E_BITS;
  // Only the Windows bitmap stores 16 and 32 bits.
  if (!isSupportedBitCount(depth) || depth == 16 || depth == 32) return FLT_E_BITS;
  // buildIconEntry stores each dimension in one byte, so 255 is the largest that fits: 256 would
  // be written as 0.
  if (isIconFormat(format) && (source->width > ICON_MAX_DIMENSION || source->height > ICON_MAX_DIMENSION)) {
    return FLT_E_ICON_SIZE;
  }
  if (format == FORMAT_OS2_V1 &&
      (source->width > CORE_HEADER_MAX_DIMENSION || source->height > CORE_HEADER_MAX_DIMENSION)) {
    return FLT_E_ICON_SIZE;
  }
  return FLT_OK;
}

}  // namespace

bool isIconFormat(int32_t format) { return format == FORMAT_ICON || format == FORMAT_CURSOR; }

int32_t prepareSave(SaveRequest* request, ServiceTable* services) {
  // This save's own table, zeroed first: a fetch that fails leaves every service absent.
  // Not checked: without the mask service the plain mask is made.
  *services = {};
  krnGetServiceTable(services);
  if (request->fileName == nullptr || request->bitmap == nullptr || request->saveStartCallback == nullptr ||
      request->saveRowCallback == nullptr || request->saveEndCallback == nullptr) {
    return FLT_E_NULL;
  }
  const int32_t depth = request->bitsPerPixel;
  const int32_t refused = checkDepthAndSize(request->format, depth, request->bitmap);
  if (refused != FLT_OK) return refused;
  if (isIconFormat(request->format) && request->options == nullptr) return FLT_E_NULL;

  // 84 is run-length only at 4 and 8 bits; other depths are written plain, and the caller sees it.
  if (request->format == FORMAT_WIN_BMP_RLE && depth != 4 && depth != 8) request->format = FORMAT_WIN_BMP;
  // This must happen before beginSaveSession copies the request's flags, or the callbacks would
  // work without the bit.
  if (depth > 8) request->flags |= SAVE_DEEP_PIXELS;
  return FLT_OK;
}

int32_t saveNewFile(SaveRequest* request, const ServiceTable& services) {
  const BitmapDescriptor* source = request->bitmap;
  const int32_t depth = request->bitsPerPixel;
  const HeaderKind kind = headerKindFor(request->format);
  SaveSession save = beginSaveSession(request, FILE_INVALID_HANDLE);
  HeaderSizes sizes;
  const int32_t started = startSave(save, kind, &sizes);
  if (started < SAVE_GO_ON) return closeSave(save, started);

  if (kind == KIND_ICON || kind == KIND_CURSOR) {
    // Made before the file is opened, so that a failure here leaves an existing file of that name
    // untouched.
    save.mask = createIconMask(source, services.svcMaskFromBitmap);
    if (save.mask == nullptr) return closeSave(save, FLT_E_MEMORY);
  }

  save.file = krnFileOpen(request->fileName, FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE);
  if (save.file == FILE_INVALID_HANDLE) return closeSave(save, FLT_E_OPEN_WRITE);
  if (writeHeaders(save.file, save.workBitmap, depth, kind, save.colorTable) != FLT_OK) {
    return endFileAndCloseSave(save, FLT_E_WRITE);
  }

  // With 3 rows the range runs 0, 1, 2 when the source keeps its bottom row first, else 2, 1, 0.
  // The mask rows below reuse it, so both parts of an icon are stored in the same order.
  const RowRange rows = storedRowRange(source->rowOrder, source->height);
  const int32_t status = writeImageRows(save, kind, rows, started);
  if (status != SAVE_GO_ON) return endFileAndCloseSave(save, status);

  if (kind == KIND_WIN_BMP_RLE) {
    bool lostEnd = false;
    // writeHeaders stated the sizes of plain rows, because the encoded length is known only now.
    // lostEnd goes on to endFileAndCloseSave, which then leaves out the cut.
    const int32_t finished = finishRleFile(save.file, depth, &lostEnd);
    return endFileAndCloseSave(save, finished, lostEnd);
  }
  if (save.mask != nullptr) {
    // The mask rows follow the last colour row, so the row buffer is free to be passed on. They
    // are written before endFileAndCloseSave runs, which puts the cut behind them.
    return endFileAndCloseSave(
        save, writeMaskRows(save.file, save.mask, save.rowBuffer, rows.first, rows.end, rows.step));
  }
  return endFileAndCloseSave(save, FLT_OK);
}

int32_t saveImage(SaveRequest* request) {
  ServiceTable services;
  const int32_t prepared = prepareSave(request, &services);
  if (prepared != FLT_OK) return prepared;
  return saveNewFile(request, services);
}
