#include "bench_suite.h"

namespace bench {
void registerFilterBenchmarks(Suite&) {}
}  // namespace bench
