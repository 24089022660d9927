// The file-information reader: recognises the variant of the family from the
// first bytes of an open file and describes it in ImageFileInfo, decoding no
// pixels. Fields a step does not reach stay as the caller set them.
#include "file_info.h"

#include "../interface/formats.h"
#include "../interface/result_codes.h"
#include "../kernel/services.h"
#include "byte_order.h"
#include "disk_structures.h"
#include "resolution.h"
#include "sizes.h"

namespace {

// Enough for an array header, its file header and an info header up to the resolutions.
constexpr int32_t START_BUFFER_SIZE = 64;
constexpr char RUN_LENGTH_NAME[] = "Run Length";
static_assert(sizeof(RUN_LENGTH_NAME) == 11 && sizeof(RUN_LENGTH_NAME) <= COMPRESSION_NAME_CAPACITY);
static_assert(ARRAY_INFO_HEADER_OFFSET + EXTENDED_SIZE_WITH_RESOLUTION <= START_BUFFER_SIZE);

// What the common completion needs from the header besides the stored fields.
struct HeaderFacts {
  uint16_t bitCount;
  uint32_t compression;
};

void clearBytes(uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) bytes[i] = 0;
}

// Seeks to `offset` and reads up to `count` bytes into a cleared buffer;
// returns the kernel's byte count, or 0 when the seek itself failed.
int32_t readAt(int32_t handle, int32_t offset, uint8_t* buffer, int32_t count) {
  clearBytes(buffer, count);
  if (krnFileSeek(handle, offset, SEEK_FROM_START) < 0) return 0;
  return krnFileRead(handle, buffer, count);
}

bool isIconDirectory(const uint8_t* start) {
  const uint16_t type = readU16(start + ICON_DIRECTORY_TYPE);
  return readU16(start + ICON_DIRECTORY_RESERVED) == 0 &&
         (type == ICON_TYPE_ICON || type == ICON_TYPE_CURSOR) && readU16(start + ICON_DIRECTORY_COUNT) != 0;
}

// Windows and icon headers give a resolution only where the stored value is not 0.
void storeGivenResolutions(const uint8_t* header, ImageFileInfo* info) {
  const int32_t x = readI32(header + INFO_HEADER_X_RESOLUTION);
  const int32_t y = readI32(header + INFO_HEADER_Y_RESOLUTION);
  if (x != 0) info->xResolution = dotsPerInchFromPixelsPerMetre(x);
  if (y != 0) info->yResolution = dotsPerInchFromPixelsPerMetre(y);
}

// Describes the info header at `header` (inside the 64-byte start buffer).
int32_t describeBitmapHeader(const uint8_t* header, ImageFileInfo* info, HeaderFacts* facts) {
  const uint32_t size = readU32(header + INFO_HEADER_SIZE_FIELD);
  if (size < MIN_INFO_HEADER_SIZE) return FLT_E_FORMAT;

  if (size == INFO_HEADER_SIZE) {
    facts->compression = readU32(header + INFO_HEADER_COMPRESSION);
    facts->bitCount = readU16(header + INFO_HEADER_BIT_COUNT);
    const bool plain = facts->compression == COMPRESSION_NONE || facts->compression == COMPRESSION_BITFIELDS;
    info->format = plain ? FORMAT_WIN_BMP : FORMAT_WIN_BMP_RLE;
    info->width = readI32(header + INFO_HEADER_WIDTH);
    info->height = readI32(header + INFO_HEADER_HEIGHT);
    info->bitsPerPixel = facts->bitCount;
    storeGivenResolutions(header, info);
    return FLT_OK;
  }

  if (size == CORE_HEADER_SIZE) {
    facts->compression = COMPRESSION_NONE;
    facts->bitCount = readU16(header + CORE_HEADER_BIT_COUNT);
    info->format = FORMAT_OS2_V1;
    info->width = readU16(header + CORE_HEADER_WIDTH);
    info->height = readU16(header + CORE_HEADER_HEIGHT);
    info->bitsPerPixel = facts->bitCount;
    return FLT_OK;
  }

  // Extended header: each field counts only when the stated size reaches past it.
  info->format = FORMAT_OS2_V2;
  info->width = readI32(header + INFO_HEADER_WIDTH);
  info->height = readI32(header + INFO_HEADER_HEIGHT);
  if (size < EXTENDED_SIZE_WITH_BIT_COUNT) return FLT_E_VARIANT;
  facts->bitCount = readU16(header + INFO_HEADER_BIT_COUNT);
  facts->compression =
      size >= EXTENDED_SIZE_WITH_COMPRESSION ? readU32(header + INFO_HEADER_COMPRESSION) : COMPRESSION_NONE;
  info->bitsPerPixel = facts->bitCount;
  if (size >= EXTENDED_SIZE_WITH_RESOLUTION) {
    info->xResolution = dotsPerInchFromPixelsPerMetre(readI32(header + INFO_HEADER_X_RESOLUTION));
    info->yResolution = dotsPerInchFromPixelsPerMetre(readI32(header + INFO_HEADER_Y_RESOLUTION));
  }
  return FLT_OK;
}

