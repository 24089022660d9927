#include "load_driver.h"

#include "../detect/disk_structures.h"
#include "../detect/file_access.h"
#include "../detect/image_header.h"
#include "../detect/sizes.h"
#include "../interface/formats.h"
#include "../interface/result_codes.h"
#include "../kernel/services.h"
#include "color_table.h"
#include "decode_rows.h"
#include "load_raw.h"

namespace {

// Extra pixels of row buffer a caller gets whose bitmap is wider than the image.
constexpr int64_t WIDER_BITMAP_MARGIN = 4;

bool isRawFormat(int32_t format) {
  return format == FORMAT_RAW || format == FORMAT_RAW_RLE4 || format == FORMAT_RAW_RLE8 ||
         format == FORMAT_RAW_BITFIELDS;
}

// The records every load reads; the raw formats read the caller's description too.
// A missing option record means page 0, as when describing.
bool hasRequiredRecords(const LoadRequest* request) {
  if (request->fileName == nullptr || request->fileInfo == nullptr || request->bitmap == nullptr ||
      request->rowCallback == nullptr) {
    return false;
  }
  return !isRawFormat(request->fileInfo->format) || request->rawDescription != nullptr;
}

int32_t seekToPixelData(int32_t file, uint32_t offset) {
  // An offset the kernel can't take is refused before the kernel is asked anything.
  if (!fitsFileInterface(offset)) return FLT_E_SEEK;
  uint32_t position = 0;
  if (filePosition(file, &position) && position == offset) return FLT_OK;
  return seekTo(file, offset) ? FLT_OK : FLT_E_SEEK;
}

// Fills the caller's descriptive fields and palette; returns the positive height.
int32_t describeBitmap(const ImageHeader& header, const RgbQuad* colours, BitmapDescriptor* bitmap) {
  const int32_t colorCount = static_cast<int32_t>(paletteEntriesForDepth(header.bitsPerPixel));
  bitmap->colorCount = colorCount;
  // Not checked: the palette is the kernel's to keep, and a load goes on without it.
  if (header.bitsPerPixel <= 8 && colorCount > 0) krnBitmapSetPalette(bitmap, colours, colorCount);
  storeResolutions(header, &bitmap->xResolution, &bitmap->yResolution);
  bitmap->rowOrder = rowOrderOfHeight(header.height);
  if (bitmap->colorOrder != COLOR_ORDER_PALETTE && bitmap->colorOrder != COLOR_ORDER_BGR) {
    bitmap->colorOrder = colorOrderOfDepth(header.bitsPerPixel);
  }
  return rowCountOfHeight(header.height);
}

// Steps after the open; the caller closes the file whatever they return.
int32_t loadOpenFile(LoadRequest* request, int32_t file, const ServiceTable& services) {
  ImageHeader header;
  int32_t result = walkToImageHeader(file, askedPage(request->options), LOADING, &header);
  if (result == FLT_OK) result = checkImageHeader(header);
  if (result != FLT_OK) return result;
  // Pixel data the rows would not hold (another coding, a damaged field) is refused before any row.
  if (!decodesCompression(header.compression, header.bitsPerPixel)) return FLT_E_FORMAT;
  RgbQuad colours[PALETTE_CAPACITY] = {};
  int32_t layout16 = LAYOUT_555;
  result = readColorTable(file, &header, colours, &layout16);
  if (result != FLT_OK) return result;
  result = seekToPixelData(file, header.pixelDataOffset);
  if (result != FLT_OK) return result;

  BitmapDescriptor* bitmap = request->bitmap;
  const int32_t height = describeBitmap(header, colours, bitmap);
  // A wider caller bitmap gets a wider row buffer; stored rows keep the file's own stride.
  int32_t bufferWidth = header.width;
  if (bitmap->width > header.width) {
    const int64_t wider = static_cast<int64_t>(bitmap->width) + WIDER_BITMAP_MARGIN;
    bufferWidth = wider > INT32_MAX ? INT32_MAX : static_cast<int32_t>(wider);
  }
  return decodeRows(request, file,
                    {header.width, height, header.bitsPerPixel, header.compression, layout16,
                     iconMaskOf(header), services.svcApplyMask, bufferWidth});
}

}  // namespace

int32_t loadImage(LoadRequest* request) {
  if (!hasRequiredRecords(request)) return FLT_E_NULL;
  if (isRawFormat(request->fileInfo->format)) {
    const BitmapDescriptor* bitmap = request->bitmap;
    return loadRaw(request, bitmap->width, bitmap->height, bitmap->bitsPerPixel);
  }
  // This load's own table, zeroed first: a fetch that fails leaves every service absent.
  // Not checked: an absent service is the answer the mask step gives for it.
  ServiceTable services = {};
  krnGetServiceTable(&services);
  if (!isSupportedBitCount(request->bitmap->bitsPerPixel)) return FLT_E_BITS;

  const int32_t file = krnFileOpen(request->fileName, FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  if (file == FILE_INVALID_HANDLE) return FLT_E_OPEN_READ;
  const int32_t result = loadOpenFile(request, file, services);
  // Not checked: a read-only file has nothing left to lose at its close.
  krnFileClose(file);
  return result;
}
