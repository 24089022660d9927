// The limits and the peer: memcpy of as many bytes as a file holds, reading
// the file into memory, and stb_image decoding it to RGBA.
#include <fcntl.h>
#include <malloc.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "bench_suite.h"
#include "testkit/row_bytes.h"

namespace bench {
namespace {

void memcpyBenchmark(benchmark::State& state, int64_t bytes) {
  std::vector<uint8_t> source(static_cast<size_t>(bytes), 0x5A), target(static_cast<size_t>(bytes), 0);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), target.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void readFileBenchmark(benchmark::State& state, const BenchFile* file) {
  std::vector<uint8_t> buffer(static_cast<size_t>(file->bytes), 0);
  for (auto _ : state) {
    int descriptor = ::open(file->path.c_str(), O_RDONLY);
    if (descriptor < 0) {
      state.SkipWithError("cannot open the file");
      break;
    }
    size_t done = 0;
    while (done < buffer.size()) {
      ssize_t got = ::read(descriptor, buffer.data() + done, buffer.size() - done);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    ::close(descriptor);
    if (done != buffer.size()) {
      state.SkipWithError("short read");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * file->bytes);
}

void setStbCounters(benchmark::State& state, const BenchFile& file) {
  state.SetBytesProcessed(state.iterations() * file.bytes);
  state.counters["pixel_rate"] = benchmark::Counter(static_cast<double>(state.iterations() * file.pixels()),
                                                    benchmark::Counter::kIsRate);
}

// Decodes the file once per iteration; `cold` gives the heap's free memory back
// after each decode, untimed, so that the next one writes fresh pages.
void stbDecodeRuns(benchmark::State& state, const BenchFile& file, bool cold) {
  for (auto _ : state) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(file.path.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) {
      state.SkipWithError(stbi_failure_reason());
      break;
    }
    benchmark::DoNotOptimize(pixels);
    if (cold) state.PauseTiming();
    stbi_image_free(pixels);
    if (cold) {
      malloc_trim(0);
      state.ResumeTiming();
    }
  }
  setStbCounters(state, file);
}

void stbBenchmark(benchmark::State& state, const BenchFile* file) { stbDecodeRuns(state, *file, false); }

// stb_image as a fresh process meets it: every block it allocates is memory
// never touched before. Blocks of 128 KiB or more are mapped afresh by malloc;
// the heap's free memory (among it the blocks the warm form freed, which malloc
// would hand out again before mapping anything) is given back to the system
// before each decode, so a block taken from the heap faults in fresh pages too.
// Freeing is not timed, as the cold load's release of its target is not.
void stbColdBenchmark(benchmark::State& state, const BenchFile* file) {
  constexpr int FRESH_BLOCKS_FROM = 128 << 10;  // glibc's own threshold
  mallopt(M_MMAP_THRESHOLD, FRESH_BLOCKS_FROM);
  mallopt(M_MMAP_MAX, 1 << 20);
  malloc_trim(0);
  stbDecodeRuns(state, *file, true);
  mallopt(M_MMAP_MAX, 0);
}

// Whether stb_image decodes the file at all; tried once, before anything is timed.
bool stbDecodes(const BenchFile& file) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load(file.path.c_str(), &width, &height, &channels, 4);
  if (pixels == nullptr) return false;
  stbi_image_free(pixels);
  return width == file.width && height == file.height;
}

benchmark::internal::Benchmark* timed(benchmark::internal::Benchmark* benchmark) {
  return benchmark->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int64_t sourcePixelBytes(const BenchFile& file) {
  return testkit::rowBytes(kindInfo(file.kind).bitsPerPixel, file.width) * file.height;
}

void registerFileReferences(Suite& suite, const BenchFile& file) {
  std::string name = file.name();
  registerMemcpyReference(suite, name, file.bytes);
  timed(benchmark::RegisterBenchmark(("read/" + name).c_str(), readFileBenchmark, &file));
  suite.table.add(TableRow{"read/" + name, file.bytes, 0, memcpyName(name), "", {}, ""});
  if (stbDecodes(file)) {
    suite.stbReads.insert(name);
    timed(benchmark::RegisterBenchmark(stbName(file).c_str(), stbBenchmark, &file));
    suite.table.add(TableRow{stbName(file), file.bytes, file.pixels(), memcpyName(name), "", {}, ""});
    timed(benchmark::RegisterBenchmark(stbColdName(file).c_str(), stbColdBenchmark, &file));
    suite.table.add(TableRow{stbColdName(file), file.bytes, file.pixels(), memcpyName(name), "", {}, ""});
  }
}

void registerMemcpyReference(Suite& suite, const std::string& what, int64_t bytes) {
  timed(benchmark::RegisterBenchmark(memcpyName(what).c_str(), memcpyBenchmark, bytes));
  suite.table.add(TableRow{memcpyName(what), bytes, 0, memcpyName(what), "", {}, ""});
}

}  // namespace bench
