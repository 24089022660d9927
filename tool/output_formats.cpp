/*
 * Maps an output format, found from its command-line name or the file's extension, to the host's
 * format code and to a depth for the save, with fixed tables and no state.
 */
#include "output_formats.h"

#include <cctype>
#include <span>

#include "interface/formats.h"
#include "standin/file_names.h"

namespace {

// Each list must stay ascending: defaultDepth takes the first entry that is large enough and falls
// back on the last.
constexpr int32_t DEPTHS_BMP[] = {1, 4, 8, 16, 24, 32};
constexpr int32_t DEPTHS_RLE[] = {4, 8};
constexpr int32_t DEPTHS_COMMON[] = {1, 4, 8, 24};

std::string lowerCase(std::string text) {
  // tolower is undefined for negative values other than EOF, which bytes above 7F would be where
  // char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<OutputFormat> parseOutputFormat(const std::string& name) {
  if (name == "bmp") return OutputFormat::Bmp;
  if (name == "bmp-rle") return OutputFormat::BmpRle;
  if (name == "os2") return OutputFormat::Os2;
  if (name == "os2v2") return OutputFormat::Os2v2;
  if (name == "ico") return OutputFormat::Ico;
  if (name == "cur") return OutputFormat::Cur;
  if (name == "png") return OutputFormat::Png;
  return std::nullopt;
}

std::optional<OutputFormat> formatFromExtension(const std::string& path) {
  // The extension keeps its dot, and a path without one gives an empty string, which matches
  // nothing below.
  const std::string extension = lowerCase(standin::utf8FromPath(standin::pathFromUtf8(path).extension()));
  if (extension == ".bmp" || extension == ".dib") return OutputFormat::Bmp;
  if (extension == ".ico") return OutputFormat::Ico;
  if (extension == ".cur") return OutputFormat::Cur;
  if (extension == ".png") return OutputFormat::Png;
  return std::nullopt;
}

int32_t hostFormatCode(OutputFormat format) {
  switch (format) {
    case OutputFormat::Bmp: return FORMAT_WIN_BMP;
    case OutputFormat::BmpRle: return FORMAT_WIN_BMP_RLE;
    case OutputFormat::Os2: return FORMAT_OS2_V1;
    case OutputFormat::Os2v2: return FORMAT_OS2_V2;
    case OutputFormat::Ico: return FORMAT_ICON;
    case OutputFormat::Cur: return FORMAT_CURSOR;
    case OutputFormat::Png: return 0;
  }
  return 0;
}

int32_t defaultDepth(OutputFormat format, int32_t sourceDepth) {
  std::span<const int32_t> allowed = DEPTHS_COMMON;
  if (format == OutputFormat::Bmp || format == OutputFormat::Png) allowed = DEPTHS_BMP;
  if (format == OutputFormat::BmpRle) allowed = DEPTHS_RLE;
  // The smallest allowed depth that holds the source's pixels, else the deepest allowed.
  for (int32_t depth : allowed) {
    // A 16-bit source stays 16 for Bmp and becomes 24 for Ico; a 32-bit one finds no match in
    // DEPTHS_COMMON and gets 24.
    if (depth >= sourceDepth) return depth;
  }
  return allowed.back();
}
