// The two groups of benchmarks of one run: the references (memcpy, reading
// the file, stb_image), run first, and the filter's own benchmarks, whose
// ratio counters use the references' times from the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <set>
#include <string>

#include "bench_files.h"
#include "results_table.h"

namespace bench {

struct Suite {
  const BenchSet& set;
  Results& results;
  Table& table;
  std::set<std::string> stbReads;  // files stb_image decodes, by BenchFile::name()
};

void registerReferenceBenchmarks(Suite& suite);
void registerFilterBenchmarks(Suite& suite);

// Names of the reference benchmarks.
inline std::string memcpyName(const std::string& what) { return "memcpy/" + what; }
inline std::string stbName(const BenchFile& file) { return "stb_image/" + file.name(); }

// Bytes of pixel data a save of the file's picture at its depth reads from the source bitmap.
int64_t sourcePixelBytes(const BenchFile& file);

// vs_memcpy and vs_stb counters: the reference's time over this benchmark's, from
// rate counters so that Google Benchmark divides by this benchmark's own time.
void setRatioCounters(benchmark::State& state, const Results& results, const std::string& memcpyReference,
                      const std::string& stbReference);

}  // namespace bench
