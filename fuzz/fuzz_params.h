// The parameter blocks at the front of the inputs of the load, run-length,
// raw and edit targets. The targets decode them; the seed maker encodes them,
// so that seeds start from sensible requests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_host.h"

namespace fuzzparams {

// Depths a parameter byte selects: its low three bits pick one of these, 6
// means "the file's own depth" where there is one, 7 takes the byte's upper
// five bits as the depth itself (mostly unsupported ones).
inline constexpr int32_t DEPTHS[] = {1, 4, 8, 16, 24, 32};
inline constexpr uint8_t DEPTH_OWN = 6;
inline constexpr uint8_t DEPTH_LITERAL = 7;
inline int32_t decodeDepth(uint8_t selector, int32_t own) {
  const uint8_t index = selector & 7;
  if (index < 6) return DEPTHS[index];
  if (index == DEPTH_OWN) return own;
  return selector >> 3;
}
inline uint8_t depthSelector(int32_t bits) {
  for (uint8_t i = 0; i < 6; ++i) {
    if (DEPTHS[i] == bits) return i;
  }
  return static_cast<uint8_t>(DEPTH_LITERAL | (bits << 3));
}

// Read buffer sizes: 1 to 32768, or with the top bit one of the sizes at the
// edges (0, negative, huge).
inline int32_t decodeBufferSize(uint16_t code) {
  static constexpr int32_t kEdges[] = {0, -1, 2, 3, 65536, 1 << 20, -4096, INT32_MIN};
  if ((code & 0x8000) != 0) return kEdges[code & 7];
  return 1 + (code & 0x7FFF);
}
inline uint16_t bufferSizeCode(int32_t size) { return static_cast<uint16_t>((size - 1) & 0x7FFF); }

inline void putU16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}
inline void putU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  putU16(out, at, value);
  putU16(out, at + 2, value >> 16);
}
// The parameter block followed by the payload, copied into one block sized
// for both (GCC 12 at -O3 misreads an insert behind a block of known size).
inline std::vector<uint8_t> withPayload(const std::vector<uint8_t>& head,
                                        const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(head.size() + payload.size());
  std::copy(head.begin(), head.end(), out.begin());
  std::copy(payload.begin(), payload.end(), out.begin() + static_cast<std::ptrdiff_t>(head.size()));
  return out;
}

// fltLoad on a file: 16 bytes, then the file.
struct LoadParams {
  static constexpr size_t BYTES = 16;
  enum : uint8_t {
    FLAG_PARTIAL = 0x1,          // deliver a band
    FLAG_NO_MASK_SERVICE = 0x2,  // the services table lacks svcApplyMask
    FLAG_FAIL_ROW = 0x8,         // the row callback returns 0 at failRow
  };
  uint16_t bufferCode = bufferSizeCode(4096);
  uint8_t depth = DEPTH_OWN;
  uint8_t colorOrder = 0;
  uint16_t targetWidth = 0;   // 0: the file's width; else the low 9 bits
  uint16_t targetHeight = 0;  // 0: the file's height; else the low 9 bits
  int8_t page = 1;
  uint8_t flags = 0;
  int8_t bandFirstRow = 0;
  int8_t bandTopRow = 0;
  uint8_t bandRowCount = 0;
  uint8_t failRow = 0;
  uint8_t faultSelector = 0;  // see fuzzhost::drawFault
  uint8_t faultNth = 0;

