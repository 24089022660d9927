// The filter measured through its exports and the stand-in kernel: loads of
// every kind into a 32-bit target, the same loads with a row callback that
// only takes the rows (the filter alone), saves from a bitmap already at the
// depth, and page edits of a 64-page icon file.
#include <chrono>
#include <memory>
#include <string>

#include "bench_suite.h"
#include "interface/dibflt.h"
#include "standin/host.h"
#include "standin/test_controls.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock time of the timed part of a benchmark loop, for the ratio counters.
class LoopClock {
 public:
  void pause(benchmark::State& state) {
    state.PauseTiming();
    pausedAt_ = Clock::now();
  }
  void resume(benchmark::State& state) {
    paused_ += Clock::now() - pausedAt_;
    state.ResumeTiming();
  }
  double seconds() const { return std::chrono::duration<double>(Clock::now() - start_ - paused_).count(); }

 private:
  Clock::time_point start_ = Clock::now();
  Clock::time_point pausedAt_{};
  Clock::duration paused_{};
};

void setRatios(benchmark::State& state, const Results& results, const std::string& memcpyReference,
               const std::string& stbReference, double seconds) {
  double iterations = static_cast<double>(state.iterations());
  if (seconds <= 0 || iterations <= 0) return;
  if (auto reference = results.seconds(memcpyReference))
    state.counters["vs_memcpy"] = *reference * iterations / seconds;
  if (auto reference = results.seconds(stbReference)) state.counters["vs_stb"] = *reference * iterations / seconds;
}

void setPixelRate(benchmark::State& state, int64_t pixels) {
  state.counters["pixel_rate"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pixels), benchmark::Counter::kIsRate);
}

// A row callback that takes each row and nothing more: what the filter costs by itself.
int32_t DIB_CALL takeRow(ImageFileInfo*, BitmapDescriptor*, uint8_t* row, int32_t, int32_t, int32_t, uint32_t) {
  benchmark::DoNotOptimize(row[0]);
  return FLT_OK;
}

// One file described by fltInfo, and a load request for it into a 32-bit target.
struct LoadFixture {
  ImageFileInfo info{};
  FileOptions options{};
  LoadRequest request{};
  standin::OwnedBitmap target;
  standin::LoadPlacement placement;

  // 1, or the failing step's result.
  int32_t prepare(const BenchFile& file, LoadRowCallback callback, int32_t readBufferSize) {
    int32_t made = target.make(file.width, file.height, 32);
    if (made != FLT_OK) return made;
    int32_t handle = krnFileOpen(file.path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
    if (handle == FILE_INVALID_HANDLE) return FLT_E_OPEN_READ;
    InfoRequest described{};
    described.fileHandle = handle;
    described.fileInfo = &info;
    described.options = &options;
    int32_t result = fltInfo(&described);
    krnFileClose(handle);
    if (result != FLT_OK) return result;
    request.fileName = file.path.c_str();
    request.bitmap = target.get();
    request.rowCallback = callback;
    request.callbackData = callback == standin::placeRow ? standin::callbackDataOf(placement) : 0;
    request.readBufferSize = readBufferSize;
    request.fileInfo = &info;
    request.options = &options;
    return FLT_OK;
  }
  int32_t load() { return fltLoad(&request); }
};

struct LoadCase {
  const BenchFile* file;
  LoadRowCallback callback;
  int32_t readBufferSize;
  std::string memcpyReference, stbReference;
};

void loadBenchmark(benchmark::State& state, const Suite* suite, LoadCase loadCase) {
  LoadFixture fixture;
  int32_t prepared = fixture.prepare(*loadCase.file, loadCase.callback, loadCase.readBufferSize);
  if (prepared != FLT_OK) {
    state.SkipWithError(("set-up failed: " + std::string(resultCodeName(prepared))).c_str());
    return;
  }
  LoopClock clock;
  for (auto _ : state) {
    int32_t result = fixture.load();
    if (result != FLT_OK) {
      state.SkipWithError(("fltLoad failed: " + std::string(resultCodeName(result))).c_str());
      break;
    }
  }
  double seconds = clock.seconds();
  state.SetBytesProcessed(state.iterations() * loadCase.file->bytes);
  setPixelRate(state, loadCase.file->pixels());
  setRatios(state, suite->results, loadCase.memcpyReference, loadCase.stbReference, seconds);
}

benchmark::internal::Benchmark* timed(benchmark::internal::Benchmark* benchmark) {
  return benchmark->UseRealTime()->Unit(benchmark::kMillisecond);
}

void registerLoads(Suite& suite) {
  for (const BenchFile& file : suite.set.files) {
    std::string name = file.name();
    KindInfo info = kindInfo(file.kind);
    std::string stb = suite.stbReads.count(name) ? stbName(file) : "";
    LoadCase placed{&file, standin::placeRow, standin::DEFAULT_READ_BUFFER_SIZE, memcpyName(name), stb};
    timed(benchmark::RegisterBenchmark(("load/" + name).c_str(), loadBenchmark, &suite, placed));
    TableRow row{"load/" + name, file.bytes, file.pixels(), memcpyName(name), stb, {}, ""};
    if (!stb.empty()) row.targets.push_back(Target::FasterThanStb);
    if (info.compression == 0 && info.bitsPerPixel >= 24) row.targets.push_back(Target::HalfOfMemcpy);
    if (file.kind == Kind::Rle8 && file.content == Content::Photo) row.targets.push_back(Target::DecodeGigapixel);
    suite.table.add(row);

    LoadCase alone{&file, takeRow, standin::DEFAULT_READ_BUFFER_SIZE, memcpyName(name), stb};
    timed(benchmark::RegisterBenchmark(("rows/" + name).c_str(), loadBenchmark, &suite, alone));
    TableRow rowsOnly{"rows/" + name, file.bytes, file.pixels(), memcpyName(name), stb, {}, ""};
    if (file.kind == Kind::Rle8 && file.content == Content::Photo)
      rowsOnly.targets.push_back(Target::DecodeGigapixel);
    suite.table.add(rowsOnly);
  }
}

}  // namespace

void registerFilterBenchmarks(Suite& suite) { registerLoads(suite); }

}  // namespace bench
