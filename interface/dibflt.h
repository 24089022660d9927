// The filter's entry points, as a host declares them. A host that loads the
// library at run time looks them up by these names or by ordinal
// (DllMain 1, fltInfo 100, fltLoad 101, fltSave 102, fltDeletePage 103).
#pragma once

#include "call_convention.h"
#include "formats.h"
#include "records.h"
#include "result_codes.h"

using FltInfoFunction = int32_t(DIB_CALL*)(InfoRequest*);
using FltLoadFunction = int32_t(DIB_CALL*)(LoadRequest*);
using FltSaveFunction = int32_t(DIB_CALL*)(SaveRequest*);
using FltDeletePageFunction = int32_t(DIB_CALL*)(DeleteRequest*);

extern "C" {
DIB_EXPORT int32_t DIB_CALL fltInfo(InfoRequest* request);
DIB_EXPORT int32_t DIB_CALL fltLoad(LoadRequest* request);
DIB_EXPORT int32_t DIB_CALL fltSave(SaveRequest* request);
DIB_EXPORT int32_t DIB_CALL fltDeletePage(DeleteRequest* request);
}
