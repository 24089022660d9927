// Size arithmetic in one place. Sizes that come from a file or a caller are
// computed here, with overflow reported instead of wrapped.
#pragma once

#include <cstdint>

// a * b into *result; false when the product does not fit in 32 unsigned bits.
constexpr bool checkedMultiply(uint32_t a, uint32_t b, uint32_t* result) {
  const uint64_t product = static_cast<uint64_t>(a) * b;
  if (product > UINT32_MAX) return false;
  *result = static_cast<uint32_t>(product);
  return true;
}

// a + b into *result; false when the sum does not fit in 32 unsigned bits.
constexpr bool checkedAdd(uint32_t a, uint32_t b, uint32_t* result) {
  const uint64_t sum = static_cast<uint64_t>(a) + b;
  if (sum > UINT32_MAX) return false;
  *result = static_cast<uint32_t>(sum);
  return true;
}

// Stored row size: bits x width rounded up to whole 32-bit words, in bytes,
// computed in 64 bits so that no width and depth can wrap. Every row size the
// kernel's records and row services hold is a signed 32-bit value, so false for
// a negative depth or width and for a row of more than INT32_MAX bytes.
constexpr bool storedRowSize(int32_t bitsPerPixel, int32_t width, uint32_t* result) {
  if (bitsPerPixel < 0 || width < 0) return false;
  const uint64_t bits = static_cast<uint64_t>(bitsPerPixel) * static_cast<uint64_t>(width);
  const uint64_t bytes = ((bits + 31) / 32) * 4;
  if (bytes > static_cast<uint64_t>(INT32_MAX)) return false;
  *result = static_cast<uint32_t>(bytes);
  return true;
}

// Bytes of a row of an icon's AND mask: one bit per pixel, in stored rows.
constexpr bool maskRowSize(int32_t width, uint32_t* result) { return storedRowSize(1, width, result); }

// The depths whose rows the row loop lays out. A rule of its own, not the
// file's bit counts: a raw load hands the loop the caller's depth, 2 bits included.
constexpr bool hasStoredRowLayout(int32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return true;
    default: return false;
  }
}

// Not a size to allocate or read by: the row size exactly as the
// file-information record states it, in 32-bit arithmetic that wraps,
// ((bits * width + 31) >> 3) with the two low bits cleared.
constexpr uint32_t wrappingRowSize(uint32_t bitsPerPixel, uint32_t width) {
  return ((bitsPerPixel * width + 31u) >> 3) & ~3u;
}

// Image size: rows of rowSize bytes each; false for a negative row count or
// a size that does not fit in 32 unsigned bits (the headers' image size field).
constexpr bool storedImageSize(uint32_t rowSize, int32_t rows, uint32_t* result) {
  if (rows < 0) return false;
  return checkedMultiply(rowSize, static_cast<uint32_t>(rows), result);
}

// Not a size to allocate or read by: the image size exactly as the
// file-information record states it, the wrapping row size times the rows, wrapping too.
constexpr uint32_t wrappingImageSize(uint32_t bitsPerPixel, uint32_t width, uint32_t rows) {
  return wrappingRowSize(bitsPerPixel, width) * rows;
}

// The most entries a palette holds: one for each value of an 8-bit pixel.
inline constexpr int32_t PALETTE_CAPACITY = 256;

// Number of palette entries of a depth: 2^bits for 1 to 8 bits, else 0.
constexpr uint32_t paletteEntriesForDepth(int32_t bitsPerPixel) {
  return (bitsPerPixel >= 1 && bitsPerPixel <= 8) ? (1u << bitsPerPixel) : 0u;
}

static_assert(wrappingRowSize(1, 1) == 4);
static_assert(wrappingRowSize(4, 9) == 8);
static_assert(wrappingRowSize(24, 3) == 12);
static_assert(wrappingImageSize(24, 3, 2) == 24);
static_assert(paletteEntriesForDepth(8) == 256 && paletteEntriesForDepth(24) == 0);
