// The walk of a file's structure, made once for describing and for loading:
// the signature, the icon or cursor directory and the entry chosen, or a
// bitmap array's first entry and its file header, then the image header and
// the rules both operations apply to its fields. Where the two operations read
// differently the walk takes a HeaderReading that says how.
#pragma once

#include <cstdint>

#include "../interface/records.h"
#include "../interface/result_codes.h"

// Which info header the image has; it decides how the colour table is stored
// and which resolutions are taken.
enum class InfoHeaderKind : int32_t {
  Windows,   // 40 bytes; also every icon or cursor image
  Core,      // 12 bytes, OS/2 1.x
  Extended,  // any other size, OS/2 2.x
};

struct ImageHeader {
  uint16_t signature;  // first two bytes of the file; 0 for an icon or cursor file
  uint16_t iconType;   // ICON_TYPE_ICON or ICON_TYPE_CURSOR once a directory is read, else 0
  uint16_t iconCount;  // the directory's image count
  int32_t iconPage;    // the image the walk took, counted from 1
  InfoHeaderKind kind;
  uint32_t headerSize;
  int32_t width;
  int32_t height;  // as stored: negative means top row first (icons: half the header's height)
  int32_t bitsPerPixel;
  uint32_t compression;
  uint32_t colorsUsed;  // Windows kind only
  int32_t xPixelsPerMetre;
  int32_t yPixelsPerMetre;
  uint32_t pixelDataOffset;
  uint32_t iconImageBytes;  // icon or cursor image: the byte count its directory entry gives
  bool masksInHeader;       // the colour masks are the header's own fields (a load's reading only)
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
};

// How an operation reads the structure. Describing reads the file's first
// bytes in one call and takes the signature, the directory and a bitmap's
// headers from them; beyond them it is lenient where a seek or read falls
// short and answers -7. Loading reads each structure from the file as the walk
// reaches it and insists on every byte, answering -9.
struct HeaderReading {
  bool startInOneRead;     // the file's first 64 bytes in one read, the start's structures taken from them
  bool exact;              // every seek must land where asked and every entry be read whole
  bool takesHeaderMasks;   // the colour masks a 52 to 124-byte header holds, which only a load uses
  int32_t shortRead;       // the start, a directory entry or an icon image header that can't be read
  int32_t unusableHeader;  // an info header of 13 to 15 bytes, an icon image header not of 40
};
inline constexpr HeaderReading DESCRIBING = {true, false, false, FLT_E_READ, FLT_E_VARIANT};
inline constexpr HeaderReading LOADING = {false, true, true, FLT_E_FORMAT, FLT_E_FORMAT};

// Whether an empty directory (a count of 0) is a directory: reading needs an
// image to describe or load, an in-place edit can add one to it.
enum class EmptyDirectory : int32_t { Refused, Accepted };

// The 6 bytes of an IconDirectory: reserved 0, type icon or cursor, and a
// count of 0 only where `empty` accepts it.
bool isIconDirectoryHead(const uint8_t* head, EmptyDirectory empty);

// The page a request asks for; a missing option record asks for page 0.
inline int32_t askedPage(const FileOptions* options) { return options != nullptr ? options->page : 0; }

// Walks file from byte 0 to the image header of `page` (clamped into the
// directory's 1 to count) and fills *header, cleared first, with what it
// reached: the directory's type, count and page once it is read, an extended
// header's kind and dimensions even when it is too short for its bit count.
// A load is left right after the info header. FLT_OK, or the first failure:
// -9 for a start that is no file of the family, -4 for a load that can't
// return to the info header, reading.shortRead and reading.unusableHeader.
// The depth and height rules are checkImageHeader's.
int32_t walkToImageHeader(int32_t file, int32_t page, const HeaderReading& reading, ImageHeader* header);

// The depth and height rules every image header must meet: FLT_OK or FLT_E_FORMAT.
int32_t checkImageHeader(const ImageHeader& header);

// Colour-table entries an image stores: the colours-used value when it is
// given and within 2^bits, else 2^bits; none above 8 bits per pixel.
uint32_t storedColorEntries(int32_t bitsPerPixel, uint32_t colorsUsed);

// The resolutions the header gives, in dots per inch, into *x and *y: for the
// Windows kind each one that is not 0, for the extended kind both once the
// header reaches them, for the core kind none. Fields not given stay as they are.
void storeResolutions(const ImageHeader& header, int32_t* x, int32_t* y);

// Rows of a stored height and the order they are stored in; a height of
// -2^31 is refused by checkImageHeader first.
int32_t rowCountOfHeight(int32_t storedHeight);
int32_t rowOrderOfHeight(int32_t storedHeight);

// The colour order of stored pixels: palette indexes up to 8 bits, blue, green, red above.
int32_t colorOrderOfDepth(int32_t bitsPerPixel);