  static LoadParams decode(fuzzhost::ParamReader& in) {
    LoadParams p;
    p.bufferCode = in.u16();
    p.depth = in.u8();
    p.colorOrder = in.u8();
    p.targetWidth = in.u16();
    p.targetHeight = in.u16();
    p.page = static_cast<int8_t>(in.u8());
    p.flags = in.u8();
    p.bandFirstRow = static_cast<int8_t>(in.u8());
    p.bandTopRow = static_cast<int8_t>(in.u8());
    p.bandRowCount = in.u8();
    p.failRow = in.u8();
    p.faultSelector = in.u8();
    p.faultNth = in.u8();
    in.skipTo(BYTES);
    return p;
  }
  std::vector<uint8_t> encode(const std::vector<uint8_t>& file) const {
    std::vector<uint8_t> out(BYTES, 0);
    putU16(out, 0, bufferCode);
    out[2] = depth;
    out[3] = colorOrder;
    putU16(out, 4, targetWidth);
    putU16(out, 6, targetHeight);
    out[8] = static_cast<uint8_t>(page);
    out[9] = flags;
    out[10] = static_cast<uint8_t>(bandFirstRow);
    out[11] = static_cast<uint8_t>(bandTopRow);
    out[12] = bandRowCount;
    out[13] = failRow;
    out[14] = faultSelector;
    out[15] = faultNth;
    return withPayload(out, file);
  }
};

// The run-length decoders on a stream: 8 bytes, then the stream.
struct RleParams {
  static constexpr size_t BYTES = 8;
  uint8_t mode = 8;    // bit 0x8: RLE8, else RLE4
  uint16_t width = 8;  // low 11 bits
  uint8_t rows = 4;
  uint16_t bufferCode = bufferSizeCode(7);

  static RleParams decode(fuzzhost::ParamReader& in) {
    RleParams p;
    p.mode = in.u8();
    p.width = in.u16();
    p.rows = in.u8();
    p.bufferCode = in.u16();
    in.skipTo(BYTES);
    return p;
  }
  std::vector<uint8_t> encode(const std::vector<uint8_t>& stream) const {
    std::vector<uint8_t> out(BYTES, 0);
    out[0] = mode;
    putU16(out, 1, width);
    out[3] = rows;
    putU16(out, 4, bufferCode);
    return withPayload(out, stream);
  }
};

// A raw load (formats 156 to 159): 32 bytes, then the data.
struct RawParams {
  static constexpr size_t BYTES = 32;
  enum : uint8_t {
    FLAG_USE_OFFSET = 0x4,
    FLAG_PALETTE = 0x8,
    FLAG_MASKS = 0x10,
    FLAG_TOP_FIRST = 0x80,
  };
  enum : uint8_t { MASKS_555 = 0, MASKS_565 = 1, MASKS_888 = 2, MASKS_GIVEN = 3 };
  uint8_t control = 0;  // bits 0-1: format - 156; flags above; bits 5-6: mask set
  uint16_t width = 4;   // low 10 bits
  uint16_t height = 4;  // low 10 bits
  uint8_t depth = 2;    // a depth selector (8 bits)
  uint16_t bufferCode = bufferSizeCode(4096);
  uint32_t dataOffset = 0;
  uint16_t colorCount = 256;  // low 9 bits
  uint8_t partial = 0;        // bit 0: deliver a band
  int8_t bandFirstRow = 0;
  int8_t bandTopRow = 0;
  uint8_t bandRowCount = 0;
  uint8_t faultSelector = 0;
  uint8_t faultNth = 0;
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;

  int32_t format() const { return 156 + (control & 3); }
  uint8_t maskSet() const { return static_cast<uint8_t>((control >> 5) & 3); }

  static RawParams decode(fuzzhost::ParamReader& in) {
    RawParams p;
    p.control = in.u8();
    p.width = in.u16();
    p.height = in.u16();
    p.depth = in.u8();
    p.bufferCode = in.u16();
    p.dataOffset = in.u32();
    p.colorCount = in.u16();
    p.partial = in.u8();
    p.bandFirstRow = static_cast<int8_t>(in.u8());
    p.bandTopRow = static_cast<int8_t>(in.u8());
    p.bandRowCount = in.u8();
    p.faultSelector = in.u8();
    p.faultNth = in.u8();
    p.redMask = in.u32();
    p.greenMask = in.u32();
    p.blueMask = in.u32();
    in.skipTo(BYTES);
    return p;
  }
  std::vector<uint8_t> encode(const std::vector<uint8_t>& data) const {
    std::vector<uint8_t> out(BYTES, 0);
    out[0] = control;
    putU16(out, 1, width);
    putU16(out, 3, height);
    out[5] = depth;
    putU16(out, 6, bufferCode);
    putU32(out, 8, dataOffset);
    putU16(out, 12, colorCount);
    out[14] = partial;
    out[15] = static_cast<uint8_t>(bandFirstRow);
    out[16] = static_cast<uint8_t>(bandTopRow);
    out[17] = bandRowCount;
    out[18] = faultSelector;
    out[19] = faultNth;
    putU32(out, 20, redMask);
    putU32(out, 24, greenMask);
    putU32(out, 28, blueMask);
    return withPayload(out, data);
  }
};

