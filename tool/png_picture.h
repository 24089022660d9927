// Pictures decoded from PNG (an input file, or an icon's PNG-stored image).
#pragma once

#include <cstdint>

#include "interface/records.h"

// The depth such a picture counts as for the default depth of a save: 32 when
// any pixel is transparent, else 24 (a picture held at 24 bits is opaque).
int32_t pngPictureDepth(const BitmapDescriptor& picture);
