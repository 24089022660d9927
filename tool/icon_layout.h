// The layout of an icon or cursor file's directory, as the tool itself reads
// it (icon_directory.*) and edits it (icon_file_edit.*): a 6-byte head
// (reserved 0, type, count), then one 16-byte entry per image. The tool keeps
// its own copy of the layout because it may not include the filter's detect/.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t ICON_TYPE_ICON = 1;
inline constexpr uint16_t ICON_TYPE_CURSOR = 2;

inline constexpr size_t ICON_DIRECTORY_BYTES = 6;
inline constexpr size_t ICON_DIRECTORY_TYPE_AT = 2;
inline constexpr size_t ICON_DIRECTORY_COUNT_AT = 4;
inline constexpr size_t ICON_ENTRY_BYTES = 16;
// The entry's image: its size in bytes and its offset from the start of the file.
inline constexpr size_t ICON_ENTRY_SIZE_AT = 8;
inline constexpr size_t ICON_ENTRY_OFFSET_AT = 12;
