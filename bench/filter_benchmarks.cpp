// The filter measured through its exports and the stand-in kernel: loads of
// every kind into a 32-bit target, the same loads with a row callback that
// only takes the rows (the filter alone), saves from a bitmap already at the
// depth, and page edits of a 64-page icon file.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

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
  if (auto reference = results.seconds(stbReference))
    state.counters["vs_stb"] = *reference * iterations / seconds;
}

void setPixelRate(benchmark::State& state, int64_t pixels) {
  state.counters["pixel_rate"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pixels), benchmark::Counter::kIsRate);
}

// Starts the kernel's call counts again, without its call log: a host that
// keeps no log measures the services, not the log's growth.
void resetKernelCounts() {
  standin::resetControls();
  standin::setCallLogging(false);
}

// A row callback that takes each row and nothing more: what the filter costs by itself.
int32_t DIB_CALL takeRow(ImageFileInfo*, BitmapDescriptor*, uint8_t* row, int32_t, int32_t, int32_t,
                         uint32_t) {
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

// Whether rows 0, the middle one and the last of the target hold the picture's
// colours (blue, green, red; the fourth byte is not compared).
bool targetHoldsPicture(const BenchFile& file, const BitmapDescriptor& target) {
  Picture picture = makePicture(file.content, file.width, file.height);
  KindInfo info = kindInfo(file.kind);
  std::vector<RgbQuad> colours =
      info.bitsPerPixel <= 8 ? paletteFor(picture, info.bitsPerPixel) : std::vector<RgbQuad>{};
  std::vector<uint8_t> source(static_cast<size_t>(file.width) * 3);
  auto widen5 = [](uint32_t value) { return static_cast<uint8_t>(((value >> 3) * 255 + 15) / 31); };
  for (int32_t y : {0, file.height / 2, file.height - 1}) {
    if (info.bitsPerPixel <= 8)
      indexRow(picture, info.bitsPerPixel, y, source.data());
    else
      colourRow(picture, y, source.data());
    const uint8_t* placed = standin::bitmapRow(target, standin::storageRowOf(target, y));
    if (placed == nullptr) return false;
    for (size_t x = 0; x < static_cast<size_t>(file.width); ++x) {
      uint8_t expected[3];
      if (info.bitsPerPixel <= 8) {
        const RgbQuad& colour = colours[source[x]];
        expected[0] = colour.blue, expected[1] = colour.green, expected[2] = colour.red;
      } else {
        // 5-6-5 reaches the kernel as 5-5-5, so both keep five bits of each channel.
        for (size_t c = 0; c < 3; ++c)
          expected[c] = info.bitsPerPixel == 16 ? widen5(source[3 * x + c]) : source[3 * x + c];
      }
      if (std::memcmp(placed + 4 * x, expected, 3) != 0) return false;
    }
  }
  return true;
}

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
  if (loadCase.callback == standin::placeRow && !state.error_occurred() &&
      !targetHoldsPicture(*loadCase.file, fixture.target.descriptor)) {
    state.SkipWithError("the loaded pixels are not the picture's");
    return;
  }
  // Once more, after the timed loop: the most memory the load held through the kernel at one time.
  standin::resetPeakBlockBytes();
  resetKernelCounts();
  int64_t before = standin::peakBlockBytes();  // what is live already
  if (fixture.load() == FLT_OK) {
    state.counters["peak_bytes"] = static_cast<double>(standin::peakBlockBytes() - before);
    state.counters["read_calls"] = standin::callCount(standin::Service::FileRead);
  }
  state.SetBytesProcessed(state.iterations() * loadCase.file->bytes);
  setPixelRate(state, loadCase.file->pixels());
  setRatios(state, suite->results, loadCase.memcpyReference, loadCase.stbReference, seconds);
}

