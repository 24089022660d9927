#include "image_header.h"

#include <cstring>

#include "../interface/formats.h"
#include "../kernel/services.h"
#include "byte_order.h"
#include "disk_structures.h"
#include "file_access.h"
#include "resolution.h"
#include "sizes.h"

namespace {

constexpr uint32_t SIGNATURE_SIZE = 2;

// Positions the file for a header read. An exact reading needs the seek to
// land there; a lenient one only a seek the kernel did not refuse, and hands
// offsets past 2 GiB on as the negative positions the kernel refuses.
bool positionAt(int32_t file, uint32_t offset, const HeaderReading& reading) {
  if (!reading.exact) return seekLeniently(file, offset);
  return seekTo(file, offset);
}

// Reads a directory entry into a cleared buffer: an exact reading needs all of
// it, a lenient one any byte (the rest stays 0).
bool readEntry(int32_t file, uint8_t* entry, const HeaderReading& reading) {
  std::memset(entry, 0, ICON_ENTRY_SIZE);
  const int32_t got = krnFileRead(file, entry, ICON_ENTRY_SIZE);
  return reading.exact ? got >= static_cast<int32_t>(ICON_ENTRY_SIZE) : got > 0;
}

void takeExtendedFields(const uint8_t* bytes, uint32_t size, ImageHeader* header) {
  header->bitsPerPixel = readU16(bytes + INFO_HEADER_BIT_COUNT);
  // Each field counts only when the stated size reaches past it.
  header->compression =
      size >= EXTENDED_SIZE_WITH_COMPRESSION ? readU32(bytes + INFO_HEADER_COMPRESSION) : COMPRESSION_NONE;
  if (size >= EXTENDED_SIZE_WITH_RESOLUTION) {
    header->xPixelsPerMetre = readI32(bytes + INFO_HEADER_X_RESOLUTION);
    header->yPixelsPerMetre = readI32(bytes + INFO_HEADER_Y_RESOLUTION);
  }
  header->colorsUsed = 0;
}

// An info header of any size but 12 and 40: up to 64 bytes are read, the rest skipped.
int32_t readExtendedHeader(int32_t file, uint32_t size, ImageHeader* header) {
  uint8_t info[EXTENDED_HEADER_SIZE] = {};
  const uint32_t kept = size <= EXTENDED_HEADER_SIZE ? size : EXTENDED_HEADER_SIZE;
  if (!readExact(file, info, kept)) return FLT_E_FORMAT;
  if (size > EXTENDED_HEADER_SIZE) {
    const uint32_t rest = size - EXTENDED_HEADER_SIZE;
    if (!skipForward(file, rest)) return FLT_E_FORMAT;
  }
  const int32_t taken = takeInfoHeader(info, size, LOADING, header);
  if (taken != FLT_OK) return taken;
  // The Windows sizes that hold the masks themselves; an OS/2 header's bytes 40 to 51 are no masks.
  if (carriesColorMasks(size)) {
    header->masksInHeader = true;
    header->redMask = readU32(info + INFO_HEADER_RED_MASK);
    header->greenMask = readU32(info + INFO_HEADER_GREEN_MASK);
    header->blueMask = readU32(info + INFO_HEADER_BLUE_MASK);
  }
  return FLT_OK;
}

int32_t readBitmapHeaders(int32_t file, ImageHeader* header) {
  uint32_t infoOffset = PLAIN_INFO_HEADER_OFFSET;
  if (header->signature == SIGNATURE_BA) {
    uint8_t array[ARRAY_HEADER_SIZE];
    if (!readExact(file, array, ARRAY_HEADER_SIZE) ||
        readU16(array + ARRAY_HEADER_SIGNATURE) != SIGNATURE_BA) {
      return FLT_E_FORMAT;
    }
    infoOffset = ARRAY_INFO_HEADER_OFFSET;
  }
  uint8_t fileHeader[FILE_HEADER_SIZE];
  if (!readExact(file, fileHeader, FILE_HEADER_SIZE) ||
      readU16(fileHeader + FILE_HEADER_SIGNATURE) != SIGNATURE_BM) {
    return FLT_E_FORMAT;
  }
  header->pixelDataOffset = readU32(fileHeader + FILE_HEADER_DATA_OFFSET);

  uint8_t start[CORE_HEADER_SIZE];
  if (!readExact(file, start, CORE_HEADER_SIZE)) return FLT_E_FORMAT;
  const uint32_t size = readU32(start + CORE_HEADER_SIZE_FIELD);
  // A core header is read whole with its size; the file is right after it.
  if (size == CORE_HEADER_SIZE) return takeInfoHeader(start, size, LOADING, header);
  if (!seekTo(file, infoOffset)) return FLT_E_SEEK;
  if (size == INFO_HEADER_SIZE) {
    uint8_t info[INFO_HEADER_SIZE];
    if (!readExact(file, info, INFO_HEADER_SIZE)) return FLT_E_FORMAT;
    return takeInfoHeader(info, size, LOADING, header);
  }
  return readExtendedHeader(file, size, header);
}

}  // namespace

