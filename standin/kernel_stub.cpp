// temporary: replaced by the stand-in kernel
#include "../kernel/services.h"
extern "C" {
int32_t DIB_CALL krnFileOpen(const char*, int32_t, int32_t) { return -1; }
int32_t DIB_CALL krnFileClose(int32_t) { return 0; }
// The buffer is left untouched, so its earlier contents remain.
int32_t DIB_CALL krnFileRead(int32_t, void*, int32_t) { return 0; }
int32_t DIB_CALL krnFileSeek(int32_t, int32_t, int32_t) { return -1; }
int32_t DIB_CALL krnFileWrite(int32_t, const void*, int32_t) { return 0; }
void* DIB_CALL krnMemAlloc(uint32_t) { return nullptr; }
// Nothing to release, since krnMemAlloc above returns null for every size.
void DIB_CALL krnMemFree(void*) {}
// Writes nothing through the pointer: the caller's table keeps its prior contents.
int32_t DIB_CALL krnGetServiceTable(void*) { return 0; }
}
