#pragma once
#include "../interface/records.h"
// Describes the file behind request->fileHandle in request->fileInfo.
int32_t readFileInfo(InfoRequest* request);
