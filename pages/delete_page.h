#pragma once
#include "../interface/records.h"
// Removes one image of an icon or cursor file in place.
int32_t deletePage(DeleteRequest* request);