// The load as a fresh process meets it: in each iteration the target bitmap is
// made anew and the kernel's spare mappings are given back first, so that the
// target's pixels and the filter's large buffers are memory never touched before.
void coldLoadBenchmark(benchmark::State& state, const Suite* suite, LoadCase loadCase) {
  LoadFixture fixture;
  int32_t prepared = fixture.prepare(*loadCase.file, loadCase.callback, loadCase.readBufferSize);
  if (prepared != FLT_OK) {
    state.SkipWithError(("set-up failed: " + std::string(resultCodeName(prepared))).c_str());
    return;
  }
  LoopClock clock;
  for (auto _ : state) {
    clock.pause(state);
    standin::releaseBitmap(fixture.target.descriptor);
    standin::releaseSpareBlocks();
    clock.resume(state);
    int32_t result = fixture.target.make(loadCase.file->width, loadCase.file->height, 32);
    if (result == FLT_OK) result = fixture.load();
    if (result != FLT_OK) {
      state.SkipWithError(("cold load failed: " + std::string(resultCodeName(result))).c_str());
      break;
    }
  }
  double seconds = clock.seconds();
  if (!state.error_occurred() && !targetHoldsPicture(*loadCase.file, fixture.target.descriptor)) {
    state.SkipWithError("the loaded pixels are not the picture's");
    return;
  }
  state.SetBytesProcessed(state.iterations() * loadCase.file->bytes);
  setPixelRate(state, loadCase.file->pixels());
  setRatios(state, suite->results, loadCase.memcpyReference, loadCase.stbReference, seconds);
}

benchmark::internal::Benchmark* timed(benchmark::internal::Benchmark* benchmark) {
  return benchmark->UseRealTime()->Unit(benchmark::kMillisecond);
}

void registerLoads(Suite& suite) {
  for (const BenchFile& file : suite.set.files) {
    registerFileReferences(suite, file);
    std::string name = file.name();
    KindInfo info = kindInfo(file.kind);
    std::string stb = suite.stbReads.count(name) ? stbName(file) : "";
    LoadCase placed{&file, standin::placeRow, standin::DEFAULT_READ_BUFFER_SIZE, memcpyName(name), stb};
    timed(benchmark::RegisterBenchmark(("load/" + name).c_str(), loadBenchmark, &suite, placed));
    TableRow row{"load/" + name, file.bytes, file.pixels(), memcpyName(name), stb, {}, ""};
    if (!stb.empty()) row.targets.push_back(Target::FasterThanStb);
    if (info.compression == 0 && info.bitsPerPixel >= 24) row.targets.push_back(Target::HalfOfMemcpy);
    if (file.kind == Kind::Rle8 && file.content == Content::Photo)
      row.targets.push_back(Target::DecodeGigapixel);
    suite.table.add(row);

    std::string stbCold = suite.stbReads.count(name) ? stbColdName(file) : "";
    LoadCase cold{&file, standin::placeRow, standin::DEFAULT_READ_BUFFER_SIZE, memcpyName(name), stbCold};
    timed(benchmark::RegisterBenchmark(("load-cold/" + name).c_str(), coldLoadBenchmark, &suite, cold));
    TableRow coldRow{"load-cold/" + name, file.bytes, file.pixels(), memcpyName(name), stbCold, {}, ""};
    if (!stbCold.empty()) coldRow.targets.push_back(Target::FasterThanStb);
    suite.table.add(coldRow);

    LoadCase alone{&file, takeRow, standin::DEFAULT_READ_BUFFER_SIZE, memcpyName(name), stb};
    timed(benchmark::RegisterBenchmark(("rows/" + name).c_str(), loadBenchmark, &suite, alone));
    TableRow rowsOnly{"rows/" + name, file.bytes, file.pixels(), memcpyName(name), stb, {}, ""};
    if (file.kind == Kind::Rle8 && file.content == Content::Photo)
      rowsOnly.targets.push_back(Target::DecodeGigapixel);
    suite.table.add(rowsOnly);
  }
}

// Loads of one kind at growing heights: their peak allocation must stay the same.
void registerHeightSeries(Suite& suite) {
  for (const BenchFile& file : suite.set.heightSeries) {
    std::string group = std::string("memory/") + contentName(file.content) + "/" + kindInfo(file.kind).name;
    std::string label = group + "/h" + std::to_string(file.height);
    LoadCase placed{&file, standin::placeRow, standin::DEFAULT_READ_BUFFER_SIZE, "", ""};
    timed(benchmark::RegisterBenchmark(label.c_str(), loadBenchmark, &suite, placed));
    suite.table.add(TableRow{label, file.bytes, file.pixels(), "", "", {Target::FlatMemory}, group});
  }
}

