// The PNG bytes of a picture as the kernel's PNG writer makes them (8-bit
// RGBA), for the PNG images the tool stores in icon and cursor files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rgba_picture.h"

// Writes the picture through the kernel's PNG writer into a scratch file
// beside `besidePath` (the output it is for), reads it back and removes it.
bool encodePng(const RgbaPicture& picture, const std::string& besidePath, std::vector<uint8_t>& bytes,
               std::string& error);

// The whole of a file; false with `error` when it can't be read. Bounded by
// the file's own size.
bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// `bytes` as the whole of the file at `path` (truncated first).
bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