// Describes the image of an icon or cursor file that options->page selects.
int32_t describeIconImage(int32_t handle, const uint8_t* directory, ImageFileInfo* info, FileOptions* options,
                          HeaderFacts* facts) {
  const uint16_t type = readU16(directory + ICON_DIRECTORY_TYPE);
  const int32_t count = readU16(directory + ICON_DIRECTORY_COUNT);
  info->pageCount = count;

  // Without an option record the first image is described and nothing is written back.
  const int32_t asked = options != nullptr ? options->page : 0;
  int32_t page = asked;
  if (page > count) page = count;
  if (page < 1) page = 1;
  if (page != asked && options != nullptr) options->page = page;
  info->page = page;

  uint8_t entry[ICON_ENTRY_SIZE];
  if (readAt(handle, iconEntryOffset(page), entry, ICON_ENTRY_SIZE) <= 0) return FLT_E_READ;

  // Offsets past 2 GiB cannot be reached through the kernel's signed seek; the seek fails.
  const uint32_t imageOffset = readU32(entry + ICON_ENTRY_IMAGE_OFFSET);
  uint8_t header[ICON_IMAGE_HEADER_SIZE];
  constexpr int32_t headerBytes = static_cast<int32_t>(ICON_IMAGE_HEADER_SIZE);
  if (readAt(handle, static_cast<int32_t>(imageOffset), header, headerBytes) != headerBytes) {
    return FLT_E_READ;
  }
  if (readU32(header + INFO_HEADER_SIZE_FIELD) != ICON_IMAGE_HEADER_SIZE) return FLT_E_VARIANT;

  facts->bitCount = readU16(header + INFO_HEADER_BIT_COUNT);
  facts->compression = readU32(header + INFO_HEADER_COMPRESSION);
  info->width = readI32(header + INFO_HEADER_WIDTH);
  // The stored height counts the colour rows and the mask rows together.
  info->height = readI32(header + INFO_HEADER_HEIGHT) / ICON_HEIGHT_DIVISOR;
  info->bitsPerPixel = facts->bitCount;
  info->format = type == ICON_TYPE_ICON ? FORMAT_ICON : FORMAT_CURSOR;
  storeGivenResolutions(header, info);
  return FLT_OK;
}

bool isAcceptedBitCount(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

int32_t completeDescription(ImageFileInfo* info, const HeaderFacts& facts) {
  if (!isAcceptedBitCount(facts.bitCount)) return FLT_E_FORMAT;
  // A height of -2^31 has no positive counterpart in 32 bits.
  if (info->height == INT32_MIN) return FLT_E_FORMAT;
  if (info->height < 0) {
    info->height = -info->height;
    info->rowOrder = ROW_ORDER_TOP_FIRST;
  } else {
    info->rowOrder = ROW_ORDER_BOTTOM_FIRST;
  }
  info->colorOrder = facts.bitCount > 8 ? COLOR_ORDER_BGR : COLOR_ORDER_PALETTE;
  // The record states the size in 32-bit arithmetic that wraps for absurd dimensions.
  const uint32_t rowSize = wrappingRowSize(facts.bitCount, static_cast<uint32_t>(info->width));
  info->imageSize = static_cast<int32_t>(rowSize * static_cast<uint32_t>(info->height));
  if (facts.compression != COMPRESSION_NONE && facts.compression != COMPRESSION_BITFIELDS) {
    for (uint32_t i = 0; i < sizeof(RUN_LENGTH_NAME); ++i) info->compressionName[i] = RUN_LENGTH_NAME[i];
  }
  return FLT_OK;
}

}  // namespace

int32_t readFileInfo(InfoRequest* request) {
  ImageFileInfo* info = request->fileInfo;
  if (info == nullptr) return FLT_E_NULL;
  const int32_t handle = request->fileHandle;

  // A file shorter than the buffer leaves zeros that every later test sees.
  uint8_t start[START_BUFFER_SIZE];
  clearBytes(start, START_BUFFER_SIZE);
  krnFileSeek(handle, 0, SEEK_FROM_START);
  if (krnFileRead(handle, start, START_BUFFER_SIZE) <= 0) return FLT_E_READ;

  HeaderFacts facts = {};
  int32_t result = FLT_OK;
  if (isIconDirectory(start)) {
    result = describeIconImage(handle, start, info, request->options, &facts);
  } else {
    const uint16_t signature = readU16(start + FILE_HEADER_SIGNATURE);
    uint32_t headerOffset = PLAIN_INFO_HEADER_OFFSET;
    if (signature == SIGNATURE_BA) {
      // Only the array's first entry is described, as the plain bitmap it embeds.
      if (readU16(start + ARRAY_FILE_HEADER_OFFSET + FILE_HEADER_SIGNATURE) != SIGNATURE_BM) {
        return FLT_E_FORMAT;
      }
      headerOffset = ARRAY_INFO_HEADER_OFFSET;
    } else if (signature != SIGNATURE_BM) {
      return FLT_E_FORMAT;
    }
    result = describeBitmapHeader(start + headerOffset, info, &facts);
  }
  if (result != FLT_OK) return result;
  return completeDescription(info, facts);
}
