#pragma once
#include "../interface/records.h"
// Loads one image of the named file and delivers its rows to the row callback.
int32_t loadImage(LoadRequest* request);
