#include "image_header.h"

#include <cstring>

#include "../interface/formats.h"
#include "byte_order.h"
#include "disk_structures.h"
#include "file_access.h"
#include "resolution.h"
#include "sizes.h"

namespace {

constexpr uint32_t SIGNATURE_SIZE = 2;
// Bytes a description reads at once: an array header, its file header and an
// info header up to the resolutions.
constexpr uint32_t WALK_START_SIZE = 64;
static_assert(ARRAY_INFO_HEADER_OFFSET + EXTENDED_SIZE_WITH_RESOLUTION <= WALK_START_SIZE);

// The structures of the file's start as the walk reaches them: from the bytes
// read at once, or from the file, where each one is read at the position the
// walk has left it.
struct FileStart {
  int32_t file;
  const HeaderReading& reading;
  uint8_t bytes[WALK_START_SIZE];  // a file shorter than this leaves zeros that every later test sees
};

// `count` bytes at `offset` into out; bytes past those read at once are 0.
bool takeStart(const FileStart& start, uint32_t offset, uint32_t count, uint8_t* out) {
  if (!start.reading.startInOneRead) return readExact(start.file, out, count);
  std::memset(out, 0, count);
  if (offset < WALK_START_SIZE) {
    const uint32_t held = WALK_START_SIZE - offset;
    std::memcpy(out, start.bytes + offset, count < held ? count : held);
  }
  return true;
}

// Back to a structure of the start the walk has read past; bytes read at once need no seek.
bool returnInStart(const FileStart& start, uint32_t offset) {
  return start.reading.startInOneRead || seekTo(start.file, offset);
}

// Past header bytes the walk does not take; only a refused seek fails.
bool skipInStart(const FileStart& start, uint32_t count) {
  return start.reading.startInOneRead || skipForward(start.file, count);
}

// Positions the file for a structure beyond the start. An exact reading needs
// the seek to land there; a lenient one only a seek the kernel did not refuse.
bool positionAt(int32_t file, uint32_t offset, const HeaderReading& reading) {
  return reading.exact ? seekTo(file, offset) : seekLeniently(file, offset);
}

// Reads a directory entry into a cleared buffer: an exact reading needs all of
// it, a lenient one any byte (the rest stays 0).
bool readEntry(int32_t file, uint8_t* entry, const HeaderReading& reading) {
  std::memset(entry, 0, ICON_ENTRY_SIZE);
  return reading.exact ? readExact(file, entry, ICON_ENTRY_SIZE) : readAny(file, entry, ICON_ENTRY_SIZE);
}

// The page an icon or cursor read takes: the one asked for, clamped into 1 to count.
int32_t chooseIconPage(int32_t asked, uint16_t count) {
  if (asked > count) return count;
  return asked < 1 ? 1 : asked;
}

bool isFamilySignature(uint16_t signature) {
  return signature == SIGNATURE_BM || signature == SIGNATURE_BA || signature == SIGNATURE_ICON_FILE;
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

// Takes the fields of an info header of stated `size` from `bytes`, which hold
// it up to its resolutions (12 bytes of a core header). Below 12 bytes nothing
// is taken and the answer is FLT_E_FORMAT; an extended header of 13 to 15 bytes
// keeps its kind, width and height and answers reading.unusableHeader.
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

// The info header at `offset` of the start. A core header is read whole with
// its size; any other is read again from its start, up to 64 bytes of it, and
// its rest is skipped.
int32_t takeBitmapInfoHeader(const FileStart& start, uint32_t offset, ImageHeader* header) {
  uint8_t info[EXTENDED_HEADER_SIZE] = {};
  if (!takeStart(start, offset, CORE_HEADER_SIZE, info)) return FLT_E_FORMAT;
  const uint32_t size = readU32(info + INFO_HEADER_SIZE_FIELD);
  if (size == CORE_HEADER_SIZE) return takeInfoHeader(info, size, start.reading, header);
  if (!returnInStart(start, offset)) return FLT_E_SEEK;
  const uint32_t kept = size <= EXTENDED_HEADER_SIZE ? size : EXTENDED_HEADER_SIZE;
  if (!takeStart(start, offset, kept, info)) return FLT_E_FORMAT;
  if (size > EXTENDED_HEADER_SIZE && !skipInStart(start, size - EXTENDED_HEADER_SIZE)) return FLT_E_FORMAT;
  const int32_t taken = takeInfoHeader(info, size, start.reading, header);
  if (taken != FLT_OK) return taken;
  // The Windows sizes that hold the masks themselves; an OS/2 header's bytes 40 to 51 are no masks.
  if (start.reading.takesHeaderMasks && carriesColorMasks(size)) {
    header->masksInHeader = true;
    header->redMask = readU32(info + INFO_HEADER_RED_MASK);
    header->greenMask = readU32(info + INFO_HEADER_GREEN_MASK);
    header->blueMask = readU32(info + INFO_HEADER_BLUE_MASK);
  }
  return FLT_OK;
}

// A plain bitmap, or the first entry of a bitmap array: its file header must
// carry "BM" and gives the data offset; the info header follows it.
int32_t walkBitmapFile(const FileStart& start, ImageHeader* header) {
  uint32_t fileHeaderOffset = PLAIN_FILE_HEADER_OFFSET;
  if (header->signature == SIGNATURE_BA) {
    uint8_t array[ARRAY_HEADER_SIZE];
    if (!takeStart(start, 0, ARRAY_HEADER_SIZE, array) ||
        readU16(array + ARRAY_HEADER_SIGNATURE) != SIGNATURE_BA) {
      return FLT_E_FORMAT;
    }
    // Only the array's first entry is read, as the plain bitmap it embeds.
    fileHeaderOffset = ARRAY_FILE_HEADER_OFFSET;
  }
  uint8_t fileHeader[FILE_HEADER_SIZE];
  if (!takeStart(start, fileHeaderOffset, FILE_HEADER_SIZE, fileHeader) ||
      readU16(fileHeader + FILE_HEADER_SIGNATURE) != SIGNATURE_BM) {
    return FLT_E_FORMAT;
  }
  header->pixelDataOffset = readU32(fileHeader + FILE_HEADER_DATA_OFFSET);
  return takeBitmapInfoHeader(start, fileHeaderOffset + FILE_HEADER_SIZE, header);
}

// Reads the directory entry of `page` and the 40-byte header it points to,
// and fills header as a Windows-kind image of half the stored height.
int32_t readIconImageHeader(int32_t file, int32_t page, const HeaderReading& reading, ImageHeader* header) {
  uint8_t entry[ICON_ENTRY_SIZE];
  // A seek that does not land would read another page's entry.
  if (!positionAt(file, iconEntryOffset(page), reading) || !readEntry(file, entry, reading)) {
    return reading.shortRead;
  }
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

// An icon or cursor file: its directory, then the entry of the page asked for, clamped.
int32_t walkIconFile(const FileStart& start, int32_t page, ImageHeader* header) {
  uint8_t directory[ICON_DIRECTORY_SIZE];
  // A first u16 of 0 that is no directory (a count of 0 among them) has no signature of the family.
  if (!takeStart(start, 0, ICON_DIRECTORY_SIZE, directory) ||
      !isIconDirectoryHead(directory, EmptyDirectory::Refused)) {
    return FLT_E_FORMAT;
  }
  header->iconType = readU16(directory + ICON_DIRECTORY_TYPE);
  header->iconCount = readU16(directory + ICON_DIRECTORY_COUNT);
  header->iconPage = chooseIconPage(page, header->iconCount);
  return readIconImageHeader(start.file, header->iconPage, start.reading, header);
}

}  // namespace

bool isIconDirectoryHead(const uint8_t* head, EmptyDirectory empty) {
  const uint16_t type = readU16(head + ICON_DIRECTORY_TYPE);
  return readU16(head + ICON_DIRECTORY_RESERVED) == 0 &&
         (type == ICON_TYPE_ICON || type == ICON_TYPE_CURSOR) &&
         (empty == EmptyDirectory::Accepted || readU16(head + ICON_DIRECTORY_COUNT) != 0);
}

int32_t walkToImageHeader(int32_t file, int32_t page, const HeaderReading& reading, ImageHeader* header) {
  std::memset(header, 0, sizeof(*header));
  FileStart start = {file, reading, {}};
  if (reading.startInOneRead) {
    // Not checked: a handle that can't be positioned gives no bytes to the read that follows.
    askForPosition(file, 0);
    if (!readAny(file, start.bytes, WALK_START_SIZE)) return reading.shortRead;
  }
  uint8_t signature[SIGNATURE_SIZE];
  if (!takeStart(start, 0, SIGNATURE_SIZE, signature)) return FLT_E_FORMAT;
  header->signature = readU16(signature);
  if (!isFamilySignature(header->signature)) return FLT_E_FORMAT;
  // Seeking back to byte 0 of a file that just gave its first two bytes does not fail.
  if (!reading.startInOneRead) askForPosition(file, 0);
  if (header->signature == SIGNATURE_ICON_FILE) return walkIconFile(start, page, header);
  return walkBitmapFile(start, header);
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
