// The filter's entry points, as a host declares them. A host that loads the
// library at run time looks them up by these names or by ordinal
// (DllMain 1, fltInfo 100, fltLoad 101, fltSave 102, fltDeletePage 103).
// The header serves C (C99 and later) and C++ (C++11 and later) hosts.
#pragma once

#include "call_convention.h"
#include "formats.h"
#include "language.h"
#include "records.h"
#include "result_codes.h"

// A host imports the entry points from dibflt.dll; the filter's own build
// (DIBFLT_BUILDING) exports them.
#if defined(_WIN32) && defined(DIBFLT_BUILDING)
#define DIBFLT_API __declspec(dllexport)
#elif defined(_WIN32)
#define DIBFLT_API __declspec(dllimport)
#else
#define DIBFLT_API __attribute__((visibility("default")))
#endif

typedef int32_t(DIB_CALL* FltInfoFunction)(InfoRequest*);
typedef int32_t(DIB_CALL* FltLoadFunction)(LoadRequest*);
typedef int32_t(DIB_CALL* FltSaveFunction)(SaveRequest*);
typedef int32_t(DIB_CALL* FltDeletePageFunction)(DeleteRequest*);

#if defined(__cplusplus)
extern "C" {
#endif
DIBFLT_API int32_t DIB_CALL fltInfo(InfoRequest* request);
DIBFLT_API int32_t DIB_CALL fltLoad(LoadRequest* request);
DIBFLT_API int32_t DIB_CALL fltSave(SaveRequest* request);
DIBFLT_API int32_t DIB_CALL fltDeletePage(DeleteRequest* request);
#if defined(__cplusplus)
}
#endif
