/*
 * Encodes generated pictures as BMP, icon and cursor files, byte by byte in little-endian order. A
 * bitmap is streamed: headers, masks and palette first, then one row at a time, with the sizes
 * known only afterwards patched in by seeking back. Depths up to 8 bits go through palette
 * indices, which are copied, packed or run-length encoded; deeper ones go through blue, green, red
 * triples. An icon or cursor is instead assembled in memory and written at once, its rows coming
 * from storedRow. On failure the writers return false and may leave a partial file behind.
 */
#include "bmp_writer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "testkit/row_bytes.h"

namespace bench {
namespace {

// Closes the file on each return path. The result of fclose is dropped here, so the writers flush
// explicitly before they report success.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Keeps only the low 16 bits, which lets putU32 pass its whole value first: 0x12345678 becomes 78
// 56 34 12.
void putU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void putU32(std::vector<uint8_t>& out, uint32_t value) {
  putU16(out, value);
  putU16(out, value >> 16);
}
// Appends the 40-byte header. A positive height means that rows are stored from the bottom up,
// which the row loops below follow.
void putInfoHeader(std::vector<uint8_t>& out, int32_t width, int32_t height, int32_t bits,
                   int32_t compression, uint32_t imageSize, uint32_t coloursUsed) {
  putU32(out, 40);
  putU32(out, static_cast<uint32_t>(width));
  putU32(out, static_cast<uint32_t>(height));
  putU16(out, 1);
  putU16(out, static_cast<uint32_t>(bits));
  putU32(out, static_cast<uint32_t>(compression));
  putU32(out, imageSize);
  putU32(out, 3780);  // 96 dots per inch
  putU32(out, 3780);
  putU32(out, coloursUsed);
  putU32(out, 0);
}

// Greedy run-length encoding of one row of 8-bit indices.
void encodeRle8Row(const uint8_t* pixels, int32_t width, std::vector<uint8_t>& out) {
  int32_t x = 0;
  while (x < width) {
    int32_t run = 1;
    while (x + run < width && run < 255 && pixels[x + run] == pixels[x]) ++run;
    // A tail of one or two pixels cannot form an absolute run, which needs at least three, so it
    // goes out as runs of one: a final 5 5 becomes 01 05 01 05.
    if (run >= 3 || width - x < 3) {
      if (run < 3) run = 1;
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(pixels[x]);
      x += run;
      continue;
    }
    // An absolute run lasts until three equal pixels begin.
    int32_t literal = 0;
    while (x + literal < width && literal < 255) {
      int32_t at = x + literal;
      if (at + 2 < width && pixels[at] == pixels[at + 1] && pixels[at] == pixels[at + 2]) break;
      ++literal;
    }
    // After a zero byte the values 0, 1 and 2 are escapes, not lengths, so one or two literals
    // become single-pixel runs. The row 7 8 9 9 9 gives 01 07 01 08, then 03 09. At least one
    // literal is present here, since three equal pixels at x would have been taken as a run, so x
    // always advances.
    if (literal < 3) {
      for (int32_t i = 0; i < literal; ++i) {
        out.push_back(1);
        out.push_back(pixels[x + i]);
      }
    } else {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(literal));
      out.insert(out.end(), pixels + x, pixels + x + literal);
      // Absolute runs are padded to an even number of bytes; the count does not include the
      // padding.
      if (literal & 1) out.push_back(0);
    }
    x += literal;
  }
  out.push_back(0);
  out.push_back(0);
}

// Greedy run-length encoding of one row of 4-bit indices (one index per input byte).
void encodeRle4Row(const uint8_t* pixels, int32_t width, std::vector<uint8_t>& out) {
  int32_t x = 0;
  while (x < width) {
    int32_t run = 1;
    while (x + run < width && run < 255 && pixels[x + run] == pixels[x]) ++run;
    // Two pixels share a byte here, so a run must reach four before it is no longer than the same
    // pixels stored literally.
    if (run >= 4 || width - x < 3) {
      if (run < 4) run = 1;
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(static_cast<uint8_t>(pixels[x] << 4 | pixels[x]));
      x += run;
      continue;
    }
    int32_t literal = 0;
    // The limit of 252 is a multiple of four, so a full absolute run fills 126 bytes and needs no
    // padding.
    while (x + literal < width && literal < 252) {
      int32_t at = x + literal;
      if (at + 3 < width && pixels[at] == pixels[at + 1] && pixels[at] == pixels[at + 2] &&
          pixels[at] == pixels[at + 3])
        break;
      ++literal;
    }
    if (literal < 3) {
      for (int32_t i = 0; i < literal; ++i) {
        out.push_back(1);
        out.push_back(static_cast<uint8_t>(pixels[x + i] << 4));
      }
    } else {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(literal));
      // Five literals take three bytes: the last low half is zero, and one padding byte makes the
      // data four bytes long.
      int32_t bytes = (literal + 1) / 2;
      for (int32_t i = 0; i < bytes; ++i) {
        uint8_t high = pixels[x + 2 * i];
        uint8_t low = 2 * i + 1 < literal ? pixels[x + 2 * i + 1] : 0;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
      }
      if (bytes & 1) out.push_back(0);
    }
    x += literal;
  }
  out.push_back(0);
  out.push_back(0);
}

