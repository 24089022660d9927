// The file-information reader: recognises the variant of the family from the
// first bytes of an open file and describes it in ImageFileInfo, decoding no
// pixels. Fields a step does not reach stay as the caller set them.
#include "file_info.h"

#include "../interface/formats.h"
#include "../interface/result_codes.h"
#include "disk_structures.h"
#include "image_header.h"
#include "sizes.h"

namespace {

constexpr char RUN_LENGTH_NAME[] = "Run Length";
static_assert(sizeof(RUN_LENGTH_NAME) == 11 && sizeof(RUN_LENGTH_NAME) <= COMPRESSION_NAME_CAPACITY);

int32_t formatOf(const ImageHeader& header) {
  if (header.iconType != 0) return header.iconType == ICON_TYPE_ICON ? FORMAT_ICON : FORMAT_CURSOR;
  switch (header.kind) {
    case InfoHeaderKind::Core: return FORMAT_OS2_V1;
    case InfoHeaderKind::Extended: return FORMAT_OS2_V2;
    case InfoHeaderKind::Windows: break;
  }
  const bool plain = header.compression == COMPRESSION_NONE || header.compression == COMPRESSION_BITFIELDS;
  return plain ? FORMAT_WIN_BMP : FORMAT_WIN_BMP_RLE;
}

// The variant and the dimensions, stored as soon as the header's size is known.
void storeVariant(const ImageHeader& header, ImageFileInfo* info) {
  info->format = formatOf(header);
  info->width = header.width;
  info->height = header.height;
}

// Everything the header states; the depth and height rules come after, with these fields stored.
int32_t describeHeader(const ImageHeader& header, ImageFileInfo* info) {
  storeVariant(header, info);
  info->bitsPerPixel = header.bitsPerPixel;
  storeResolutions(header, &info->xResolution, &info->yResolution);
  const int32_t checked = checkImageHeader(header);
  if (checked != FLT_OK) return checked;
  info->rowOrder = rowOrderOfHeight(header.height);
  info->height = rowCountOfHeight(header.height);
  info->colorOrder = colorOrderOfDepth(header.bitsPerPixel);
  // The record states the size in 32-bit arithmetic that wraps for absurd dimensions.
  info->imageSize = static_cast<int32_t>(wrappingImageSize(static_cast<uint32_t>(header.bitsPerPixel),
                                                           static_cast<uint32_t>(info->width),
                                                           static_cast<uint32_t>(info->height)));
  if (header.compression != COMPRESSION_NONE && header.compression != COMPRESSION_BITFIELDS) {
    for (uint32_t i = 0; i < sizeof(RUN_LENGTH_NAME); ++i) info->compressionName[i] = RUN_LENGTH_NAME[i];
  }
  return FLT_OK;
}

// The page of an icon or cursor file: the one described and the directory's
// count; a page that was clamped is written back to the option record.
void storePage(const ImageHeader& header, int32_t asked, ImageFileInfo* info, FileOptions* options) {
  info->pageCount = header.iconCount;
  // Without an option record the first image is described and nothing is written back.
  if (header.iconPage != asked && options != nullptr) options->page = header.iconPage;
  info->page = header.iconPage;
}

}  // namespace

int32_t readFileInfo(InfoRequest* request) {
  ImageFileInfo* info = request->fileInfo;
  if (info == nullptr) return FLT_E_NULL;
  FileOptions* options = request->options;
  const int32_t asked = askedPage(options);

  ImageHeader header;
  const int32_t walked = walkToImageHeader(request->fileHandle, asked, DESCRIBING, &header);
  if (header.iconType != 0) storePage(header, asked, info, options);
  if (walked != FLT_OK) {
    // An extended header too short for its bit count keeps its variant and dimensions.
    if (header.kind == InfoHeaderKind::Extended) storeVariant(header, info);
    return walked;
  }
  return describeHeader(header, info);
}
