#include "load_driver.h"
#include "../interface/result_codes.h"
int32_t loadImage(LoadRequest*) { return FLT_E_FORMAT; }  // placeholder until the loader lands
