#pragma once
#include "../interface/records.h"
// Writes the request's bitmap into a new file or an existing icon or cursor file.
int32_t saveImage(SaveRequest* request);
