// The fuzz targets. Each takes one input and returns nullptr when every
// check after the call held, or a description of what broke. The fuzzer
// executables abort on a description; the test suite replays the inputs
// kept in tests/regressions/<name>/ through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

// The input is a whole file, described with fltInfo for several pages.
const char* fuzzInfo(const uint8_t* data, size_t size);
// A 16-byte parameter block (read buffer size, wanted depth, target size,
// page, band, a kernel fault), then the file, loaded with fltLoad.
const char* fuzzLoad(const uint8_t* data, size_t size);
// An 8-byte parameter block (depth, width, rows, read buffer size), then a
// run-length stream decoded row by row with the decoders themselves.
const char* fuzzRle(const uint8_t* data, size_t size);
// A 32-byte parameter block (format 156 to 159, width, height, depth, raw
// flags and masks, data offset, read buffer size), then the raw data.
const char* fuzzRaw(const uint8_t* data, size_t size);
// An 8-byte parameter block (operation, page, flags, image size and depth, a
// kernel fault), then an icon or cursor file that is edited in place.
const char* fuzzEdit(const uint8_t* data, size_t size);
// A 4-byte parameter block (save kind and depth, pixel limit, a kernel fault),
// then a PNG read by the tool's picture reader and saved through fltSave.
const char* fuzzPng(const uint8_t* data, size_t size);

struct FuzzTarget {
  const char* name;
  const char* (*run)(const uint8_t* data, size_t size);
};
inline constexpr FuzzTarget FUZZ_TARGETS[] = {
    {"info", fuzzInfo}, {"load", fuzzLoad}, {"rle", fuzzRle},
    {"raw", fuzzRaw},   {"edit", fuzzEdit}, {"png", fuzzPng},
};