// The read buffer size a host asks for, tried on the filter alone (uncompressed
// and run-length) and on a whole load into a 32-bit target.
void registerReadBufferSweep(Suite& suite) {
  for (const BenchFile& file : suite.set.files) {
    if (file.content != Content::Photo ||
        (file.kind != Kind::Bpp24 && file.kind != Kind::Bpp32 && file.kind != Kind::Rle8))
      continue;
    std::string name = file.name();
    for (int32_t size : {4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20}) {
      for (bool placed : {false, true}) {
        std::string label = std::string(placed ? "load" : "rows") + "-buffer/" + name + "/" +
                            std::to_string(size >> 10) + "K";
        LoadCase sweep{&file, placed ? standin::placeRow : takeRow, size, memcpyName(name), ""};
        timed(benchmark::RegisterBenchmark(label.c_str(), loadBenchmark, &suite, sweep));
        suite.table.add(TableRow{label, file.bytes, file.pixels(), memcpyName(name), "", {}, ""});
      }
    }
  }
}

// A bitmap at the depth of a kind holding the picture, with its palette.
int32_t makeSource(standin::OwnedBitmap& source, const Picture& picture, Kind kind) {
  KindInfo info = kindInfo(kind);
  int32_t made = source.make(picture.width, picture.height, info.bitsPerPixel);
  if (made != FLT_OK) return made;
  for (int32_t y = 0; y < picture.height; ++y)
    storedRow(picture, kind, y, source.row(standin::storageRowOf(source.descriptor, y)));
  if (info.bitsPerPixel <= 8) {
    std::vector<RgbQuad> colours = paletteFor(picture, info.bitsPerPixel);
    return standin::setBitmapPalette(source.descriptor, colours.data(), static_cast<int32_t>(colours.size()));
  }
  return FLT_OK;
}

// A save request through the stand-in kernel's three save callbacks.
struct SaveFixture {
  FileOptions options{};
  SaveRequest request{};
  standin::SavePreparation preparation;
  std::string path;

  void prepare(BitmapDescriptor* source, const std::string& fileName, int32_t bitsPerPixel, int32_t format) {
    path = fileName;
    request = standin::saveRequestThroughCallbacks(path.c_str(), source, bitsPerPixel, format, preparation,
                                                   &options);
  }
  int32_t save(int32_t format) {
    request.format = format;  // the driver may rewrite it
    request.flags = 0;
    return fltSave(&request);
  }
};

struct SaveCase {
  const BenchFile* file;  // the picture and kind to save
  int32_t format;
  std::string output;
};

void saveBenchmark(benchmark::State& state, const Suite* suite, SaveCase saveCase) {
  const BenchFile& file = *saveCase.file;
  Picture picture = makePicture(file.content, file.width, file.height);
  standin::OwnedBitmap source;
  if (makeSource(source, picture, file.kind) != FLT_OK) {
    state.SkipWithError("cannot make the source bitmap");
    return;
  }
  SaveFixture fixture;
  fixture.prepare(source.get(), saveCase.output, kindInfo(file.kind).bitsPerPixel, saveCase.format);
  LoopClock clock;
  for (auto _ : state) {
    int32_t result = fixture.save(saveCase.format);
    if (result != FLT_OK) {
      state.SkipWithError(("fltSave failed: " + std::string(resultCodeName(result))).c_str());
      break;
    }
  }
  double seconds = clock.seconds();
  // Once more, after the timed loop: how many writes the kernel was asked for.
  resetKernelCounts();
  if (fixture.save(saveCase.format) == FLT_OK)
    state.counters["write_calls"] = standin::callCount(standin::Service::FileWrite);
  int64_t bytes = sourcePixelBytes(file);
  state.SetBytesProcessed(state.iterations() * bytes);
  setPixelRate(state, file.pixels());
  setRatios(state, suite->results, memcpyName("pixels/" + file.name()), "", seconds);
  state.counters["file_bytes"] = static_cast<double>(fileSize(saveCase.output));
}

