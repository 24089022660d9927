// fltInfo on fixtures built in code: every variant of the family, every
// result code, and the fields each path leaves as the caller set them. Each
// case runs through the linked fltInfo and through the built libdibflt.so
// (dibflt.dll on Windows).
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interface/dibflt.h"
#include "kernel/services.h"
#include "standin/test_controls.h"
#include "support/info_harness.h"
#include "support/scratch_file.h"
#include "testkit/bmp_builder.h"
#include "testkit/byte_builder.h"
#include "testkit/icon_builder.h"
#include "testkit/placed_load.h"

// The case tables below are laid out by hand, one case to a line or two.
// clang-format off
namespace {

using Field = std::optional<int32_t>;  // nullopt: the field is left as the caller set it

// One fixture and everything fltInfo must do with it. The cases use designated initialisers, so
// members have to be named in the order declared here. Leaving a Field out and setting it to 0 are
// different claims: the first says the filter must not touch the field, the second that it must
// write a zero.
struct InfoCase {
  const char* name;
  std::vector<uint8_t> file;
  // Placed in options.page before the call; only icons and cursors make use of it.
  int32_t askedPage = 0;
  int32_t result = FLT_OK;
  Field format{}, width{}, height{}, bitsPerPixel{}, imageSize{}, rowOrder{}, colorOrder{};
  Field page{}, pageCount{}, xResolution{}, yResolution{};
  bool runLength = false;  // "Run Length" written; otherwise compressionName left alone
  Field optionsPage{};     // nullopt: options.page keeps the page asked
};

// The record the case expects: the sentinel everywhere except the fields it names.
ImageFileInfo expectedRecord(const InfoCase& c) {
  ImageFileInfo record;
  // The sentinel covers the whole record, padding included, so the later memcmp of all its bytes
  // notices a stray write anywhere.
  std::memset(&record, INFO_SENTINEL_BYTE, sizeof record);
  // Tests whether a value is present, not whether it is non-zero, so an expected 0 does replace
  // the sentinel.
  auto apply = [](int32_t& field, const Field& value) {
    if (value) field = *value;
  };
  apply(record.format, c.format);
  apply(record.width, c.width);
  apply(record.height, c.height);
  apply(record.bitsPerPixel, c.bitsPerPixel);
  apply(record.imageSize, c.imageSize);
  apply(record.rowOrder, c.rowOrder);
  apply(record.colorOrder, c.colorOrder);
  apply(record.page, c.page);
  apply(record.pageCount, c.pageCount);
  apply(record.xResolution, c.xResolution);
  apply(record.yResolution, c.yResolution);
  // Eleven bytes are the ten characters and their terminating zero. The rest of the name keeps the
  // sentinel, so the filter may not clear the remainder of the buffer.
  if (c.runLength) std::memcpy(record.compressionName, "Run Length", 11);
  return record;
}

// ---- fixtures --------------------------------------------------------------

bmp::InfoHeader header(uint32_t size, int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0,
                       int32_t xPpm = 0, int32_t yPpm = 0) {
  // Fields not set here keep the builder's defaults. The stated size is taken as given, which lets
  // cases ask for sizes such as 0, 11 or 0xFFFFFFFF.
  bmp::InfoHeader h;
  h.size = size;
  h.width = width;
  h.height = height;
  h.bitCount = bits;
  h.compression = compression;
  h.xPixelsPerMetre = xPpm;
  h.yPixelsPerMetre = yPpm;
  return h;
}

// Pixel bytes are added for small images only; the reader never looks at them.
std::vector<uint8_t> bitmapFile(const bmp::InfoHeader& h, bool asArray = false) {
  bmp::FileBuilder file;
  file.header(h).palette(bmp::greyPalette(h.bitCount)).asArray(asArray);
  // Compression 3 means the colour masks stand in the file; these are the 5-6-5 masks.
  if (h.compression == 3) file.masks(0xF800, 0x7E0, 0x1F);
  // Keeps the extreme cases from asking for pixels: a width of INT32_MAX or -1, a height of
  // INT32_MIN, or a core header of 65535 x 65535. Negative heights down to -4095 still get pixels,
  // because top-down files are ordinary ones.
  const bool small = h.width > 0 && h.width < 4096 && h.height > -4096 && h.height < 4096;
  if (small) file.blankPixels();
  return file.build();
}

// A header whose stated size is below 20 or 32 bytes, followed by colour-table
// bytes that would read as compression 1 and non-zero resolutions if the
// reader looked past the stated size.
std::vector<uint8_t> shortExtendedFile(uint32_t size, uint16_t bits) {
  bmp::FileBuilder file;
  file.header(header(size, 6, 3, bits)).palette({0x000001, 0x010101, 0x020202, 0x030303, 0x040404});
  return file.blankPixels().build();
}

std::vector<uint8_t> bytesOf(std::initializer_list<uint8_t> values) { return values; }

// The first bytes of a plain file: "BM" and a 40-byte header cut short, the
// rest of the 64-byte window left to zeros.
std::vector<uint8_t> truncatedFile(size_t length) {
  // The full file states 3780 pixels per metre both ways, which would be reported as 96 dpi. A
  // case that cuts the file before those fields and sees no resolution written therefore shows
  // that the missing bytes counted as zeros.
  std::vector<uint8_t> bytes = bitmapFile(header(40, 4, 2, 8, 0, 3780, 3780));
  bytes.resize(length);
  return bytes;
}

// Resolution, compression, header size and header height keep the builder's defaults; a case that
// needs others changes them on the returned image before building the file.
icon::Image iconImage(int32_t width, int32_t height, uint16_t bits) {
  icon::Image image;
  image.width = width;
  image.height = height;
  image.bitCount = bits;
  return image;
}

// Three images of different shapes, so that the page described is visible.
std::vector<uint8_t> threeImageIcon(uint16_t type = icon::TYPE_ICON) {
  // Only the second image has a resolution, so an xResolution of 96 appears for page 2 and for no
  // other page.
  icon::Image second = iconImage(32, 32, 8);
  second.xPixelsPerMetre = 3780;
  return icon::FileBuilder(type).add(iconImage(16, 16, 4)).add(second).add(iconImage(48, 24, 24)).build();
}

std::vector<uint8_t> singleImageIcon(const icon::Image& image, uint16_t type = icon::TYPE_ICON) {
  return icon::FileBuilder(type).add(image).build();
}

std::vector<uint8_t> iconWithImageOffset(uint32_t offset) {
  icon::FileBuilder file;
  file.add(iconImage(16, 16, 4));
  // The entry exists only after add, so the order matters. Only the directory is altered: the
  // image itself stays in the file, and a failure comes from the offset alone.
  file.entry(0).imageOffset = offset;
  return file.build();
}

// A directory that promises two images but holds one entry, plus `extra` bytes.
std::vector<uint8_t> iconMissingSecondEntry(size_t extra) {
  ByteBuilder out;
  // Reserved word 0, type 1 for an icon, count 2. With the one 16-byte entry that follows, the
  // file is 22 bytes long, which is exactly where the second entry should start.
  out.u16(0).u16(1).u16(2);
  out.u8(16).u8(16).u8(16).u8(0).u16(1).u16(4).u32(40).u32(100);
  // With four extra bytes the second entry has a beginning but not its offset field, which sits at
  // byte 12 of an entry. The file is then 26 bytes, too short for a 40-byte header even when read
  // from offset 0.
  out.fill(extra, 0x11);
  return out.data();
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InfoCase. Failures then print the case's name instead of a dump of its bytes.
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

// Builds the table for the parameterised test. Names become part of the test names, so each must
// be unique and hold only letters, digits and underscores.
std::vector<InfoCase> infoCases() {
  std::vector<InfoCase> cases;
  auto add = [&cases](InfoCase c) { cases.push_back(std::move(c)); };

  // Files that are no bitmap of the family, or too short to say anything.
  add({.name = "EmptyFile", .file = {}, .result = FLT_E_READ});
  // One byte is a successful read, so the answer is a format error; only a file that yields
  // nothing at all is a read failure.
  add({.name = "OneByte", .file = bytesOf({'B'}), .result = FLT_E_FORMAT});
  // The signature is right, but the header size lies past the end, reads as zero and is refused
  // like HeaderSizeZero.
  add({.name = "ThreeBytesBM", .file = bytesOf({'B', 'M', 0}), .result = FLT_E_FORMAT});
  add({.name = "ForeignSignature", .file = bytesOf({'P', 'K', 3, 4, 20, 0, 0, 0}), .result = FLT_E_FORMAT});
  // One below 12, the smallest header size accepted, which is that of the OS/2 core header.
  add({.name = "HeaderSizeEleven", .file = bitmapFile(header(11, 4, 4, 8)), .result = FLT_E_FORMAT});
  add({.name = "HeaderSizeZero", .file = bitmapFile(header(0, 4, 4, 8)), .result = FLT_E_FORMAT});
  {
    std::vector<uint8_t> file = bitmapFile(header(40, 4, 4, 8), true);
    file[14] = 'X';  // the embedded file header must say "BM"
    add({.name = "ArrayWithoutEmbeddedBM", .file = file, .result = FLT_E_FORMAT});
  }
  // Type 3 is neither icon nor cursor. The "BM" that follows at byte 6 must not rescue the file,
  // since the signature counts only at the start.
  add({.name = "ZeroStartThatIsNoDirectory", .file = bytesOf({0, 0, 3, 0, 1, 0, 'B', 'M'}),
       .result = FLT_E_FORMAT});
  add({.name = "DirectoryWithCountZero", .file = bytesOf({0, 0, 1, 0, 0, 0, 0, 0}), .result = FLT_E_FORMAT});
  add({.name = "DirectoryWithReservedSet", .file = bytesOf({1, 0, 1, 0, 1, 0, 0, 0}), .result = FLT_E_FORMAT});

  // Windows 40-byte headers.
  add({.name = "TopDown24Bit", .file = bitmapFile(header(40, 3, -2, 24)), .format = FORMAT_WIN_BMP, .width = 3,
       .height = 2, .bitsPerPixel = 24, .imageSize = 24, .rowOrder = ROW_ORDER_TOP_FIRST,
       .colorOrder = COLOR_ORDER_BGR});
  // A single pixel of one bit still takes a full four-byte row, so five rows give 20.
  add({.name = "OneBitOnePixelWide", .file = bitmapFile(header(40, 1, 5, 1)), .format = FORMAT_WIN_BMP,
       .width = 1, .height = 5, .bitsPerPixel = 1, .imageSize = 20, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_PALETTE});
  // Nine pixels of 4 bits are 36 bits, or five bytes, padded to eight; two rows give 16.
  add({.name = "FourBitNinePixelsWide", .file = bitmapFile(header(40, 9, 2, 4)), .format = FORMAT_WIN_BMP,
       .width = 9, .height = 2, .bitsPerPixel = 4, .imageSize = 16, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_PALETTE});
  // The image size is that of the unpacked rows, not of the compressed stream: 5 bytes padded to
  // 8, times 3 rows, is 24.
  add({.name = "Rle8", .file = bitmapFile(header(40, 5, 3, 8, 1)), .format = FORMAT_WIN_BMP_RLE, .width = 5,
       .height = 3, .bitsPerPixel = 8, .imageSize = 24, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_PALETTE, .runLength = true});
  add({.name = "Rle4", .file = bitmapFile(header(40, 5, 3, 4, 2)), .format = FORMAT_WIN_BMP_RLE, .width = 5,
       .height = 3, .bitsPerPixel = 4, .imageSize = 12, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_PALETTE, .runLength = true});
  add({.name = "ColourMasksAreNotRunLength", .file = bitmapFile(header(40, 3, 2, 16, 3)),
       .format = FORMAT_WIN_BMP, .width = 3, .height = 2, .bitsPerPixel = 16, .imageSize = 16,
       .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_BGR});
  add({.name = "AnyOtherCompressionCountsAsRunLength", .file = bitmapFile(header(40, 2, 2, 24, 4)),
       .format = FORMAT_WIN_BMP_RLE, .width = 2, .height = 2, .bitsPerPixel = 24, .imageSize = 16,
       .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_BGR, .runLength = true});
  // With a 40-byte header a zero resolution means not given, and its field is left alone, each
  // direction on its own. Extended headers of 32 bytes or more differ: they write the zero.
  add({.name = "OnlyVerticalResolutionGiven", .file = bitmapFile(header(40, 4, 4, 8, 0, 0, 2835)),
       .format = FORMAT_WIN_BMP, .width = 4, .height = 4, .bitsPerPixel = 8, .imageSize = 16,
       .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_PALETTE, .yResolution = 72});
  // 39 pixels per metre are 0.99 dpi and must come out as 1, so the conversion rounds instead of
  // truncating; 3780 gives 96.01 and hence 96.
  add({.name = "BothResolutionsGiven", .file = bitmapFile(header(40, 4, 4, 8, 0, 3780, 39)),
       .format = FORMAT_WIN_BMP, .width = 4, .height = 4, .bitsPerPixel = 8, .imageSize = 16,
       .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_PALETTE, .xResolution = 96,
       .yResolution = 1});
  // 14 bytes of file header and 24 of the info header: the file stops just before the resolutions,
  // which read as zero and so are not written.
  add({.name = "ShortFileReadsZerosPastItsEnd", .file = truncatedFile(14 + 24), .format = FORMAT_WIN_BMP,
       .width = 4, .height = 2, .bitsPerPixel = 8, .imageSize = 8, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_PALETTE});
  // Width and height are inside the file but the bit count at header byte 14 is not. It reads as
  // 0, is recorded as 0 and then refused.
  add({.name = "FileEndingBeforeBitCount", .file = truncatedFile(14 + 14), .result = FLT_E_FORMAT,
       .format = FORMAT_WIN_BMP, .width = 4, .height = 2, .bitsPerPixel = 0});
  // Shows the order of work: the resolutions are recorded before the bit count is refused, while
  // image size and row and colour order are not. The height also stays -4, because the sign is
  // removed only for a file that passes.
  add({.name = "BitCountTwo", .file = bitmapFile(header(40, 4, -4, 2, 0, 2835, 3780)), .result = FLT_E_FORMAT,
       .format = FORMAT_WIN_BMP, .width = 4, .height = -4, .bitsPerPixel = 2, .xResolution = 72,
       .yResolution = 96});
  add({.name = "BitCountZero", .file = bitmapFile(header(40, 4, 4, 0)), .result = FLT_E_FORMAT,
       .format = FORMAT_WIN_BMP, .width = 4, .height = 4, .bitsPerPixel = 0});
  add({.name = "BitCountAbove32", .file = bitmapFile(header(40, 4, 4, 64)), .result = FLT_E_FORMAT,
       .format = FORMAT_WIN_BMP, .width = 4, .height = 4, .bitsPerPixel = 64});
  // -2^31 cannot be made positive: refused instead of reported as a negative height.
  add({.name = "HeightWithoutPositiveCounterpart", .file = bitmapFile(header(40, 4, INT32_MIN, 8)),
       .result = FLT_E_FORMAT, .format = FORMAT_WIN_BMP, .width = 4, .height = INT32_MIN, .bitsPerPixel = 8});
  // The record's image size is 32-bit arithmetic that wraps: row 0x1FFFFFFC x 3.
  add({.name = "ImageSizeWrapsIn32Bits", .file = bitmapFile(header(40, INT32_MAX, 3, 32)),
       .format = FORMAT_WIN_BMP, .width = INT32_MAX, .height = 3, .bitsPerPixel = 32,
       .imageSize = 1610612724, .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_BGR});
  // -8 bits rounded up to a 32-bit unit is (-8 + 31) / 32 = 0, so the row, and with it the image
  // size, is 0. The negative width is reported as it stands, without an error.
  add({.name = "NegativeWidthWraps", .file = bitmapFile(header(40, -1, 1, 8)), .format = FORMAT_WIN_BMP,
       .width = -1, .height = 1, .bitsPerPixel = 8, .imageSize = 0, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_PALETTE});

  // OS/2 1.x core headers: u16 fields, no resolution, bottom row first.
  {
    // Both sizes need care with the u16 fields: 300 does not fit in one byte, so a reader taking
    // only the low byte would report 44.
    std::vector<uint8_t> file = bitmapFile(header(12, 300, 200, 8));
    add({.name = "Core8Bit", .file = file, .format = FORMAT_OS2_V1, .width = 300, .height = 200,
         .bitsPerPixel = 8, .imageSize = 60000, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
         .colorOrder = COLOR_ORDER_PALETTE});
  }
  // Read as signed 16-bit values these would be -1. The row of 65535 bits is padded to 8192 bytes,
  // and 8192 x 65535 = 536862720.
  add({.name = "CoreFieldsZeroExtended", .file = bitmapFile(header(12, 0xFFFF, 0xFFFF, 1)),
       .format = FORMAT_OS2_V1, .width = 65535, .height = 65535, .bitsPerPixel = 1, .imageSize = 536862720,
       .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_PALETTE});
  add({.name = "CoreBitCountTwo", .file = bitmapFile(header(12, 5, 6, 2)), .result = FLT_E_FORMAT,
       .format = FORMAT_OS2_V1, .width = 5, .height = 6, .bitsPerPixel = 2});

  // Extended headers: fields only as far as the stated size reaches.
  add({.name = "Extended13", .file = shortExtendedFile(13, 8), .result = FLT_E_VARIANT, .format = FORMAT_OS2_V2,
       .width = 6, .height = 3});
  {
    // The bit count takes header bytes 14 and 15, so a stated size of 15 covers only half of it
    // and counts as not having one. The answer is FLT_E_VARIANT, not FLT_E_FORMAT, and
    // bitsPerPixel stays untouched.
    std::vector<uint8_t> file = bitmapFile(header(15, 7, -5, 8));
    add({.name = "Extended15KeepsNegativeHeight", .file = file, .result = FLT_E_VARIANT,
         .format = FORMAT_OS2_V2, .width = 7, .height = -5});
  }
  // The smallest extended header that can be described: it ends right after the bit count.
  // Compression lies beyond the stated size and is taken as none.
  add({.name = "Extended16CountsAsUncompressed", .file = shortExtendedFile(16, 8), .format = FORMAT_OS2_V2,
       .width = 6, .height = 3, .bitsPerPixel = 8, .imageSize = 24, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_PALETTE});
  {
    // 20 bytes reach the end of the compression field, so run-length coding is seen, but the
    // resolutions set here lie beyond the stated size and must not be reported.
    bmp::InfoHeader h = header(20, 6, 3, 8, 1, 3780, 3780);
    add({.name = "Extended20Rle8WritesNoResolution", .file = bitmapFile(h), .format = FORMAT_OS2_V2,
         .width = 6, .height = 3, .bitsPerPixel = 8, .imageSize = 24, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
         .colorOrder = COLOR_ORDER_PALETTE, .runLength = true});
  }
  // The horizontal resolution at bytes 24 to 27 is inside the stated size, but the vertical one
  // needs byte 31 as well. The two are taken together or not at all.
  add({.name = "Extended31WritesNoResolution", .file = shortExtendedFile(31, 8), .format = FORMAT_OS2_V2,
       .width = 6, .height = 3, .bitsPerPixel = 8, .imageSize = 24, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_PALETTE});
  // One byte more than the case above, and both resolutions are covered, so both are written even
  // though they are zero. The row is 18 bytes padded to 20, which gives 60.
  add({.name = "Extended32WritesZeroResolutions", .file = bitmapFile(header(32, 6, 3, 24)),
       .format = FORMAT_OS2_V2, .width = 6, .height = 3, .bitsPerPixel = 24, .imageSize = 60,
       .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_BGR, .xResolution = 0, .yResolution = 0});
  add({.name = "Extended64Rle4", .file = bitmapFile(header(64, 6, 3, 4, 2, 3780, 0)), .format = FORMAT_OS2_V2,
       .width = 6, .height = 3, .bitsPerPixel = 4, .imageSize = 12, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_PALETTE, .xResolution = 96, .yResolution = 0, .runLength = true});
  // Only a stated size of exactly 40 counts as the Windows header. One byte more makes the file an
  // extended one, which changes the format and has zero resolutions written.
  add({.name = "Extended41", .file = bitmapFile(header(41, 6, 3, 8)), .format = FORMAT_OS2_V2, .width = 6,
       .height = 3, .bitsPerPixel = 8, .imageSize = 24, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_PALETTE, .xResolution = 0, .yResolution = 0});
  // Headers of 108 and 124 bytes take the extended path and report FORMAT_OS2_V2. Compression 3 is
  // still not run length here, and a negative height still means top row first.
  add({.name = "Header108IsExtended", .file = bitmapFile(header(108, 6, -3, 32, 3, 2835, 2835)),
       .format = FORMAT_OS2_V2, .width = 6, .height = 3, .bitsPerPixel = 32, .imageSize = 72,
       .rowOrder = ROW_ORDER_TOP_FIRST, .colorOrder = COLOR_ORDER_BGR, .xResolution = 72, .yResolution = 72});
  add({.name = "Header124IsExtended", .file = bitmapFile(header(124, 6, 3, 8, 0, 2835, 3780)),
       .format = FORMAT_OS2_V2, .width = 6, .height = 3, .bitsPerPixel = 8, .imageSize = 24,
       .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_PALETTE, .xResolution = 72,
       .yResolution = 96});
  // The size has to be compared as unsigned; as a signed number it would be -1 and fall below the
  // minimum of 12.
  add({.name = "AbsurdHeaderSizeStaysInTheWindow", .file = bitmapFile(header(0xFFFFFFFF, 6, 3, 8)),
       .format = FORMAT_OS2_V2, .width = 6, .height = 3, .bitsPerPixel = 8, .imageSize = 24,
       .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_PALETTE, .xResolution = 0,
       .yResolution = 0});
  // Extended headers also record their resolutions before the bit count is checked.
  add({.name = "ExtendedBitCountZeroKeepsResolutions", .file = bitmapFile(header(64, 6, 3, 0, 0, 2835, 2835)),
       .result = FLT_E_FORMAT, .format = FORMAT_OS2_V2, .width = 6, .height = 3, .bitsPerPixel = 0,
       .xResolution = 72, .yResolution = 72});

  // OS/2 bitmap arrays: the first entry, described as the bitmap it embeds.
  add({.name = "ArrayEmbeddingCore", .file = bitmapFile(header(12, 10, 7, 4), true), .format = FORMAT_OS2_V1,
       .width = 10, .height = 7, .bitsPerPixel = 4, .imageSize = 56, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_PALETTE});
  add({.name = "ArrayEmbeddingWindowsHeader", .file = bitmapFile(header(40, 10, -7, 24, 0, 3780, 3780), true),
       .format = FORMAT_WIN_BMP, .width = 10, .height = 7, .bitsPerPixel = 24, .imageSize = 224,
       .rowOrder = ROW_ORDER_TOP_FIRST, .colorOrder = COLOR_ORDER_BGR, .xResolution = 96, .yResolution = 96});
  // Inside an array the info header starts at byte 28, after two 14-byte headers, so its
  // resolutions end at byte 60, still within the 64 bytes of the first read. Rows of 10 bytes
  // padded to 12, times 7, give 84.
  add({.name = "ArrayEmbeddingExtended64", .file = bitmapFile(header(64, 10, 7, 8, 1, 2835, 39), true),
       .format = FORMAT_OS2_V2, .width = 10, .height = 7, .bitsPerPixel = 8, .imageSize = 84,
       .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_PALETTE, .xResolution = 72,
       .yResolution = 1, .runLength = true});

  // Icons and cursors: the page asked for is clamped to 1..count and written back when changed.
  add({.name = "IconPageZeroDescribesFirst", .file = threeImageIcon(), .askedPage = 0, .format = FORMAT_ICON,
       .width = 16, .height = 16, .bitsPerPixel = 4, .imageSize = 128, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_PALETTE, .page = 1, .pageCount = 3, .optionsPage = 1});
  add({.name = "IconNegativePageDescribesFirst", .file = threeImageIcon(), .askedPage = -5,
       .format = FORMAT_ICON, .width = 16, .height = 16, .bitsPerPixel = 4, .imageSize = 128,
       .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_PALETTE, .page = 1, .pageCount = 3,
       .optionsPage = 1});
  // The clamped page goes to both places: page in the record and page in the caller's options, so
  // that the caller knows which image was described.
  add({.name = "IconPagePastLastDescribesLast", .file = threeImageIcon(), .askedPage = 7, .format = FORMAT_ICON,
       .width = 48, .height = 24, .bitsPerPixel = 24, .imageSize = 3456, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_BGR, .page = 3, .pageCount = 3, .optionsPage = 3});
  // Leaving optionsPage out means the options must still hold the page asked for, here 2.
  add({.name = "IconPageInRangeIsLeftAlone", .file = threeImageIcon(), .askedPage = 2, .format = FORMAT_ICON,
       .width = 32, .height = 32, .bitsPerPixel = 8, .imageSize = 1024, .rowOrder = ROW_ORDER_BOTTOM_FIRST,
       .colorOrder = COLOR_ORDER_PALETTE, .page = 2, .pageCount = 3, .xResolution = 96});
  add({.name = "CursorDirectory", .file = threeImageIcon(icon::TYPE_CURSOR), .askedPage = 3,
       .format = FORMAT_CURSOR, .width = 48, .height = 24, .bitsPerPixel = 24, .imageSize = 3456,
       .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_BGR, .page = 3, .pageCount = 3});
  {
    icon::Image image = iconImage(32, 32, 1);
    // An icon's header counts the rows of the picture and of the mask together, so 64 stands for a
    // picture 32 high.
    image.headerHeight = 64;
    add({.name = "IconHeightIsHalfTheHeader", .file = singleImageIcon(image), .askedPage = 1,
         .format = FORMAT_ICON, .width = 32, .height = 32, .bitsPerPixel = 1, .imageSize = 128,
         .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_PALETTE, .page = 1, .pageCount = 1});
  }
  {
    icon::Image image = iconImage(8, 16, 8);
    image.headerHeight = -33;  // halved toward zero: -16, stored top row first
    image.yPixelsPerMetre = 2835;
    // Rounding down instead would turn -33 into -17 and report a height of 17. The sign still
    // selects the row order after the halving.
    add({.name = "IconNegativeOddHeight", .file = singleImageIcon(image), .askedPage = 1, .format = FORMAT_ICON,
         .width = 8, .height = 16, .bitsPerPixel = 8, .imageSize = 128, .rowOrder = ROW_ORDER_TOP_FIRST,
         .colorOrder = COLOR_ORDER_PALETTE, .page = 1, .pageCount = 1, .yResolution = 72});
  }
  {
    icon::Image image = iconImage(16, 16, 8);
    // For a plain bitmap this compression would change the format to FORMAT_WIN_BMP_RLE. An icon
    // keeps FORMAT_ICON and shows the coding only in the compression name.
    image.compression = 1;
    add({.name = "RunLengthIconKeepsIconFormat", .file = singleImageIcon(image), .askedPage = 1,
         .format = FORMAT_ICON, .width = 16, .height = 16, .bitsPerPixel = 8, .imageSize = 256,
         .rowOrder = ROW_ORDER_BOTTOM_FIRST, .colorOrder = COLOR_ORDER_PALETTE, .page = 1, .pageCount = 1,
         .runLength = true});
  }
  {
    icon::Image image = iconImage(16, 16, 4);
    // Images inside an icon must have the 40-byte header; sizes accepted for bitmap files, such as
    // 12 and 108, are refused here. The refusal comes before the format is recorded, so only the
    // page fields are written.
    image.headerSize = 12;
    add({.name = "IconImageWithCoreHeader", .file = singleImageIcon(image), .askedPage = 0,
         .result = FLT_E_VARIANT, .page = 1, .pageCount = 1, .optionsPage = 1});
    // The first case already holds its own built bytes, so the image can be changed and used
    // again.
    image.headerSize = 108;
    add({.name = "IconImageWith108ByteHeader", .file = singleImageIcon(image), .askedPage = 1,
         .result = FLT_E_VARIANT, .page = 1, .pageCount = 1});
  }
  {
    icon::Image image = iconImage(16, 16, 2);
    image.xPixelsPerMetre = 3780;
    // In contrast to a refused header size, a refused bit count comes after format, sizes and
    // resolution are recorded. The height is already the picture's own 16.
    add({.name = "IconBitCountTwo", .file = singleImageIcon(image, icon::TYPE_CURSOR), .askedPage = 1,
         .result = FLT_E_FORMAT, .format = FORMAT_CURSOR, .width = 16, .height = 16, .bitsPerPixel = 2,
         .page = 1, .pageCount = 1, .xResolution = 96});
  }
  // The directory is complete but no entry follows. The clamped page and the count are written
  // before the entry is read, so they remain although the call fails.
  add({.name = "DirectoryAlone", .file = bytesOf({0, 0, 1, 0, 1, 0}), .askedPage = 0, .result = FLT_E_READ,
       .page = 1, .pageCount = 1, .optionsPage = 1});
  add({.name = "EntryPastTheEnd", .file = iconMissingSecondEntry(0), .askedPage = 2, .result = FLT_E_READ,
       .page = 2, .pageCount = 2});
  // Page 9 is clamped to the promised count of 2, not to the single entry the file really holds,
  // and the read for that entry then fails.
  add({.name = "EntryPastTheEndClamped", .file = iconMissingSecondEntry(0), .askedPage = 9,
       .result = FLT_E_READ, .page = 2, .pageCount = 2, .optionsPage = 2});
  // A short entry read is taken with zeros after it: image offset 0, a header read past the end.
  add({.name = "EntryCutShort", .file = iconMissingSecondEntry(4), .askedPage = 2, .result = FLT_E_READ,
       .page = 2, .pageCount = 2});
  // The entry itself is sound; the failure comes from reading the image header at an offset where
  // the file has no bytes.
  add({.name = "ImageOffsetPastTheEnd", .file = iconWithImageOffset(100000), .askedPage = 1,
       .result = FLT_E_READ, .page = 1, .pageCount = 1});
  // Beyond the kernel's signed seek: the failed seek is a failed read, not a read elsewhere.
  add({.name = "ImageOffsetBeyondSignedSeek", .file = iconWithImageOffset(0x80000016u), .askedPage = 1,
       .result = FLT_E_READ, .page = 1, .pageCount = 1});
  {
    std::vector<uint8_t> file = singleImageIcon(iconImage(16, 16, 4));
    // 6 bytes of directory, 16 of entry and 39 of header: one byte short. Unlike the first read
    // and the entry read, this one must be complete.
    file.resize(6 + 16 + 39);
    add({.name = "ImageHeaderCutShort", .file = file, .askedPage = 1, .result = FLT_E_READ, .page = 1,
         .pageCount = 1});
  }
  return cases;
}

// ---- the two ways into the filter -----------------------------------------

// The filter as a kernel gets it: the built shared library, loaded at run time.
FltInfoFunction libraryFltInfo() {
#if defined(_WIN32)
  // Static, so the library is loaded once and stays loaded: the returned function pointer remains
  // valid for the whole run. A failed load is not tried again.
  static HMODULE module = LoadLibraryA(DIBFLT_LIBRARY_PATH);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<FltInfoFunction>(reinterpret_cast<void*>(GetProcAddress(module, "fltInfo")));
#else
  // RTLD_NOW resolves the library's functions at once, so a service it needs but cannot find makes
  // the load fail here instead of ending a case halfway. RTLD_LOCAL keeps its symbols out of the
  // lookup for libraries loaded later.
  static void* module = dlopen(DIBFLT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<FltInfoFunction>(dlsym(module, "fltInfo"));
#endif
}

enum class Route { Linked, Library };
void PrintTo(Route route, std::ostream* os) { *os << (route == Route::Linked ? "linked" : "library"); }

class FileInfoCases : public testing::TestWithParam<std::tuple<InfoCase, Route>> {};

// Runs one case along one route. The expected record and options are built from the sentinel, so
// the test covers both what the filter writes and what it must leave alone.
TEST_P(FileInfoCases, DescribesAsStated) {
  const InfoCase& c = std::get<0>(GetParam());
  FltInfoFunction describe = &fltInfo;
  if (std::get<1>(GetParam()) == Route::Library) {
    describe = libraryFltInfo();
    // Stops the case before a null pointer is called. A library that loads but does not export
    // fltInfo ends up here too.
    ASSERT_NE(describe, nullptr) << "cannot load " << DIBFLT_LIBRARY_PATH;
  }
  ScratchDir scratch;
  const InfoOutcome outcome = describeBytes(describe, scratch, c.file, c.askedPage);

  EXPECT_EQ(outcome.result, c.result);
  const ImageFileInfo expected = expectedRecord(c);
  // The single fields are compared first only so that a failure names the field; the memcmp of the
  // whole record below is the stricter check.
  EXPECT_EQ(outcome.info.format, expected.format);
  EXPECT_EQ(outcome.info.width, expected.width);
  EXPECT_EQ(outcome.info.height, expected.height);
  EXPECT_EQ(outcome.info.bitsPerPixel, expected.bitsPerPixel);
  EXPECT_EQ(outcome.info.imageSize, expected.imageSize);
  EXPECT_EQ(outcome.info.rowOrder, expected.rowOrder);
  EXPECT_EQ(outcome.info.colorOrder, expected.colorOrder);
  EXPECT_EQ(outcome.info.page, expected.page);
  EXPECT_EQ(outcome.info.pageCount, expected.pageCount);
  EXPECT_EQ(outcome.info.xResolution, expected.xResolution);
  EXPECT_EQ(outcome.info.yResolution, expected.yResolution);
  EXPECT_EQ(0, std::memcmp(outcome.info.compressionName, expected.compressionName, COMPRESSION_NAME_CAPACITY));
  // No byte outside the named fields changes, the kernel's own bytes included.
  EXPECT_EQ(0, std::memcmp(&outcome.info, &expected, sizeof expected));

  FileOptions expectedOptions;
  std::memset(&expectedOptions, INFO_SENTINEL_BYTE, sizeof expectedOptions);
  // Without a stated page the options must still hold the page asked for; the other bytes must
  // keep the sentinel, so page is the one field the filter may write.
  expectedOptions.page = c.optionsPage.value_or(c.askedPage);
  EXPECT_EQ(outcome.options.page, expectedOptions.page);
  EXPECT_EQ(0, std::memcmp(&outcome.options, &expectedOptions, sizeof expectedOptions));

  // The handle stays open, and only seeks and reads reach the kernel.
  EXPECT_TRUE(outcome.handleStillOpen);
  for (const standin::CallRecord& call : outcome.calls) {
    EXPECT_TRUE(call.service == standin::Service::FileSeek || call.service == standin::Service::FileRead)
        << "fltInfo called " << standin::serviceName(call.service);
  }
}

// The suffix keeps the two routes of a case apart, since GoogleTest requires distinct names within
// a suite.
std::string caseName(const testing::TestParamInfo<std::tuple<InfoCase, Route>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Route::Linked ? "" : "_Library");
}

// Combine pairs each case with both routes, so a new row in infoCases is tested against the linked
// function and the built library without further work.
INSTANTIATE_TEST_SUITE_P(Detect, FileInfoCases,
                         testing::Combine(testing::ValuesIn(infoCases()),
                                          testing::Values(Route::Linked, Route::Library)),
                         caseName);

// ---- single behaviours ---------------------------------------------------

TEST(FileInfo, IconReadsDirectoryEntryThenImageHeader) {
  ScratchDir scratch;
  const std::vector<uint8_t> file = threeImageIcon();
  const InfoOutcome outcome = describeBytes(&fltInfo, scratch, file, 2);
  ASSERT_EQ(outcome.result, FLT_OK);
  // The directory takes 6 + 3 x 16 = 54 bytes and the images follow in order, so the second starts
  // after the full length of the first.
  const uint32_t secondImageOffset = 6 + 3 * 16 + static_cast<uint32_t>(icon::imageBytes(iconImage(16, 16, 4)).size());
  struct Expected {
    standin::Service service;
    std::vector<uint32_t> argsAfterHandle;
  };
  // The exact conversation for page 2. Its entry is at 16 x 2 - 10 = 22, which is the 6-byte
  // directory plus one entry of 16. An extra read or a changed size fails the test even when the
  // record would be right.
  const std::vector<Expected> expected = {
      {standin::Service::FileSeek, {0, SEEK_FROM_START}},
      {standin::Service::FileRead, {64}},
      {standin::Service::FileSeek, {16 * 2 - 10, SEEK_FROM_START}},
      {standin::Service::FileRead, {16}},
      {standin::Service::FileSeek, {secondImageOffset, SEEK_FROM_START}},
      {standin::Service::FileRead, {40}},
  };
  // An ASSERT, because the loop indexes the calls by the expected count.
  ASSERT_EQ(outcome.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const standin::CallRecord& call = outcome.calls[i];
    EXPECT_EQ(call.service, expected[i].service) << "call " << i;
    ASSERT_EQ(call.args.size(), 3u);
    if (call.service == standin::Service::FileSeek) {
      EXPECT_EQ(call.args[1], expected[i].argsAfterHandle[0]) << "seek " << i;
      EXPECT_EQ(call.args[2], expected[i].argsAfterHandle[1]) << "seek " << i;
    } else {
      // For a read only the size is compared; the argument before it is left out of the check.
      EXPECT_EQ(call.args[2], expected[i].argsAfterHandle[0]) << "read " << i;
    }
  }
}

TEST(FileInfo, MissingRecordIsRefusedBeforeAnyRead) {
  ScratchDir scratch;
  const std::string path = scratch.write("plain.bmp", bitmapFile(header(40, 2, 2, 8)));
  // Zero-initialised, so fileInfo stays null. The handle and options are set, which leaves the
  // missing record as the sole reason to refuse.
  InfoRequest request{};
  request.fileHandle = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  ASSERT_NE(request.fileHandle, FILE_INVALID_HANDLE);
  FileOptions options{};
  request.options = &options;
  // Opening the file is a kernel call as well, so the log is cleared after it. What the log holds
  // afterwards comes from fltInfo alone, and it is checked before the file is closed.
  standin::clearCallLog();
  EXPECT_EQ(fltInfo(&request), FLT_E_NULL);
  EXPECT_TRUE(standin::callLog().empty());
  krnFileClose(request.fileHandle);
}

TEST(FileInfo, MissingOptionsDescribeTheFirstImage) {
  ScratchDir scratch;
  const std::string path = scratch.write("three.ico", threeImageIcon());
  ImageFileInfo info{};
  // With options left null, the page counts as one that is out of range and becomes 1, and there
  // is nowhere to write it back.
  InfoRequest request{};
  request.fileInfo = &info;
  request.fileHandle = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  ASSERT_NE(request.fileHandle, FILE_INVALID_HANDLE);
  EXPECT_EQ(fltInfo(&request), FLT_OK);
  EXPECT_EQ(info.page, 1);
  EXPECT_EQ(info.pageCount, 3);
  EXPECT_EQ(info.width, 16);
  krnFileClose(request.fileHandle);
}

// The result of the first seek is ignored, so a bad handle is noticed at the first read, for a
// number that was not opened and for the invalid value alike.
TEST(FileInfo, HandleThatIsNotOpenGivesReadFailure) {
  ImageFileInfo info{};
  FileOptions options{};
  InfoRequest request{};
  request.fileHandle = 987654;
  request.fileInfo = &info;
  request.options = &options;
  EXPECT_EQ(fltInfo(&request), FLT_E_READ);
  request.fileHandle = FILE_INVALID_HANDLE;
  EXPECT_EQ(fltInfo(&request), FLT_E_READ);
}

// Kernel faults on each of fltInfo's calls for an icon: seek 0, read 64,
// seek entry, read 16, seek image, read 40.
struct FaultCase {
  const char* name;
  standin::Fault fault;
  int32_t result;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FileInfoFaults : public testing::TestWithParam<FaultCase> {};

// Each fault hits one of the six calls, and the result must be a code from the filter. The same
// icon and page as in the call-order test keep those calls in a known sequence.
TEST_P(FileInfoFaults, KernelFailureBecomesCode) {
  ScratchDir scratch;
  const std::string path = scratch.write("three.ico", threeImageIcon());
  const int32_t handle = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  ASSERT_NE(handle, FILE_INVALID_HANDLE);
  standin::resetControls();
  // Set after the file is open, so that the count in nth refers to fltInfo's own seeks and reads.
  standin::injectFault(GetParam().fault);
  ImageFileInfo info{};
  FileOptions options{};
  // Page 2 lies within the range, so the entry and image steps run for an ordinary request without
  // any clamping.
  options.page = 2;
  EXPECT_EQ(testkit::describeOpenFile(handle, options, info), GetParam().result);
  // Faults are removed before the close so that they reach neither it nor the next test. The check
  // above is an EXPECT, so this cleanup runs even when the code is wrong.
  standin::clearFaults();
  krnFileClose(handle);
}

using standin::FaultKind;
using standin::Service;
// Two cases expect success on purpose: a failed first seek, and a short first read, whose
// remaining bytes still hold the 6-byte directory. A short read of the image header, by contrast,
// is an error. The lambda turns the name field into the test's name, so names must be unique here
// too.
INSTANTIATE_TEST_SUITE_P(
    Detect, FileInfoFaults,
    testing::Values(
        // The first seek's result is not looked at: the file is at 0 after the open anyway.
        FaultCase{"FirstSeekFails", {.service = Service::FileSeek, .nth = 1}, FLT_OK},
        FaultCase{"FirstReadFails", {.service = Service::FileRead, .nth = 1}, FLT_E_READ},
        // A short start read is a short file: the zeros it leaves are read as such.
        FaultCase{"FirstReadShort", {.service = Service::FileRead, .nth = 1, .kind = FaultKind::Short, .value = 1},
                  FLT_OK},
        FaultCase{"EntrySeekFails", {.service = Service::FileSeek, .nth = 2}, FLT_E_READ},
        FaultCase{"EntryReadFails", {.service = Service::FileRead, .nth = 2}, FLT_E_READ},
        FaultCase{"ImageSeekFails", {.service = Service::FileSeek, .nth = 3}, FLT_E_READ},
        FaultCase{"ImageHeaderReadShort",
                  {.service = Service::FileRead, .nth = 3, .kind = FaultKind::Short, .value = 1}, FLT_E_READ}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
// clang-format on
