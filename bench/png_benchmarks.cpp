// PNG encode and decode in the process, on the photograph, the screenshot and
// noise: the writer on one thread and on every core (one picture, its chunks
// deflated at once), libpng's reader on one thread and on every core (a
// picture a thread). The bytes per second are the picture's 24-bit pixels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_suite.h"
#include "image_content.h"
#include "standin/host.h"
#include "standin/png_io.h"

namespace bench {
namespace {

struct PngPicture {
  std::string name;
  standin::OwnedBitmap bitmap;  // 24 bits, top row first
  std::string path;             // its PNG, written once for the decoders
};

// Noise no filter predicts and no match shortens: the writer's worst case.
void noiseRow(int32_t width, int32_t y, uint8_t* bgr) {
  uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(y) * 0x85EBCA6Bu;
  for (int32_t i = 0; i < 3 * width; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bgr[i] = static_cast<uint8_t>(state >> 24);
  }
}

std::unique_ptr<PngPicture> makePngPicture(const std::string& name, const Picture* content, int32_t side,
                                           const std::string& directory) {
  auto picture = std::make_unique<PngPicture>();
  picture->name = name;
  if (picture->bitmap.make(side, side, 24) != 1) return nullptr;
  picture->bitmap.descriptor.rowOrder = ROW_ORDER_TOP_FIRST;
  for (int32_t y = 0; y < side; ++y) {
    uint8_t* row = picture->bitmap.row(y);
    if (content != nullptr) {
      colourRow(*content, y, row);
    } else {
      noiseRow(side, y, row);
    }
  }
  picture->path = directory + "/png-" + name + ".png";
  if (standin::writePng(picture->path, picture->bitmap.descriptor) != standin::PNG_OK) return nullptr;
  return picture;
}

}  // namespace

void registerPngBenchmarks(const BenchSet& set) {
  static std::vector<std::unique_ptr<PngPicture>> pictures;
  const int32_t side = set.side;
  const Picture photo = makePicture(Content::Photo, side, side);
  const Picture screen = makePicture(Content::Screen, side, side);
  for (const auto& [name, content] :
       {std::pair<const char*, const Picture*>{"photo", &photo}, {"screen", &screen}, {"noise", nullptr}}) {
    auto made = makePngPicture(name, content, side, set.directory);
    if (made) pictures.push_back(std::move(made));
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (const auto& picture : pictures) {
    const int64_t bytes = int64_t{3} * side * side;
    const PngPicture* p = picture.get();
    for (unsigned threads : {1u, cores}) {
      const std::string out = set.directory + "/png-" + p->name + "-encoded.png";
      benchmark::RegisterBenchmark(
          ("png-encode/" + p->name + "/" + std::to_string(threads)).c_str(),
          [p, out, threads, bytes](benchmark::State& state) {
            for (auto _ : state) {
              if (standin::writePng(out, p->bitmap.descriptor, nullptr, standin::PngChannels::AsNeeded,
                                    threads) != standin::PNG_OK) {
                state.SkipWithError("the PNG could not be written");
                return;
              }
            }
            state.SetBytesProcessed(state.iterations() * bytes);
            state.counters["threads"] = threads;
          })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark(("png-decode/" + p->name).c_str(),
                                 [p, bytes](benchmark::State& state) {
                                   for (auto _ : state) {
                                     standin::OwnedBitmap decoded;
                                     if (standin::readPng(p->path, decoded.descriptor) != standin::PNG_OK) {
                                       state.SkipWithError("the PNG could not be read");
                                       return;
                                     }
                                   }
                                   state.SetBytesProcessed(state.iterations() * bytes);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Threads(1)
        ->Threads(static_cast<int>(cores));
  }
}

}  // namespace bench
