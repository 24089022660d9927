#include "file_info.h"
#include "../interface/result_codes.h"
int32_t readFileInfo(InfoRequest*) { return FLT_E_FORMAT; }  // placeholder until the reader lands
