#include "delete_page.h"
#include "../interface/result_codes.h"
int32_t deletePage(DeleteRequest*) { return FLT_E_OPEN_WRITE; }  // placeholder until page edits land