// The leftmost pixel takes the highest bits: at 4 bits, pixel 3 has shift 0 and lands in the low
// half of byte 1. Values are ORed in, so the row must be zeroed beforehand and each index must fit
// in the given bits.
void packIndices(const uint8_t* indices, int32_t width, int32_t bits, uint8_t* row) {
  int32_t perByte = 8 / bits;
  for (int32_t x = 0; x < width; ++x) {
    int32_t shift = 8 - bits * (x % perByte + 1);
    row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | indices[x] << shift);
  }
}

// Reduces channels by dropping their low bits, without rounding. In Bf565, red 255, green 128 and
// blue 64 give 0xFC08, stored as 08 FC. Indexed kinds must not come here, as the default case
// would write four bytes for each pixel.
void packColours(const uint8_t* bgr, int32_t width, Kind kind, uint8_t* row) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* pixel = bgr + 3 * x;
    uint32_t blue = pixel[0], green = pixel[1], red = pixel[2];
    switch (kind) {
      case Kind::Bf555: {
        uint32_t word = (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3;
        row[2 * x] = static_cast<uint8_t>(word);
        row[2 * x + 1] = static_cast<uint8_t>(word >> 8);
        break;
      }
      case Kind::Bf565: {
        uint32_t word = (red >> 3) << 11 | (green >> 2) << 5 | blue >> 3;
        row[2 * x] = static_cast<uint8_t>(word);
        row[2 * x + 1] = static_cast<uint8_t>(word >> 8);
        break;
      }
      case Kind::Bpp24:
        row[3 * x] = pixel[0];
        row[3 * x + 1] = pixel[1];
        row[3 * x + 2] = pixel[2];
        break;
      default:
        row[4 * x] = pixel[0];
        row[4 * x + 1] = pixel[1];
        row[4 * x + 2] = pixel[2];
        row[4 * x + 3] = 0xFF;
        break;
    }
  }
}