// An edit of an icon or cursor file: 8 bytes, then the file.
struct EditParams {
  static constexpr size_t BYTES = 8;
  enum : uint8_t {
    OP_INSERT = 0,
    OP_REPLACE = 1,
    OP_APPEND = 2,
    OP_ADD_PAGE = 3,
    OP_DELETE = 4,
    OP_COUNT = 5
  };
  enum : uint8_t {
    FLAG_CURSOR = 0x08,           // save as format 92
    FLAG_NO_MASK_SERVICE = 0x10,  // the plain mask instead of svcMaskFromBitmap
    FLAG_START_ABOVE_1 = 0x20,    // the start callback returns 2
    FLAG_FAIL_ROW = 0x40,         // the row callback returns 0 at the row in depth's upper bits
    FLAG_START_FAILS = 0x80,      // the start callback returns 0
  };
  uint8_t control = OP_INSERT;  // low three bits: operation (mod 5); flags above
  int8_t page = 1;
  uint8_t width = 16;   // low 6 bits
  uint8_t height = 16;  // low 6 bits
  uint8_t depth = 1;    // low two bits pick 1, 4, 8 or 24; the upper six the failing row
  uint8_t faultSelector = 0;
  uint8_t faultNth = 0;
  uint8_t followUp = 1;  // bit 0: describe, load and delete in the file that is left

  uint8_t operation() const { return static_cast<uint8_t>((control & 7) % OP_COUNT); }

  static EditParams decode(fuzzhost::ParamReader& in) {
    EditParams p;
    p.control = in.u8();
    p.page = static_cast<int8_t>(in.u8());
    p.width = in.u8();
    p.height = in.u8();
    p.depth = in.u8();
    p.faultSelector = in.u8();
    p.faultNth = in.u8();
    p.followUp = in.u8();
    in.skipTo(BYTES);
    return p;
  }
  std::vector<uint8_t> encode(const std::vector<uint8_t>& file) const {
    std::vector<uint8_t> out{
        control, static_cast<uint8_t>(page), width, height, depth, faultSelector, faultNth, followUp};
    return withPayload(out, file);
  }
};

// A PNG read as the tool reads it, then saved through the filter: 4 bytes,
// then the PNG.
struct PngParams {
  static constexpr size_t BYTES = 4;
  uint8_t save = 0;  // index into the save choices (modulo their count)
  enum : uint8_t {
    FLAG_FIX_CHECKSUMS = 0x4,  // chunk CRCs and a stored stream's Adler-32 made right before reading
  };
  uint8_t limit = FLAG_FIX_CHECKSUMS;  // low two bits pick the pixel limit; flags above
  uint8_t faultSelector = 0;
  uint8_t faultNth = 0;

  static PngParams decode(fuzzhost::ParamReader& in) {
    PngParams p;
    p.save = in.u8();
    p.limit = in.u8();
    p.faultSelector = in.u8();
    p.faultNth = in.u8();
    in.skipTo(BYTES);
    return p;
  }
  std::vector<uint8_t> encode(const std::vector<uint8_t>& png) const {
    std::vector<uint8_t> out{save, limit, faultSelector, faultNth};
    out.insert(out.end(), png.begin(), png.end());
    return out;
  }
};

}  // namespace fuzzparams