bool isIconDirectoryHead(const uint8_t* head, EmptyDirectory empty) {
  const uint16_t type = readU16(head + ICON_DIRECTORY_TYPE);
  return readU16(head + ICON_DIRECTORY_RESERVED) == 0 &&
         (type == ICON_TYPE_ICON || type == ICON_TYPE_CURSOR) &&
         (empty == EmptyDirectory::Accepted || readU16(head + ICON_DIRECTORY_COUNT) != 0);
}

int32_t chooseIconPage(int32_t asked, uint16_t count) {
  if (asked > count) return count;
  return asked < 1 ? 1 : asked;
}

int32_t takeInfoHeader(const uint8_t* bytes, uint32_t size, const HeaderReading& reading,
                       ImageHeader* header) {
  if (size < MIN_INFO_HEADER_SIZE) return FLT_E_FORMAT;
  header->headerSize = size;
  if (size == CORE_HEADER_SIZE) {
    header->kind = InfoHeaderKind::Core;
    header->width = readU16(bytes + CORE_HEADER_WIDTH);
    header->height = readU16(bytes + CORE_HEADER_HEIGHT);
    header->bitsPerPixel = readU16(bytes + CORE_HEADER_BIT_COUNT);
    header->compression = COMPRESSION_NONE;
    return FLT_OK;
  }
  header->width = readI32(bytes + INFO_HEADER_WIDTH);
  header->height = readI32(bytes + INFO_HEADER_HEIGHT);
  if (size == INFO_HEADER_SIZE) {
    header->kind = InfoHeaderKind::Windows;
    header->bitsPerPixel = readU16(bytes + INFO_HEADER_BIT_COUNT);
    header->compression = readU32(bytes + INFO_HEADER_COMPRESSION);
    header->xPixelsPerMetre = readI32(bytes + INFO_HEADER_X_RESOLUTION);
    header->yPixelsPerMetre = readI32(bytes + INFO_HEADER_Y_RESOLUTION);
    header->colorsUsed = readU32(bytes + INFO_HEADER_COLORS_USED);
    return FLT_OK;
  }
  header->kind = InfoHeaderKind::Extended;
  if (size < EXTENDED_SIZE_WITH_BIT_COUNT) return reading.unusableHeader;
  takeExtendedFields(bytes, size, header);
  return FLT_OK;
}

int32_t readIconImageHeader(int32_t file, int32_t page, const HeaderReading& reading, ImageHeader* header) {
  uint8_t entry[ICON_ENTRY_SIZE];
  const uint32_t entryOffset = iconEntryOffset(page);
  // A seek that does not land would read another page's entry.
  if (!positionAt(file, entryOffset, reading) || !readEntry(file, entry, reading)) return reading.shortRead;

  const uint32_t imageOffset = readU32(entry + ICON_ENTRY_IMAGE_OFFSET);
  header->iconImageBytes = readU32(entry + ICON_ENTRY_IMAGE_SIZE);
  uint8_t info[ICON_IMAGE_HEADER_SIZE] = {};
  if (!positionAt(file, imageOffset, reading) || !readExact(file, info, ICON_IMAGE_HEADER_SIZE)) {
    return reading.shortRead;
  }
  if (readU32(info + INFO_HEADER_SIZE_FIELD) != ICON_IMAGE_HEADER_SIZE) return reading.unusableHeader;
  const int32_t taken = takeInfoHeader(info, ICON_IMAGE_HEADER_SIZE, reading, header);
  if (taken != FLT_OK) return taken;
  // The header's height counts the colour rows and the mask rows together.
  header->height /= ICON_HEIGHT_DIVISOR;
  // The directory carries no data offset: the pixels follow the header and the colour table.
  const uint64_t offset = static_cast<uint64_t>(imageOffset) + ICON_IMAGE_HEADER_SIZE +
                          static_cast<uint64_t>(PALETTE_ENTRY_SIZE) *
                              storedColorEntries(header->bitsPerPixel, header->colorsUsed);
  header->pixelDataOffset = offset > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(offset);
  return FLT_OK;
}

