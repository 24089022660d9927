// The order in which a save fetches and writes rows: the file always gets the
// image's bottom row first.
#pragma once

#include <cstdint>

#include "../interface/formats.h"

struct RowRange {
  int32_t first;
  int32_t end;  // one past the last, in the direction of `step`
  int32_t step;
};

inline RowRange storedRowRange(int32_t rowOrder, int32_t height) {
  if (height <= 0) return {0, 0, 1};
  if (rowOrder == ROW_ORDER_BOTTOM_FIRST) return {0, height, 1};
  return {height - 1, -1, -1};
}
