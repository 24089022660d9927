// The image header of a file of the family, read once for describing and for
// loading: the variant, the icon or cursor entry chosen, the stored fields and
// the rules that both operations apply to them. Where the two operations answer
// differently the reader takes a HeaderReading that says how.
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
  uint16_t iconType;   // ICON_TYPE_ICON or ICON_TYPE_CURSOR for an icon or cursor file, else 0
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

// How an operation reads: describing is lenient where a kernel read or seek
// falls short and answers -7, loading insists on every byte and answers -9.
struct HeaderReading {
  int32_t shortRead;       // a directory entry or an icon image header that can't be read
  int32_t unusableHeader;  // an info header of 13 to 15 bytes, an icon image header not of 40
  bool exact;              // every seek must land where asked and every entry be read whole
};
inline constexpr HeaderReading DESCRIBING = {FLT_E_READ, FLT_E_VARIANT, false};
inline constexpr HeaderReading LOADING = {FLT_E_FORMAT, FLT_E_FORMAT, true};

// Whether an empty directory (a count of 0) is a directory: reading needs an
// image to describe or load, an in-place edit can add one to it.
enum class EmptyDirectory : int32_t { Refused, Accepted };

// The 6 bytes of an IconDirectory: reserved 0, type icon or cursor, and a
// count of 0 only where `empty` accepts it.
bool isIconDirectoryHead(const uint8_t* head, EmptyDirectory empty);

// The page a request asks for; a missing option record asks for page 0.
inline int32_t askedPage(const FileOptions* options) { return options != nullptr ? options->page : 0; }

// The page an icon or cursor read takes: the one asked for, clamped into 1 to count.
int32_t chooseIconPage(int32_t asked, uint16_t count);

// Takes the fields of an info header of stated `size` from `bytes`, which hold
// it up to its resolutions (12 bytes of a core header). Below 12 bytes nothing
// is taken and the answer is FLT_E_FORMAT; an extended header of 13 to 15 bytes
// keeps its kind, width and height and answers reading.unusableHeader.
int32_t takeInfoHeader(const uint8_t* bytes, uint32_t size, const HeaderReading& reading,
                       ImageHeader* header);

// Reads the directory entry of `page` and the 40-byte header it points to,
// and fills header as a Windows-kind image of half the stored height.
int32_t readIconImageHeader(int32_t file, int32_t page, const HeaderReading& reading, ImageHeader* header);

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

// Reads the signature, directory and headers from byte 0 of file for a load
// and leaves the file right after the info header. FLT_OK or a failure code.
int32_t readImageHeader(int32_t file, int32_t page, ImageHeader* header);
