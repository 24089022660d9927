// The kernel's side of the row-layout contract stated beside
// BitmapDescriptor.bytesPerLine (interface/records.h): the depths the kernel
// holds bitmaps of and how far apart their rows lie. Written here on its own,
// not taken from the filter: the filter checks every bytesPerLine the kernel
// hands it, and a check against the rule it was computed by could never fail.
#pragma once

#include <cstdint>

namespace standin::detail {

// The depths of the bitmaps the kernel makes and the row callback places.
inline constexpr int32_t KERNEL_DEPTHS[] = {1, 2, 4, 8, 16, 24, 32};

constexpr bool supportedDepth(int32_t bitsPerPixel) {
  for (const int32_t depth : KERNEL_DEPTHS) {
    if (depth == bitsPerPixel) return true;
  }
  return false;
}

// The most palette entries a bitmap keeps.
inline constexpr int32_t PALETTE_CAPACITY = 256;

// Bytes from one row to the next: the row's pixels in whole bytes, padded to a
// 4-byte boundary. 0 for a negative depth or width and for a row above
// INT32_MAX bytes, which no row service could address.
constexpr uint32_t kernelRowBytes(int32_t bitsPerPixel, int32_t width) {
  if (bitsPerPixel < 0 || width < 0) return 0;
  const uint64_t pixelBits = static_cast<uint64_t>(bitsPerPixel) * static_cast<uint64_t>(width);
  const uint64_t wholeBytes = (pixelBits + 7) / 8;
  const uint64_t padded = (wholeBytes + 3) & ~uint64_t{3};
  return padded > uint64_t{INT32_MAX} ? 0 : static_cast<uint32_t>(padded);
}

// Bytes of a row of a bitmap's 1-bit transparency mask; the widths of bitmaps
// are positive, and a 1-bit row of any of them fits.
constexpr int32_t maskRowBytes(int32_t width) { return static_cast<int32_t>(kernelRowBytes(1, width)); }

// Palette entries of a depth: one for each pixel value up to 8 bits, none above.
constexpr uint32_t paletteEntriesOfDepth(int32_t bitsPerPixel) {
  return bitsPerPixel >= 1 && bitsPerPixel <= 8 ? uint32_t{1} << bitsPerPixel : 0;
}

}  // namespace standin::detail
