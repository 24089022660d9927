// Values of the kernel's services other than the filter's result codes: the
// success every service answers with, and the modes and kinds of its bitmap
// calls. Shared by the filter and the stand-in kernel.
#pragma once

#include <cstdint>

// What every kernel service answers on success (numerically FLT_OK, but the kernel's word).
inline constexpr int32_t KRN_OK = 1;
// krnBitmapAllocate's mode: pixel storage for the rows the descriptor states.
inline constexpr int32_t BITMAP_ALLOCATE_ROWS = 1;
// krnBitmapCreate's kind: a bitmap with its pixel storage and palette.
inline constexpr int32_t BITMAP_KIND_WITH_STORAGE = 1;