int32_t checkImageHeader(const ImageHeader& header) {
  if (!isSupportedBitCount(header.bitsPerPixel)) return FLT_E_FORMAT;
  // A height whose magnitude has no 32-bit value describes no image.
  if (header.height == INT32_MIN) return FLT_E_FORMAT;
  return FLT_OK;
}

uint32_t storedColorEntries(int32_t bits, uint32_t colorsUsed) {
  const uint32_t full = paletteEntriesForDepth(bits);
  return (colorsUsed != 0 && colorsUsed <= full) ? colorsUsed : full;
}

void storeResolutions(const ImageHeader& header, int32_t* x, int32_t* y) {
  switch (header.kind) {
    case InfoHeaderKind::Windows:
      // A stored 0 means "not given".
      if (header.xPixelsPerMetre != 0) *x = dotsPerInchFromPixelsPerMetre(header.xPixelsPerMetre);
      if (header.yPixelsPerMetre != 0) *y = dotsPerInchFromPixelsPerMetre(header.yPixelsPerMetre);
      break;
    case InfoHeaderKind::Extended:
      if (header.headerSize >= EXTENDED_SIZE_WITH_RESOLUTION) {
        *x = dotsPerInchFromPixelsPerMetre(header.xPixelsPerMetre);
        *y = dotsPerInchFromPixelsPerMetre(header.yPixelsPerMetre);
      }
      break;
    case InfoHeaderKind::Core: break;
  }
}

int32_t rowCountOfHeight(int32_t storedHeight) { return storedHeight < 0 ? -storedHeight : storedHeight; }

int32_t rowOrderOfHeight(int32_t storedHeight) {
  return storedHeight < 0 ? ROW_ORDER_TOP_FIRST : ROW_ORDER_BOTTOM_FIRST;
}

int32_t colorOrderOfDepth(int32_t bitsPerPixel) {
  return bitsPerPixel > 8 ? COLOR_ORDER_BGR : COLOR_ORDER_PALETTE;
}

int32_t readImageHeader(int32_t file, int32_t page, ImageHeader* header) {
  std::memset(header, 0, sizeof(*header));
  uint8_t signature[SIGNATURE_SIZE];
  if (!readExact(file, signature, SIGNATURE_SIZE)) return FLT_E_FORMAT;
  header->signature = readU16(signature);
  if (header->signature != SIGNATURE_BM && header->signature != SIGNATURE_BA &&
      header->signature != SIGNATURE_ICON_FILE) {
    return FLT_E_FORMAT;
  }
  // Seeking back to byte 0 of a file that just gave its first two bytes does not fail.
  krnFileSeek(file, 0, SEEK_FROM_START);

  int32_t result = FLT_OK;
  if (header->signature == SIGNATURE_ICON_FILE) {
    uint8_t directory[ICON_DIRECTORY_SIZE];
    if (!readExact(file, directory, ICON_DIRECTORY_SIZE) ||
        !isIconDirectoryHead(directory, EmptyDirectory::Refused)) {
      return FLT_E_FORMAT;
    }
    header->iconType = readU16(directory + ICON_DIRECTORY_TYPE);
    // The request keeps the page it asked for.
    const int32_t chosen = chooseIconPage(page, readU16(directory + ICON_DIRECTORY_COUNT));
    result = readIconImageHeader(file, chosen, LOADING, header);
  } else {
    result = readBitmapHeaders(file, header);
  }
  if (result != FLT_OK) return result;
  return checkImageHeader(*header);
}
