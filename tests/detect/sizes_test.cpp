// The size arithmetic: checked products, sums and row sizes at the edges of
// their types, and the wrapping row and image sizes the file-information record
// states; and the row layout the filter and the kernel must agree on.
#include <gtest/gtest.h>

#include <cstdint>

#include "detect/sizes.h"
#include "kernel/services.h"
#include "standin/host.h"

namespace {

constexpr int64_t REFUSED = -1;

// The checked value, or REFUSED; *result stays untouched when refused.
template <typename Check>
int64_t checkedValue(Check check) {
  constexpr uint32_t UNTOUCHED = 0xA5A5A5A5u;
  uint32_t result = UNTOUCHED;
  if (check(&result)) return result;
  EXPECT_EQ(result, UNTOUCHED);
  return REFUSED;
}

TEST(Sizes, CheckedProductAndSumRefuseWhatDoesNotFitIn32Bits) {
  struct Case {
    uint32_t a, b;
    int64_t product, sum;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {3, 4, 12, 7},
      {UINT32_MAX, 1, UINT32_MAX, REFUSED},
      {UINT32_MAX, 0, 0, UINT32_MAX},
      {0x10000, 0x10000, REFUSED, 0x20000},
      {0xFFFF, 0x10001, UINT32_MAX, 0x20000},
      {0x80000000u, 2, REFUSED, 0x80000002u},
      {0x80000000u, 0x80000000u, REFUSED, REFUSED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkedValue([&](uint32_t* r) { return checkedMultiply(c.a, c.b, r); }), c.product)
        << c.a << " * " << c.b;
    EXPECT_EQ(checkedValue([&](uint32_t* r) { return checkedAdd(c.a, c.b, r); }), c.sum)
        << c.a << " + " << c.b;
  }
}

TEST(Sizes, StoredRowSizeIsPaddedToFourBytesAndFitsTheKernelsRowSizes) {
  struct Case {
    int32_t bits, width;
    int64_t rowSize;
  };
  const Case cases[] = {
      {1, 1, 4},
      {4, 9, 8},
      {24, 3, 12},
      {24, 1, 4},
      {1, 33, 8},
      {8, 127, 128},
      {2, 5, 4},
      {16, 3, 8},
      {32, 3, 12},
      {8, 0, 0},
      {0, 7, 0},
      {1, INT32_MAX, 0x10000000},
      {32, 0x1FFFFFFF, 0x7FFFFFFC},  // the largest 32-bit row
      {32, 0x20000000, REFUSED},     // 2 GiB: more than a signed 32-bit row size holds
      {8, INT32_MAX, REFUSED},       // 0x80000000 bytes
      {8, 0x7FFFFFF0, 0x7FFFFFF0},   // more bits than 32 bits count, in bytes that fit
      {32, INT32_MAX, REFUSED},      // wraps in 32-bit arithmetic; not here
      {INT32_MAX, INT32_MAX, REFUSED},
      {8, -1, REFUSED},
      {-8, 1, REFUSED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkedValue([&](uint32_t* r) { return storedRowSize(c.bits, c.width, r); }), c.rowSize)
        << c.bits << " bits x " << c.width;
  }
}

TEST(Sizes, StoredImageSizeRefusesNegativeRowsAndSizesPast32Bits) {
  struct Case {
    uint32_t rowSize;
    int32_t rows;
    int64_t imageSize;
  };
  const Case cases[] = {
      {12, 10, 120},
      {0, INT32_MAX, 0},
      {4, 0, 0},
      {0x7FFFFFFC, 2, 0xFFFFFFF8u},
      {0x7FFFFFFC, 3, REFUSED},
      {0x10000, 0x10000, REFUSED},
      {4, -1, REFUSED},
      {0, INT32_MIN, REFUSED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkedValue([&](uint32_t* r) { return storedImageSize(c.rowSize, c.rows, r); }), c.imageSize)
        << c.rowSize << " x " << c.rows;
  }
}

TEST(Sizes, WrappingRowSizeIsTheStoredOneUntilThe32BitProductWraps) {
  struct Case {
    uint32_t bits, width, rowSize;
  };
  const Case cases[] = {
      {1, 1, 4},
      {4, 9, 8},
      {24, 3, 12},
      {1, 0x7FFFFFFF, 0x10000000},
      // The stored row is 0x7FFFFFFC bytes; the 32-bit product of bits drops its top bits.
      {32, 0x1FFFFFFF, 0x1FFFFFFC},
      // 0xFFFFFFF8 bits: adding the padding wraps too.
      {8, 0x1FFFFFFF, 0},
      // 32 x 0x08000000 is 2^32 bits: the product wraps to 0.
      {32, 0x08000000, 0},
      {24, 0x0AAAAAAB, 4},
      {32, 0x08000001, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wrappingRowSize(c.bits, c.width), c.rowSize) << c.bits << " x " << c.width;
}

TEST(Sizes, WrappingImageSizeWrapsTheProductOfTheWrappingRowAndTheRows) {
  struct Case {
    uint32_t bits, width, rows, imageSize;
  };
  const Case cases[] = {
      {24, 3, 2, 24},
      {8, 10, 10, 120},
      {1, 1, 0, 0},
      {32, 0x4000, 0x10000, 0},         // 2^32 bytes
      {32, 0x4000, 0x10001, 0x10000},   // one row past 2^32
      {32, 0x1FFFFFFF, 2, 0x3FFFFFF8},  // the wrapped row, twice
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrappingImageSize(c.bits, c.width, c.rows), c.imageSize)
        << c.bits << " x " << c.width << " x " << c.rows;
  }
}

TEST(Sizes, PaletteEntriesForDepth) {
  struct Case {
    int32_t bits;
    uint32_t entries;
  };
  const Case cases[] = {{1, 2}, {2, 4},  {4, 16}, {8, 256}, {0, 0},
                        {9, 0}, {16, 0}, {24, 0}, {32, 0},  {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(paletteEntriesForDepth(c.bits), c.entries) << c.bits;
}

// The strides of the row-layout contract (BitmapDescriptor.bytesPerLine), as
// literals: the filter's rule and the kernel's, each written on its own, must
// both give them, so that neither can drift and still pass against the other.
TEST(RowLayoutContract, TheFilterAndTheKernelGiveTheLiteralStrides) {
  struct Case {
    int32_t bits, width, stride;
  };
  const Case cases[] = {
      {1, 1, 4},   {1, 32, 4}, {1, 33, 8},  {1, 100, 16},     {2, 1, 4},
      {2, 16, 4},  {2, 17, 8}, {4, 1, 4},   {4, 8, 4},        {4, 9, 8},
      {8, 1, 4},   {8, 4, 4},  {8, 5, 8},   {8, 127, 128},    {16, 1, 4},
      {16, 2, 4},  {16, 3, 8}, {24, 1, 4},  {24, 3, 12},      {24, 4, 12},
      {24, 5, 16}, {32, 1, 4}, {32, 7, 28}, {24, 1365, 4096}, {1, 0x10000, 0x2000},
  };
  for (const Case& c : cases) {
    uint32_t filterStride = 0;
    EXPECT_TRUE(hasStoredRowLayout(c.bits)) << c.bits;
    EXPECT_TRUE(storedRowSize(c.bits, c.width, &filterStride));
    EXPECT_EQ(filterStride, static_cast<uint32_t>(c.stride)) << "filter: " << c.bits << " bits x " << c.width;
    EXPECT_EQ(standin::storedRowBytes(c.bits, c.width), static_cast<uint32_t>(c.stride))
        << "kernel: " << c.bits << " bits x " << c.width;
    BitmapDescriptor bitmap{};
    ASSERT_EQ(krnBitmapInit(&bitmap, BITMAP_DESCRIPTOR_SIZE, c.width, 2, c.bits), KRN_OK);
    EXPECT_EQ(bitmap.bytesPerLine, c.stride) << "kernel's bitmap: " << c.bits << " bits x " << c.width;
  }
}

TEST(RowLayoutContract, TheFilterAndTheKernelLayOutTheSameDepths) {
  for (const int32_t bits : {0, 1, 2, 3, 4, 5, 8, 12, 15, 16, 24, 32, 48, 64, -1}) {
    const bool laidOut =
        bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    EXPECT_EQ(hasStoredRowLayout(bits), laidOut) << "filter: " << bits;
    BitmapDescriptor bitmap{};
    EXPECT_EQ(krnBitmapInit(&bitmap, BITMAP_DESCRIPTOR_SIZE, 3, 2, bits) == KRN_OK, laidOut)
        << "kernel: " << bits;
    EXPECT_EQ(standin::storedRowBytes(bits, 3) != 0, laidOut) << "kernel: " << bits;
  }
}

}  // namespace
