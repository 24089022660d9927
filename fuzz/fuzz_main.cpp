// libFuzzer entry of one target; DIBFLT_FUZZ_ENTRY names the target function.
#include <cstdio>
#include <cstdlib>

#include "fuzz_targets.h"

// The kernel of a fuzz run refuses blocks above 32 MiB (a row of 8 million
// pixels) with a null pointer, as a real one refuses absurd allocations: the
// filter must then answer -1, and an input that declares a huge row costs
// microseconds instead of filling hundreds of megabytes twice. (libFuzzer's
// own tables need up to 20 MiB.) ASAN_OPTIONS in the environment override these.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=32:quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* broken = DIBFLT_FUZZ_ENTRY(data, size)) {
    std::fprintf(stderr, "dibflt fuzz check failed: %s\n", broken);
    std::abort();
  }
  return 0;
}