bool writeAll(std::FILE* file, const std::vector<uint8_t>& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

// The last number is the header's compression code: 0 for plain rows, 1 for RLE8, 2 for RLE4 and 3
// for bit fields.
KindInfo kindInfo(Kind kind) {
  switch (kind) {
    case Kind::Bpp1: return {"bpp1", 1, 0};
    case Kind::Bpp4: return {"bpp4", 4, 0};
    case Kind::Bpp8: return {"bpp8", 8, 0};
    case Kind::Rle4: return {"rle4", 4, 2};
    case Kind::Rle8: return {"rle8", 8, 1};
    case Kind::Bf555: return {"bf555", 16, 3};
    case Kind::Bf565: return {"bf565", 16, 3};
    case Kind::Bpp24: return {"bpp24", 24, 0};
    case Kind::Bpp32: return {"bpp32", 32, 0};
  }
  return {"?", 0, 0};
}

// Produces picture row y, counted from the top, in its uncompressed stored form; the run-length
// kinds yield plain packed indices. The caller supplies a full stride of bytes. Clearing them
// first zeroes the padding and gives packIndices the blank row it needs.
void storedRow(const Picture& picture, Kind kind, int32_t y, uint8_t* row) {
  KindInfo info = kindInfo(kind);
  int32_t width = picture.width;
  std::vector<uint8_t> source(static_cast<size_t>(width) * 3);
  std::fill(row, row + testkit::rowBytes(info.bitsPerPixel, width), uint8_t{0});
  if (info.bitsPerPixel > 8) {
    colourRow(picture, y, source.data());
    packColours(source.data(), width, kind, row);
    return;
  }
  indexRow(picture, info.bitsPerPixel, y, source.data());
  if (info.bitsPerPixel == 8)
    std::copy(source.begin(), source.begin() + width, row);
  else
    packIndices(source.data(), width, info.bitsPerPixel, row);
}

bool writeBitmapFile(const std::string& path, const Picture& picture, Kind kind) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  KindInfo info = kindInfo(kind);
  int32_t width = picture.width, height = picture.height;
  int64_t stride = testkit::rowBytes(info.bitsPerPixel, width);
  uint32_t colours = info.bitsPerPixel <= 8 ? 1u << info.bitsPerPixel : 0;
  uint32_t masks = info.compression == 3 ? 12 : 0;
  // An 8-bit file starts its pixels at 14 + 40 + 4 * 256 = 1078, a Bf565 file at 14 + 40 + 12 =
  // 66. The palette written below must have exactly this many entries, or the offset would miss
  // the pixels.
  uint32_t dataOffset = 14 + 40 + masks + 4 * colours;

  std::vector<uint8_t> head;
  head.push_back('B');
  head.push_back('M');
  putU32(head, 0);  // file size, patched below
  putU32(head, 0);
  putU32(head, dataOffset);
  putInfoHeader(head, width, height, info.bitsPerPixel, info.compression,
                static_cast<uint32_t>(stride * height), colours);
  // The masks stand right after the header in the order red, green, blue, and must match the
  // shifts in packColours.
  if (kind == Kind::Bf555) {
    putU32(head, 0x7C00);
    putU32(head, 0x03E0);
    putU32(head, 0x001F);
  } else if (kind == Kind::Bf565) {
    putU32(head, 0xF800);
    putU32(head, 0x07E0);
    putU32(head, 0x001F);
  }
  for (const RgbQuad& colour :
       info.bitsPerPixel <= 8 ? paletteFor(picture, info.bitsPerPixel) : std::vector<RgbQuad>{}) {
    head.push_back(colour.blue);
    head.push_back(colour.green);
    head.push_back(colour.red);
    head.push_back(0);
  }
  if (!writeAll(file.get(), head)) return false;

  // Three bytes for each pixel hold a colour row; an index row uses only the first third.
  std::vector<uint8_t> source(static_cast<size_t>(width) * 3);
  std::vector<uint8_t> row(static_cast<size_t>(stride));
  std::vector<uint8_t> encoded;
  uint64_t dataBytes = 0;
  // Bottom row first: stored row r is picture row height - 1 - r.
  for (int32_t y = height - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), uint8_t{0});
    if (info.bitsPerPixel <= 8) {
      indexRow(picture, info.bitsPerPixel, y, source.data());
      if (info.compression == 1 || info.compression == 2) {
        encoded.clear();
        if (info.compression == 1)
          encodeRle8Row(source.data(), width, encoded);
        else
          encodeRle4Row(source.data(), width, encoded);
        // Row 0 is the last one written, so the end-of-bitmap marker goes here, after that row's
        // own end-of-line marker.
        if (y == 0) {
          encoded.push_back(0);
          encoded.push_back(1);
        }
        if (!writeAll(file.get(), encoded)) return false;
        dataBytes += encoded.size();
        continue;
      }
      if (info.bitsPerPixel == 8)
        std::copy(source.begin(), source.begin() + width, row.begin());
      else
        packIndices(source.data(), width, info.bitsPerPixel, row.data());
    } else {
      colourRow(picture, y, source.data());
      packColours(source.data(), width, kind, row.data());
    }
    if (!writeAll(file.get(), row)) return false;
    dataBytes += row.size();
  }
  std::vector<uint8_t> sizes;
  putU32(sizes, static_cast<uint32_t>(dataOffset + dataBytes));
  if (std::fseek(file.get(), 2, SEEK_SET) != 0 || !writeAll(file.get(), sizes)) return false;
  // Only run-length data differs in size from stride * height, the value already in the header.
  // The field sits at 34: 14 bytes of file header plus 20 bytes into the info header.
  if (info.compression == 1 || info.compression == 2) {
    sizes.clear();
    putU32(sizes, static_cast<uint32_t>(dataBytes));
    if (std::fseek(file.get(), 34, SEEK_SET) != 0 || !writeAll(file.get(), sizes)) return false;
  }
  // Buffered writes can still fail at this point, and the closer would not report it.
  return std::fflush(file.get()) == 0;
}

