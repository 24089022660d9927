// The benchmarks of one run. Each reference (memcpy, reading the file,
// stb_image) is registered, and so run, right before the filter's benchmarks
// that compare with it, whose ratio counters then use its time from the same
// run and from nearly the same moment.
#pragma once

#include <benchmark/benchmark.h>

#include <set>
#include <string>

#include "batch_files.h"
#include "bench_files.h"
#include "results_table.h"

namespace bench {

struct Suite {
  const BenchSet& set;
  Results& results;
  Table& table;
  std::set<std::string> stbReads;      // files stb_image decodes, by BenchFile::name()
  const BatchFolder* batch = nullptr;  // the folder of the batch conversions, when written
  std::string batchTool;               // the dibtool the batches run; empty for the one built beside
};

// memcpy of as many bytes as the file, reading it into memory, and stb_image
// decoding it where it can (noted in suite.stbReads).
void registerFileReferences(Suite& suite, const BenchFile& file);
void registerMemcpyReference(Suite& suite, const std::string& what, int64_t bytes);
// dibtool convert of the batch folder by 1, 2, 4, ... workers up to the cores the process may use, to PNG
// and to BMP.
void registerBatchConversions(Suite& suite);
// Everything, references included, in the order it runs.
void registerBenchmarks(Suite& suite);
// PNG encode on one thread and on every core, and decode, of the photograph, the screenshot and noise.
void registerPngBenchmarks(const BenchSet& set);

// Names of the reference benchmarks.
inline std::string memcpyName(const std::string& what) { return "memcpy/" + what; }
inline std::string stbName(const BenchFile& file) { return "stb_image/" + file.name(); }
// stb_image with every block it allocates fresh from the system, as in a process that has just started.
inline std::string stbColdName(const BenchFile& file) { return "stb_image-cold/" + file.name(); }

// Bytes of pixel data a save of the file's picture at its depth reads from the source bitmap.
int64_t sourcePixelBytes(const BenchFile& file);

}  // namespace bench
