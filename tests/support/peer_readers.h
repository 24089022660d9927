// Independent readers as oracles (Linux programs): Pillow through the system
// Python and ImageMagick, each decoding a file to 8-bit RGBA, top row first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/shell_quote.h"

namespace peers {

inline bool commandWorks(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool havePillow() { return commandWorks("/usr/bin/python3 -c 'import PIL'"); }
inline bool haveImageMagick() { return commandWorks("command -v convert-im6.q16"); }
inline bool haveIcotool() { return commandWorks("command -v icotool"); }

inline std::string runCapture(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

struct Rgba {
  uint8_t r, g, b, a;
};

// The picture as a reader decoded it, top row first, or empty when it couldn't.
using Picture = std::vector<Rgba>;

inline Picture fromBytes(const std::string& bytes) {
  Picture picture;
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
    picture.push_back({static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(bytes[i + 1]),
                       static_cast<uint8_t>(bytes[i + 2]), static_cast<uint8_t>(bytes[i + 3])});
  }
  return picture;
}

inline Picture decodeWithPillow(const std::string& path) {
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
      "sys.stdout.buffer.write(im.convert('RGBA').tobytes())\n";
  return fromBytes(
      runCapture("/usr/bin/python3 -c " + shellQuoted(script) + " " + shellQuoted(path) + " 2>/dev/null"));
}

// The first image of the file (an icon's first page).
inline Picture decodeWithImageMagick(const std::string& path) {
  return fromBytes(
      runCapture("convert-im6.q16 " + shellQuoted(path + "[0]") + " -depth 8 rgba:- 2>/dev/null"));
}

}  // namespace peers
