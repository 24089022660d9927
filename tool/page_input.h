// The inputs of the icon commands (pages create, and the image of a page
// edit): a PNG file, any file the filter loads, or one page of an icon or
// cursor file written FILE:N, each read into a picture. A page stored as PNG
// is decoded with libpng, as convert decodes one.
#pragma once

#include <cstdint>
#include <string>

#include "convert_load.h"
#include "rgba_picture.h"

struct PageInput {
  std::string path;
  int32_t page = 0;  // 0: the file's first (or only) image
  std::string name;  // as given, for messages
};

// "FILE:N" names page N of FILE when the whole argument is no file but FILE
// is; anything else names a file as it stands (so "C:\icons\app.ico" and a
// file whose name ends in ":2" keep their meaning).
PageInput parsePageInput(const std::string& argument);

struct LoadedPicture {
  RgbaPicture picture;
  bool fromPngFile = false;  // the input was a PNG file (not an icon's PNG page)
  int32_t sourceDepth = 0;   // the file's own depth; a PNG's counts as 32 with transparency, else 24
};

// Reads `input` into `loaded.picture`. LoadOutcome::Loaded, or the outcome
// and a message naming the input; no picture is larger than `maxPixels`.
LoadOutcome loadPageInput(const FilterLibrary& filter, const PageInput& input, uint64_t maxPixels,
                          LoadedPicture& loaded, std::string& message);
