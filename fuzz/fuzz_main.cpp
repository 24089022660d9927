// libFuzzer entry of one target; DIBFLT_FUZZ_ENTRY names the target function.
#include <cstdio>
#include <cstdlib>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* broken = DIBFLT_FUZZ_ENTRY(data, size)) {
    std::fprintf(stderr, "dibflt fuzz check failed: %s\n", broken);
    std::abort();
  }
  return 0;
}
