// Resolution conversion between the files' pixels per metre and the kernel
// records' dots per inch, both directions in one place.
#pragma once

#include <cstdint>

// Dots per inch of a stored pixels-per-metre value: (ppm x 254 + 5000) / 10000
// in signed 32-bit arithmetic, the division truncating toward zero. Absurd
// values wrap as 32-bit products do; the wrap is done unsigned so that it is
// defined behaviour.
constexpr int32_t dotsPerInchFromPixelsPerMetre(int32_t pixelsPerMetre) {
  const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(pixelsPerMetre) * 254u + 5000u);
  return scaled / 10000;
}

// Pixels per metre to store for a dots-per-inch value: (dpi x 10000 + 127) / 254
// in unsigned 32-bit arithmetic, the division truncating.
constexpr uint32_t pixelsPerMetreFromDotsPerInch(int32_t dotsPerInch) {
  return (static_cast<uint32_t>(dotsPerInch) * 10000u + 127u) / 254u;
}

static_assert(dotsPerInchFromPixelsPerMetre(3780) == 96);
static_assert(dotsPerInchFromPixelsPerMetre(2835) == 72);
static_assert(dotsPerInchFromPixelsPerMetre(39) == 1);
static_assert(dotsPerInchFromPixelsPerMetre(0) == 0);
static_assert(dotsPerInchFromPixelsPerMetre(-3780) == -95);  // -955120 / 10000 truncates toward zero
static_assert(pixelsPerMetreFromDotsPerInch(72) == 2835);
static_assert(pixelsPerMetreFromDotsPerInch(96) == 3780);
static_assert(pixelsPerMetreFromDotsPerInch(300) == 11811);
static_assert(pixelsPerMetreFromDotsPerInch(1) == 39);
static_assert(pixelsPerMetreFromDotsPerInch(0) == 0);
