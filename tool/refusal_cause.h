// What the tool can see in a file the filter refused: the colour masks it
// holds against the sets the filter takes, colour masks or an icon's mask rows
// that the file ends before, a compression the filter does not decode, a page
// stored as PNG. The tool reads the headers itself, every offset checked
// against the file's size; the filter answers with codes alone.
#pragma once

#include <cstdint>
#include <string>

// The cause in words, for a file the filter answered `code` for (page counts
// from 1 in an icon or cursor file); empty when the file shows nothing more
// than the code says.
std::string refusalCause(const std::string& path, int32_t page, int32_t code);

// "fltLoad answered -9 FLT_E_FORMAT: " and the cause, or the code's meaning
// when the file shows none.
std::string refusalAnswer(const char* entryPoint, int32_t code, const std::string& path, int32_t page);
