// Pictures made to the sizes of an icon's pages with stb_image_resize:
// Catmull-Rom, a filter that keeps edges sharp when a picture is made
// smaller, in linear light (sRGB decoded before and encoded after) with every
// colour weighted by its alpha, so that edges neither darken nor fringe.
#pragma once

#include <cstdint>
#include <string>

#include "rgba_picture.h"

// `source` resampled to width x height (each at least 1).
bool resamplePicture(const RgbaPicture& source, int32_t width, int32_t height, RgbaPicture& out,
                     std::string& error);

// `source` fitted into a square of `side`: its longer side becomes `side`, the
// other in proportion (at least 1), centred on transparent pixels.
bool fitPicture(const RgbaPicture& source, int32_t side, RgbaPicture& out, std::string& error);