void registerSaves(Suite& suite) {
  for (const BenchFile& file : suite.set.files) {
    int32_t format = 0;
    switch (file.kind) {
      case Kind::Bpp8:
      case Kind::Bpp24: format = FORMAT_WIN_BMP; break;
      case Kind::Rle8:
      case Kind::Rle4: format = FORMAT_WIN_BMP_RLE; break;
      default: continue;
    }
    registerMemcpyReference(suite, "pixels/" + file.name(), sourcePixelBytes(file));
    std::string name = "save/" + file.name();
    std::string output =
        suite.set.directory + "/saved-" + contentName(file.content) + "-" + kindInfo(file.kind).name + ".bmp";
    timed(benchmark::RegisterBenchmark(name.c_str(), saveBenchmark, &suite, SaveCase{&file, format, output}));
    TableRow row{name, sourcePixelBytes(file), file.pixels(), memcpyName("pixels/" + file.name()), "", {},
                 ""};
    if (file.kind == Kind::Rle8) row.targets.push_back(Target::EncodeRle8);
    if (file.kind == Kind::Rle4) row.targets.push_back(Target::EncodeRle4);
    suite.table.add(row);
  }
}

// Page edits of the 64-page icon file: each iteration starts from a fresh copy.
enum class PageEdit { InsertFirst, DeleteFirst };

void pageBenchmark(benchmark::State& state, const Suite* suite, PageEdit edit) {
  const IconFile& icon = suite->set.icon;
  std::string working = suite->set.directory + "/pages64-edited.ico";
  Picture picture = makePicture(Content::Screen, icon.side, icon.side);
  standin::OwnedBitmap source;
  if (makeSource(source, picture, Kind::Bpp24) != FLT_OK) {
    state.SkipWithError("cannot make the source bitmap");
    return;
  }
  SaveFixture insert;
  insert.prepare(source.get(), working, 24, FORMAT_ICON);
  insert.options.saveFlags = SAVE_PAGE_INSERT;
  insert.options.page = 1;
  DeleteRequest removal{};
  removal.fileName = working.c_str();
  removal.page = 1;

  LoopClock clock;
  for (auto _ : state) {
    clock.pause(state);
    std::error_code error;
    std::filesystem::copy_file(icon.path, working, std::filesystem::copy_options::overwrite_existing, error);
    clock.resume(state);
    if (error) {
      state.SkipWithError("cannot copy the icon file");
      break;
    }
    int32_t result = edit == PageEdit::InsertFirst ? insert.save(FORMAT_ICON) : fltDeletePage(&removal);
    if (result != FLT_OK) {
      state.SkipWithError(("page edit failed: " + std::string(resultCodeName(result))).c_str());
      break;
    }
  }
  double seconds = clock.seconds();
  // Once more, after the timed loop: the kernel calls of one edit.
  std::error_code error;
  std::filesystem::copy_file(icon.path, working, std::filesystem::copy_options::overwrite_existing, error);
  resetKernelCounts();
  if (!error &&
      (edit == PageEdit::InsertFirst ? insert.save(FORMAT_ICON) : fltDeletePage(&removal)) == FLT_OK)
    state.counters["kernel_calls"] = standin::totalCalls();
  state.SetBytesProcessed(state.iterations() * icon.bytes);
  setRatios(state, suite->results, memcpyName("pages64.ico"), "", seconds);
}

void registerPageEdits(Suite& suite) {
  const IconFile& icon = suite.set.icon;
  registerMemcpyReference(suite, "pages64.ico", icon.bytes);
  timed(benchmark::RegisterBenchmark("pages/insert-first", pageBenchmark, &suite, PageEdit::InsertFirst));
  suite.table.add(TableRow{"pages/insert-first", icon.bytes, 0, memcpyName("pages64.ico"), "", {}, ""});
  timed(benchmark::RegisterBenchmark("pages/delete-first", pageBenchmark, &suite, PageEdit::DeleteFirst));
  suite.table.add(TableRow{"pages/delete-first", icon.bytes, 0, memcpyName("pages64.ico"), "", {}, ""});
}

}  // namespace

void registerBenchmarks(Suite& suite) {
  resetKernelCounts();
  registerLoads(suite);
  registerHeightSeries(suite);
  registerReadBufferSweep(suite);
  registerSaves(suite);
  registerPageEdits(suite);
  registerBatchConversions(suite);
}

}  // namespace bench