bool writeIconFamilyFile(const std::string& path, bool cursor, const std::vector<IconImage>& images,
                         Content content) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  std::vector<uint8_t> bytes;
  putU16(bytes, 0);
  putU16(bytes, cursor ? 2 : 1);
  putU16(bytes, static_cast<uint32_t>(images.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  auto paletteEntries = [](int32_t bits) { return bits <= 8 ? 1u << bits : 0u; };
  // Must equal what the second loop appends for the image, because the directory's offsets are
  // summed from it. A 24-bit image of side 32 takes 40 + (96 + 4) * 32 = 3240 bytes.
  auto imageBytes = [&](const IconImage& image) {
    return static_cast<uint32_t>(
        40 + 4 * paletteEntries(image.bitsPerPixel) +
        (testkit::rowBytes(image.bitsPerPixel, image.side) + testkit::rowBytes(1, image.side)) * image.side);
  };
  for (const IconImage& image : images) {
    uint32_t colours = paletteEntries(image.bitsPerPixel);
    bytes.push_back(static_cast<uint8_t>(image.side));  // 256 is stored as 0
    bytes.push_back(static_cast<uint8_t>(image.side));
    // The count has one byte, so 256 colours are stored as 0, as are depths without a palette.
    bytes.push_back(static_cast<uint8_t>(colours < 256 ? colours : 0));
    bytes.push_back(0);
    // A cursor keeps its hot spot where an icon keeps its planes and depth.
    putU16(bytes, cursor ? static_cast<uint32_t>(image.side / 2) : 1);
    putU16(bytes, static_cast<uint32_t>(cursor ? image.side / 2 : image.bitsPerPixel));
    putU32(bytes, imageBytes(image));
    putU32(bytes, offset);
    offset += imageBytes(image);
  }
  for (const IconImage& image : images) {
    const int32_t side = image.side;
    // The depth must be 1, 4, 8, 24 or 32: the stride below comes from the depth itself, while
    // storedRow fills a row according to the kind.
    const Kind kind = image.bitsPerPixel == 1    ? Kind::Bpp1
                      : image.bitsPerPixel == 4  ? Kind::Bpp4
                      : image.bitsPerPixel == 8  ? Kind::Bpp8
                      : image.bitsPerPixel == 24 ? Kind::Bpp24
                                                 : Kind::Bpp32;
    const int64_t colourStride = testkit::rowBytes(image.bitsPerPixel, side);
    const int64_t maskStride = testkit::rowBytes(1, side);
    const Picture picture = makePicture(content, side, side);
    // The height of an icon's header counts the colour rows and the mask rows.
    putInfoHeader(bytes, side, 2 * side, image.bitsPerPixel, 0,
                  static_cast<uint32_t>((colourStride + maskStride) * side), 0);
    if (image.bitsPerPixel <= 8) {
      for (const RgbQuad& colour : paletteFor(picture, image.bitsPerPixel)) {
        bytes.push_back(colour.blue);
        bytes.push_back(colour.green);
        bytes.push_back(colour.red);
        bytes.push_back(0);
      }
    }
    for (int32_t y = side - 1; y >= 0; --y) {
      // Kept as an index, since the resize may move the buffer; the pointer is taken only
      // afterwards.
      size_t start = bytes.size();
      bytes.resize(start + static_cast<size_t>(colourStride), 0);
      // Rotates the picture vertically: with side 16 and shift 3, row 15 shows picture row 2.
      storedRow(picture, kind, (y + image.rowShift) % side, bytes.data() + start);
    }
    // Mask: a transparent border of one eighth of the side, opaque inside.
    for (int32_t y = side - 1; y >= 0; --y) {
      size_t start = bytes.size();
      bytes.resize(start + static_cast<size_t>(maskStride), 0);
      for (int32_t x = 0; x < side; ++x) {
        // With side 32 the border covers columns and rows 0 to 3 and 28 to 31. A set mask bit
        // means transparent, the leftmost pixel in the highest bit.
        bool transparent = x < side / 8 || x >= side - side / 8 || y < side / 8 || y >= side - side / 8;
        if (transparent) bytes[start + static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return writeAll(file.get(), bytes) && std::fflush(file.get()) == 0;
}

// Pages share one photograph and differ only in its rotation, so from page number side onwards the
// pictures repeat.
bool writeIconFile(const std::string& path, int32_t pages, int32_t side) {
  std::vector<IconImage> images;
  for (int32_t page = 0; page < pages; ++page) images.push_back({side, 24, page});
  return writeIconFamilyFile(path, false, images, Content::Photo);
}

}  // namespace bench
