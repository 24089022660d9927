// The pages of an icon or cursor file that store their image as PNG (as most
// icons made since 2007 store their largest), which the filter does not
// decode. The tool tells them from bitmap pages and reads the size and depth
// their PNG header states by the stand-in's one rule (standin/png_header.h,
// the one its PNG reader refuses files by), every offset and size checked
// against the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "icon_directory.h"
#include "interface/records.h"
#include "standin/png_header.h"

class InputFile;

using standin::PngHeader;

// How a page of a directory stores its image.
enum class PageStorage {
  Bitmap,   // anything but PNG: the filter's business
  Png,      // a PNG image whose bytes lie inside the file and whose header is well formed
  Damaged,  // a PNG image that runs past the end of the file, or whose header is broken
};

// The first bytes of page `page` (1 to the count): enough to tell PNG and read its header.
PageStorage inspectPage(const InputFile& input, const IconDirectoryListing& listing, int32_t page,
                        PngHeader& header, std::string& error);

// The whole stored image of page `page` (1 to the count), its size checked against the file.
bool readPageBytes(const InputFile& input, const IconDirectoryListing& listing, int32_t page,
                   std::vector<uint8_t>& bytes, std::string& error);

struct PngPage {
  int32_t page = 0;    // the page described, after the clamp fltInfo applies
  int32_t format = 0;  // FORMAT_ICON or FORMAT_CURSOR, as the directory's type says
  PngHeader header;
  std::vector<uint8_t> bytes;  // the stored PNG, as it is in the file (findPngPage only)
};

enum class PngPageFound {
  No,       // not an icon or cursor file, or the page stores no PNG: the filter's business
  Yes,      // `page` holds the PNG
  Damaged,  // a PNG image that runs past the file or whose header is broken; `message` says why
};

// Looks for a PNG image at page `pageAsked` of `in` (clamped as fltInfo clamps
// it) and reads its header; findPngPage reads its bytes too.
PngPageFound findPngPageHeader(const InputFile& in, int32_t pageAsked, PngPage& page, std::string& message);
PngPageFound findPngPage(const InputFile& in, int32_t pageAsked, PngPage& page, std::string& message);

// How decoding a page's PNG bytes ended.
enum class PngPageDecode {
  Decoded,      // `bitmap` holds the picture
  TooLarge,     // its header states more than the pixel limit: nothing was decoded
  Unavailable,  // this build has no PNG reader
  Damaged,      // the kernel's PNG reader refused the bytes
};

// Decodes the bytes findPngPage read into `bitmap` with the kernel's PNG
// reader, once the size its header states is within `maxPixels`. `name` names
// the page in messages; `message` says why when it is not Decoded.
PngPageDecode decodePngPage(const PngPage& page, const std::string& name, uint64_t maxPixels,
                            BitmapDescriptor& bitmap, std::string& message);
