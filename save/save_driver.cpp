#include "save_driver.h"
#include "../interface/result_codes.h"
int32_t saveImage(SaveRequest*) { return FLT_E_BITS; }  // placeholder until the writer lands
