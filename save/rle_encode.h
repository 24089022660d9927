#pragma once

#include <cstdint>

// Run-length encodes one stored row and writes it with its end-of-line code:
// 8 bits per pixel, `width` bytes of `row`. FLT_OK, or FLT_E_WRITE at the first short write.
int32_t writeRle8Row(int32_t file, const uint8_t* row, int32_t width);

// The same for 4 bits per pixel: (`width` + 1) / 2 bytes of `row`, two pixels a
// byte; the codes count exactly `width` pixels.
int32_t writeRle4Row(int32_t file, const uint8_t* row, int32_t width);

// After the last row: the end-of-bitmap code, then the file-size and
// image-size fields corrected to the encoded length, best effort. Leaves the
// file positioned at its end. FLT_OK, or FLT_E_WRITE when the end code can't
// be written or the file can't be positioned back at its end; *lostEnd (when
// given) tells the second case, where the position is no longer the end.
int32_t finishRleFile(int32_t file, int32_t depth, bool* lostEnd = nullptr);
