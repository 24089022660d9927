// The row size of the fixtures, for the tests, the fuzzers and the
// benchmarks: bits x width padded to whole 32-bit words; 0 for a negative
// depth or width. A rule of their own, not the filter's or the kernel's, so
// that a fixture cannot share a fault with the code it is built to check.
#pragma once

#include <cstdint>

namespace testkit {

constexpr int64_t rowBytes(int64_t bitsPerPixel, int64_t width) {
  if (bitsPerPixel < 0 || width < 0) return 0;
  return (bitsPerPixel * width + 31) / 32 * 4;
}

static_assert(rowBytes(1, 33) == 8 && rowBytes(24, 5) == 16 && rowBytes(32, 7) == 28);

}  // namespace testkit
