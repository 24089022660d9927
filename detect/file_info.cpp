// The file-information reader: recognises the variant of the family from the
// first bytes of an open file and describes it in ImageFileInfo, decoding no
// pixels. Fields a step does not reach stay as the caller set them.
#include "file_info.h"

#include "../interface/formats.h"
#include "../interface/result_codes.h"
#include "../kernel/services.h"
#include "byte_order.h"
#include "disk_structures.h"
#include "image_header.h"
#include "sizes.h"

namespace {

// Enough for an array header, its file header and an info header up to the resolutions.
constexpr int32_t START_BUFFER_SIZE = 64;
constexpr char RUN_LENGTH_NAME[] = "Run Length";
static_assert(sizeof(RUN_LENGTH_NAME) == 11 && sizeof(RUN_LENGTH_NAME) <= COMPRESSION_NAME_CAPACITY);
static_assert(ARRAY_INFO_HEADER_OFFSET + EXTENDED_SIZE_WITH_RESOLUTION <= START_BUFFER_SIZE);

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

// Describes the image of an icon or cursor file that options->page selects.
int32_t describeIconImage(int32_t handle, const uint8_t* directory, ImageFileInfo* info,
                          FileOptions* options) {
  const uint16_t count = readU16(directory + ICON_DIRECTORY_COUNT);
  info->pageCount = count;
  // Without an option record the first image is described and nothing is written back.
  const int32_t asked = askedPage(options);
  const int32_t page = chooseIconPage(asked, count);
  if (page != asked && options != nullptr) options->page = page;
  info->page = page;

  ImageHeader header = {};
  const int32_t result = readIconImageHeader(handle, page, DESCRIBING, &header);
  if (result != FLT_OK) return result;
  header.iconType = readU16(directory + ICON_DIRECTORY_TYPE);
  return describeHeader(header, info);
}

// Describes the plain bitmap, or the first entry of a bitmap array, of the start buffer.
int32_t describeBitmapFile(const uint8_t* start, ImageFileInfo* info) {
  const uint16_t signature = readU16(start + FILE_HEADER_SIGNATURE);
  uint32_t headerOffset = PLAIN_INFO_HEADER_OFFSET;
  if (signature == SIGNATURE_BA) {
    // Only the array's first entry is described, as the plain bitmap it embeds.
    if (readU16(start + ARRAY_FILE_HEADER_OFFSET + FILE_HEADER_SIGNATURE) != SIGNATURE_BM)
      return FLT_E_FORMAT;
    headerOffset = ARRAY_INFO_HEADER_OFFSET;
  } else if (signature != SIGNATURE_BM) {
    return FLT_E_FORMAT;
  }
  const uint8_t* bytes = start + headerOffset;
  const uint32_t size = readU32(bytes + INFO_HEADER_SIZE_FIELD);
  // Too short to be any variant: nothing is stored.
  if (size < MIN_INFO_HEADER_SIZE) return FLT_E_FORMAT;
  ImageHeader header = {};
  header.signature = signature;
  const int32_t taken = takeInfoHeader(bytes, size, DESCRIBING, &header);
  if (taken != FLT_OK) {
    // An extended header too short for its bit count keeps its variant and dimensions.
    storeVariant(header, info);
    return taken;
  }
  return describeHeader(header, info);
}

}  // namespace

int32_t readFileInfo(InfoRequest* request) {
  ImageFileInfo* info = request->fileInfo;
  if (info == nullptr) return FLT_E_NULL;
  const int32_t handle = request->fileHandle;

  // A file shorter than the buffer leaves zeros that every later test sees.
  uint8_t start[START_BUFFER_SIZE] = {};
  // Not checked: a handle that can't be positioned gives no bytes to the read that follows.
  krnFileSeek(handle, 0, SEEK_FROM_START);
  if (krnFileRead(handle, start, START_BUFFER_SIZE) <= 0) return FLT_E_READ;

  if (isIconDirectoryHead(start, EmptyDirectory::Refused)) {
    return describeIconImage(handle, start, info, request->options);
  }
  // A first u16 of 0 that is no directory (a count of 0 among them) has no signature of the family.
  return describeBitmapFile(start, info);
}
