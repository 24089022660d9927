// The row filters of PNG (filter method 0): each row of packed pixel bytes
// becomes one filter-type byte and the differences that type names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace standin::detail {

// Filters `row` against `previous` (the row above it, unfiltered; all zeros
// for the top row) into out[0] (the type) and out[1 .. length]. `pixelBytes`
// is the distance to the byte of the same channel in the pixel to the left
// (at least 1). `adaptive`: the type whose differences, read as signed bytes,
// have the smallest sum of magnitudes, the lower type on a tie; else None.
// `scratch` holds 4 x length bytes.
void filterPngRow(const uint8_t* row, const uint8_t* previous, size_t length, size_t pixelBytes,
                  bool adaptive, uint8_t* scratch, uint8_t* out);

}  // namespace standin::detail
