/*
 * Turns one row of pixel bytes into a filter-type byte followed by the row's differences. In
 * adaptive mode a single pass writes four candidate rows side by side into the scratch space and
 * sums their magnitudes, and the cheapest is then copied out. Differences wrap modulo 256, so
 * adding the same prediction as a byte restores the pixel.
 */
#include "png_filter.h"

#include <cstdlib>
#include <cstring>

namespace standin::detail {
namespace {

enum : uint8_t { FILTER_NONE = 0, FILTER_SUB = 1, FILTER_UP = 2, FILTER_AVERAGE = 3, FILTER_PAETH = 4 };

// The neighbour (left a, above b, upper left c) nearest to a + b - c; a, then b, then c on ties.
inline int32_t paethPredictor(int32_t a, int32_t b, int32_t c) {
  // The estimate a + b - c is off from a by b - c, from b by a - c and from c by a + b - 2c. With
  // a = 10, b = 20, c = 12 the distances are 8, 2 and 6, so b is returned.
  const int32_t pa = std::abs(b - c);
  const int32_t pb = std::abs(a - c);
  const int32_t pc = std::abs(a + b - 2 * c);
  const int32_t ab = pb < pa ? b : a;
  const int32_t abMin = pb < pa ? pb : pa;
  return pc < abMin ? c : ab;
}

// Magnitude of a difference read as a signed byte.
inline uint32_t magnitude(uint8_t value) { return value < 128 ? value : 256u - value; }

}  // namespace

void filterPngRow(const uint8_t* row, const uint8_t* previous, size_t length, size_t pixelBytes,
                  bool adaptive, uint8_t* scratch, uint8_t* out) {
  if (!adaptive) {
    out[0] = FILTER_NONE;
    std::memcpy(out + 1, row, length);
    return;
  }
  uint8_t* sub = scratch;
  uint8_t* up = scratch + length;
  uint8_t* average = scratch + 2 * length;
  uint8_t* paeth = scratch + 3 * length;
  uint32_t sums[5] = {0, 0, 0, 0, 0};
  const size_t head = pixelBytes < length ? pixelBytes : length;
  // The first pixel has no left neighbour: a and c count as 0.
  for (size_t i = 0; i < head; ++i) {
    const uint8_t x = row[i];
    const uint8_t b = previous[i];
    sub[i] = x;
    up[i] = static_cast<uint8_t>(x - b);
    average[i] = static_cast<uint8_t>(x - (b >> 1));
    // With a and c zero the predictor yields b, so this equals the Up difference.
    paeth[i] = static_cast<uint8_t>(x - b);
    sums[0] += magnitude(x);
    sums[1] += magnitude(sub[i]);
    sums[2] += magnitude(up[i]);
    sums[3] += magnitude(average[i]);
    sums[4] += magnitude(paeth[i]);
  }
  for (size_t i = head; i < length; ++i) {
    const uint8_t x = row[i];
    const uint8_t a = row[i - pixelBytes];
    const uint8_t b = previous[i];
    const uint8_t c = previous[i - pixelBytes];
    sub[i] = static_cast<uint8_t>(x - a);
    up[i] = static_cast<uint8_t>(x - b);
    average[i] = static_cast<uint8_t>(x - ((a + b) >> 1));
    paeth[i] = static_cast<uint8_t>(x - paethPredictor(a, b, c));
    sums[0] += magnitude(x);
    sums[1] += magnitude(sub[i]);
    sums[2] += magnitude(up[i]);
    sums[3] += magnitude(average[i]);
    sums[4] += magnitude(paeth[i]);
  }
  uint8_t best = FILTER_NONE;
  for (uint8_t type = FILTER_SUB; type <= FILTER_PAETH; ++type) {
    if (sums[type] < sums[best]) best = type;
  }
  out[0] = best;
  // Types 1 to 4 lie in scratch in that order, so Average (3) starts at 2 x length.
  const uint8_t* chosen = best == FILTER_NONE ? row : scratch + (best - 1) * length;
  std::memcpy(out + 1, chosen, length);
}

}  // namespace standin::detail
