// The output formats dibtool offers: their names on the command line and as
// extensions, the host format code fltSave is asked for, and their depths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class OutputFormat { Bmp, BmpRle, Os2, Os2v2, Ico, Cur, Png };

// "bmp", "bmp-rle", "os2", "os2v2", "ico", "cur", "png".
std::optional<OutputFormat> parseOutputFormat(const std::string& name);
// From OUT's extension: .bmp and .dib, .ico, .cur, .png; nothing for any other.
std::optional<OutputFormat> formatFromExtension(const std::string& path);
// The host format code fltSave is asked for (0 for PNG, which the kernel writes).
int32_t hostFormatCode(OutputFormat format);
// The source's depth when the format takes it, else the nearest depth it takes.
int32_t defaultDepth(OutputFormat format, int32_t sourceDepth);
