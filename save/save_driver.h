// Saving into a new file: the checks every save makes first, and the writer of
// a new file of any format.
#pragma once

#include <cstdint>

#include "../interface/records.h"
#include "../kernel/services.h"

bool isIconFormat(int32_t format);

// Fetches the save's own services table into `services`, then checks the
// request and settles its format code and flag word (a run-length request at a
// depth other than 4 or 8 is written plain; deep pixels are flagged). FLT_OK,
// or the code that refuses the request (FLT_E_NULL, FLT_E_BITS,
// FLT_E_ICON_SIZE) before any callback is called.
int32_t prepareSave(SaveRequest* request, ServiceTable* services);

// Writes the prepared request's bitmap into a new file in its format,
// replacing any file of that name.
int32_t saveNewFile(SaveRequest* request, const ServiceTable& services);

// prepareSave, then saveNewFile.
int32_t saveImage(SaveRequest* request);
