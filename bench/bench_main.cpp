// dibbench: writes its images into the build directory, measures for each
// file the limits and stb_image and right after them the filter, and ends with
// one table of figures, ratios and targets (also written to bench-results.md
// beside the images).
//
// Own options (the rest go to Google Benchmark):
//   --dib_side=N     width and height of the pictures (default 4096)
//   --dib_dir=PATH   where the images are written (default: the build directory)
//   --dib_batch_files=N  small files of the batch folder (default 2000; one large file per 40)
//   --dib_tool=PATH  the dibtool the batch benchmarks run (default: the one built with dibbench)
// Exit status: 0, or 2 when an operation a benchmark measures failed (never for a figure).
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench_suite.h"

namespace {

bool takeOption(const char* argument, const char* prefix, std::string& value) {
  size_t length = std::strlen(prefix);
  if (std::strncmp(argument, prefix, length) != 0) return false;
  value = argument + length;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory = DIBFLT_BENCH_DIR, sideText = "4096", batchText = "2000", tool;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 &&
        (takeOption(argv[i], "--dib_side=", sideText) || takeOption(argv[i], "--dib_dir=", directory) ||
         takeOption(argv[i], "--dib_batch_files=", batchText) || takeOption(argv[i], "--dib_tool=", tool)))
      continue;
    rest.push_back(argv[i]);
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
  int32_t side = std::atoi(sideText.c_str());
  if (side < 16 || side > 16384) {
    std::cerr << "dibbench: --dib_side must lie between 16 and 16384\n";
    return 1;
  }
  int32_t batchFiles = std::atoi(batchText.c_str());
  if (batchFiles < 40 || batchFiles > 100000) {
    std::cerr << "dibbench: --dib_batch_files must lie between 40 and 100000\n";
    return 1;
  }

  // Every large block from the heap, and kept there once freed: the decoders
  // compared here then all write into warm memory, and the figures measure
  // decoding rather than the operating system's page faults.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);

  std::cerr << "dibbench: writing " << side << " x " << side << " images into " << directory << "\n";
  bench::BenchSet set = bench::writeBenchSet(directory, side);
  if (set.directory.empty()) {
    std::cerr << "dibbench: cannot write the images into " << directory << "\n";
    return 1;
  }

  // Its large files are 1024 x 1024, or the pictures' side when that is smaller.
  bench::BatchFolder batch = bench::writeBatchFolder(directory, batchFiles, std::min(side, int32_t{1024}));
  if (batch.path.empty()) {
    std::cerr << "dibbench: cannot write the batch folder into " << directory << "\n";
    return 1;
  }

  bench::Results results;
  bench::Table table;
  bench::Suite suite{set, results, table, {}, &batch, tool};
  bench::CapturingReporter reporter(results);
  bench::registerBenchmarks(suite);
  bench::registerPngBenchmarks(set);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::cout << "\n";
  table.write(results, std::cout);
  std::ofstream file(directory + "/bench-results.md");
  table.write(results, file);
  for (const std::string& failure : reporter.failures()) std::cerr << "dibbench: failed: " << failure << "\n";
  return reporter.failures().empty() ? 0 : 2;
}
