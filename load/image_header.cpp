/*
 * Turns the first bytes of an image file into one ImageHeader record, whichever of the supported
 * layouts the file uses. The two-byte signature picks the route: zero goes through the icon
 * directory to a single entry's image, the others through the bitmap file header to one of three
 * info header kinds. Each route reads forward and seeks where the layout demands it, so the order
 * of reads matters. Both routes fill the same record, which starts zeroed, and bit count and
 * height are checked only after the chosen route has succeeded.
 */
#include "image_header.h"

#include <cstring>

#include "../detect/byte_order.h"
#include "../detect/disk_structures.h"
#include "../interface/result_codes.h"
#include "../kernel/services.h"

namespace {

constexpr uint32_t SIGNATURE_SIZE = 2;
constexpr uint16_t SIGNATURE_ICON_FILE = 0;

// A short read and a negative error result both compare below count, so either one counts as
// failure.
bool readFully(int32_t file, uint8_t* destination, uint32_t count) {
  return krnFileRead(file, destination, static_cast<int32_t>(count)) >= static_cast<int32_t>(count);
}

bool supportedBitCount(int32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Needs all INFO_HEADER_SIZE bytes in info. Width and height are taken as signed, which keeps the
// negative height of a top-down image.
void takeWindowsFields(const uint8_t* info, ImageHeader* header) {
  header->kind = InfoHeaderKind::Windows;
  header->headerSize = INFO_HEADER_SIZE;
  header->width = readI32(info + INFO_HEADER_WIDTH);
  header->height = readI32(info + INFO_HEADER_HEIGHT);
  header->bitsPerPixel = readU16(info + INFO_HEADER_BIT_COUNT);
  header->compression = readU32(info + INFO_HEADER_COMPRESSION);
  header->xPixelsPerMetre = readI32(info + INFO_HEADER_X_RESOLUTION);
  header->yPixelsPerMetre = readI32(info + INFO_HEADER_Y_RESOLUTION);
  header->colorsUsed = readU32(info + INFO_HEADER_COLORS_USED);
}

// Goes from directory to entry to image header, and on success leaves the file just past that info
// header.
int32_t readIconImage(int32_t file, const FileOptions* options, ImageHeader* header) {
  uint8_t directory[ICON_DIRECTORY_SIZE];
  if (!readFully(file, directory, ICON_DIRECTORY_SIZE)) return FLT_E_FORMAT;
  const uint16_t type = readU16(directory + ICON_DIRECTORY_TYPE);
  const uint16_t count = readU16(directory + ICON_DIRECTORY_COUNT);
  if (readU16(directory + ICON_DIRECTORY_RESERVED) != 0 ||
      (type != ICON_TYPE_ICON && type != ICON_TYPE_CURSOR) || count == 0) {
    return FLT_E_FORMAT;
  }
  // The page asked for, clamped into the directory; the request keeps its own value.
  int32_t page = options != nullptr ? options->page : 0;
  // Pages count from 1: in a directory of 3, page 5 becomes 3, while page 0 or absent options give
  // 1.
  if (page > count) page = count;
  if (page < 1) page = 1;

  uint8_t entry[ICON_ENTRY_SIZE];
  // A seek that does not land would read another page's entry: the entry is unreadable.
  if (krnFileSeek(file, iconEntryOffset(page), SEEK_FROM_START) != iconEntryOffset(page) ||
      !readFully(file, entry, ICON_ENTRY_SIZE)) {
    return FLT_E_FORMAT;
  }
  const uint32_t imageOffset = readU32(entry + ICON_ENTRY_IMAGE_OFFSET);
  // No position of the 32-bit file interface lies there: the header cannot be read.
  if (imageOffset > INT32_MAX) return FLT_E_FORMAT;

  uint8_t info[INFO_HEADER_SIZE];
  // The size field must match exactly, so an entry holding anything else, such as a PNG stream, is
  // refused here.
  if (krnFileSeek(file, static_cast<int32_t>(imageOffset), SEEK_FROM_START) !=
          static_cast<int32_t>(imageOffset) ||
      !readFully(file, info, INFO_HEADER_SIZE) ||
      readU32(info + INFO_HEADER_SIZE_FIELD) != ICON_IMAGE_HEADER_SIZE) {
    return FLT_E_FORMAT;
  }
  takeWindowsFields(info, header);
  // The header's height counts the colour rows and the mask rows together.
  header->height /= ICON_HEIGHT_DIVISOR;
  // The directory carries no data offset: the pixels follow the header and the colour table.
  const uint64_t offset = static_cast<uint64_t>(imageOffset) + ICON_IMAGE_HEADER_SIZE +
                          static_cast<uint64_t>(PALETTE_ENTRY_SIZE) *
                              storedColorEntries(header->bitsPerPixel, header->colorsUsed);
  // Saturates instead of wrapping, so an oversized sum can't pass for a small offset near the
  // start of the file.
  header->pixelDataOffset = offset > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(offset);
  return FLT_OK;
}

// An info header of any size but 12 and 40: up to 64 bytes are read, the rest skipped.
int32_t readExtendedHeader(int32_t file, uint32_t size, ImageHeader* header) {
  // Zeroed because a short header fills only its first bytes; the remainder must not be read as
  // leftover stack data.
  uint8_t info[EXTENDED_HEADER_SIZE] = {};
  const uint32_t kept = size <= EXTENDED_HEADER_SIZE ? size : EXTENDED_HEADER_SIZE;
  if (!readFully(file, info, kept)) return FLT_E_FORMAT;
  if (size > EXTENDED_HEADER_SIZE) {
    // A stated size of 100 keeps 64 bytes and skips 36, which leaves the file at the header's end.
    const uint32_t rest = size - EXTENDED_HEADER_SIZE;
    if (rest > INT32_MAX || krnFileSeek(file, static_cast<int32_t>(rest), SEEK_FROM_CURRENT) == -1) {
      return FLT_E_FORMAT;
    }
  }
  // Without a bit count the rows can't be laid out, so a header too short to hold one is refused.
  if (size < EXTENDED_SIZE_WITH_BIT_COUNT) return FLT_E_FORMAT;
  header->kind = InfoHeaderKind::Extended;
  header->headerSize = size;
  header->width = readI32(info + INFO_HEADER_WIDTH);
  header->height = readI32(info + INFO_HEADER_HEIGHT);
  header->bitsPerPixel = readU16(info + INFO_HEADER_BIT_COUNT);
  // A field counts only when the stated size reaches past it.
  if (size >= EXTENDED_SIZE_WITH_COMPRESSION) header->compression = readU32(info + INFO_HEADER_COMPRESSION);
  if (size >= EXTENDED_SIZE_WITH_RESOLUTION) {
    header->xPixelsPerMetre = readI32(info + INFO_HEADER_X_RESOLUTION);
    header->yPixelsPerMetre = readI32(info + INFO_HEADER_Y_RESOLUTION);
  }
  // Zero makes storedColorEntries answer the full 2^bits entries for depths up to 8.
  header->colorsUsed = 0;
  return FLT_OK;
}

int32_t readBitmapHeaders(int32_t file, ImageHeader* header) {
  // Remembers where the info header starts, because its size is known only after part of it has
  // been read.
  uint32_t infoOffset = PLAIN_INFO_HEADER_OFFSET;
  if (header->signature == SIGNATURE_BA) {
    uint8_t array[ARRAY_HEADER_SIZE];
    if (!readFully(file, array, ARRAY_HEADER_SIZE) ||
        readU16(array + ARRAY_HEADER_SIGNATURE) != SIGNATURE_BA) {
      return FLT_E_FORMAT;
    }
    infoOffset = ARRAY_INFO_HEADER_OFFSET;
  }
  uint8_t fileHeader[FILE_HEADER_SIZE];
  if (!readFully(file, fileHeader, FILE_HEADER_SIZE) ||
      readU16(fileHeader + FILE_HEADER_SIGNATURE) != SIGNATURE_BM) {
    return FLT_E_FORMAT;
  }
  header->pixelDataOffset = readU32(fileHeader + FILE_HEADER_DATA_OFFSET);

  // The core header is the smallest kind, so its length is read first: enough to learn the size,
  // and already complete if the kind is Core.
  uint8_t start[CORE_HEADER_SIZE];
  if (!readFully(file, start, CORE_HEADER_SIZE)) return FLT_E_FORMAT;
  const uint32_t size = readU32(start + CORE_HEADER_SIZE_FIELD);
  if (size == CORE_HEADER_SIZE) {
    header->kind = InfoHeaderKind::Core;
    header->headerSize = size;
    // Core dimensions are unsigned 16-bit values, so the height can't be negative and never marks
    // a top-down image.
    header->width = readU16(start + CORE_HEADER_WIDTH);
    header->height = readU16(start + CORE_HEADER_HEIGHT);
    header->bitsPerPixel = readU16(start + CORE_HEADER_BIT_COUNT);
    header->compression = COMPRESSION_NONE;
    return FLT_OK;
  }
  // The bytes read so far belong to a larger header, which the readers below take whole from its
  // first byte.
  if (krnFileSeek(file, static_cast<int32_t>(infoOffset), SEEK_FROM_START) !=
      static_cast<int32_t>(infoOffset)) {
    return FLT_E_SEEK;
  }
  if (size == INFO_HEADER_SIZE) {
    uint8_t info[INFO_HEADER_SIZE];
    if (!readFully(file, info, INFO_HEADER_SIZE)) return FLT_E_FORMAT;
    takeWindowsFields(info, header);
    return FLT_OK;
  }
  return readExtendedHeader(file, size, header);
}

}  // namespace

// With 4 bits, full is 16: a colorsUsed of 10 gives 10, while 0 or 20 gives 16.
uint32_t storedColorEntries(int32_t bits, uint32_t colorsUsed) {
  if (bits < 1 || bits > 8) return 0;
  const uint32_t full = 1u << bits;
  return (colorsUsed != 0 && colorsUsed <= full) ? colorsUsed : full;
}

int32_t readImageHeader(int32_t file, const FileOptions* options, ImageHeader* header) {
  // Fields that a header kind lacks, such as the resolutions of a core header, stay 0 through
  // this.
  std::memset(header, 0, sizeof(*header));
  uint8_t signature[SIGNATURE_SIZE];
  if (!readFully(file, signature, SIGNATURE_SIZE)) return FLT_E_FORMAT;
  header->signature = readU16(signature);
  if (header->signature != SIGNATURE_BM && header->signature != SIGNATURE_BA &&
      header->signature != SIGNATURE_ICON_FILE) {
    return FLT_E_FORMAT;
  }
  // Both readers parse the signature again as part of their own first structure, so they must
  // start at byte 0.
  krnFileSeek(file, 0, SEEK_FROM_START);

  const int32_t result = header->signature == SIGNATURE_ICON_FILE ? readIconImage(file, options, header)
                                                                  : readBitmapHeaders(file, header);
  if (result != FLT_OK) return result;
  if (!supportedBitCount(header->bitsPerPixel)) return FLT_E_FORMAT;
  // A height whose magnitude has no 32-bit value describes no image.
  if (header->height == INT32_MIN) return FLT_E_FORMAT;
  return FLT_OK;
}
