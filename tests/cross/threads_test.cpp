// The filter called from many threads at once, as a kernel may call it: each
// thread describes, loads, saves and edits files of its own through the
// exported operations, and every answer (codes, records, rows, the files
// written) is the one the same work gives on one thread. The race check runs
// this program under a race detector as well.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "interface/dibflt.h"
#include "interface/formats.h"
#include "kernel/services.h"
#include "standin/host.h"
#include "standin/test_controls.h"
#include "support/scratch_file.h"
#include "testkit/bmp_builder.h"
#include "testkit/icon_builder.h"
#include "testkit/placed_load.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One piece of work: a file of its own, the format it is saved to, and whether it is edited as an icon.
struct Job {
  std::string input;
  std::string saved;
  std::string edited;
  int32_t saveFormat;
  int32_t saveBits;
  bool icon;
};

// Everything the filter answered and wrote for one job, in one byte string.
struct Answers {
  std::vector<int32_t> codes;
  Bytes bytes;
  bool operator==(const Answers&) const = default;
};

void append(Bytes& to, const void* data, size_t size) {
  const auto* first = static_cast<const uint8_t*>(data);
  to.insert(to.end(), first, first + size);
}

Bytes pixelsOf(const BitmapDescriptor& bitmap) {
  Bytes pixels;
  for (int32_t row = 0; row < bitmap.height; ++row) {
    append(pixels, standin::bitmapRow(bitmap, row), static_cast<size_t>(bitmap.bytesPerLine));
  }
  return pixels;
}

int32_t describe(const std::string& path, int32_t page, ImageFileInfo& info) {
  FileOptions options{};
  options.page = page;
  return testkit::describeFile(path, options, info);
}

int32_t load(const std::string& path, ImageFileInfo& info, int32_t page, standin::OwnedBitmap& target) {
  if (target.make(info.width, info.height, 32) != 1) return FLT_E_MEMORY;
  FileOptions options{};
  options.page = page;
  standin::LoadPlacement placement;
  LoadRequest request = testkit::placedLoadRequest(path, target.get(), placement, info, options, 64);
  return fltLoad(&request);
}

int32_t save(const std::string& path, BitmapDescriptor& source, int32_t format, int32_t bits,
             uint32_t saveFlags, int32_t page) {
  standin::SavePreparation preparation;
  FileOptions options{};
  options.saveFlags = saveFlags;
  options.page = page;
  SaveRequest request =
      standin::saveRequestThroughCallbacks(path.c_str(), &source, bits, format, preparation, &options);
  return fltSave(&request);
}

// Describe, load, save; for an icon also add a page, delete another and load the result again.
Answers run(const Job& job) {
  Answers answers;
  ImageFileInfo info{};
  answers.codes.push_back(describe(job.input, job.icon ? 2 : 0, info));
  append(answers.bytes, &info, sizeof info);
  standin::OwnedBitmap picture;
  answers.codes.push_back(load(job.input, info, job.icon ? 2 : 0, picture));
  const Bytes pixels = pixelsOf(picture.descriptor);
  answers.bytes.insert(answers.bytes.end(), pixels.begin(), pixels.end());
  answers.codes.push_back(save(job.saved, picture.descriptor, job.saveFormat, job.saveBits, 0, 0));
  const Bytes saved = readWholeFile(job.saved);
  answers.bytes.insert(answers.bytes.end(), saved.begin(), saved.end());
  if (job.icon) {
    // The edits start from a copy of the input: three pages, then two again.
    const Bytes input = readWholeFile(job.input);
    std::ofstream(job.edited, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    answers.codes.push_back(save(job.edited, picture.descriptor, FORMAT_ICON, 4, SAVE_PAGE_INSERT, 1));
    DeleteRequest remove{job.edited.c_str(), 3};
    answers.codes.push_back(fltDeletePage(&remove));
    const Bytes edited = readWholeFile(job.edited);
    answers.bytes.insert(answers.bytes.end(), edited.begin(), edited.end());
    ImageFileInfo first{};
    answers.codes.push_back(describe(job.edited, 1, first));
    standin::OwnedBitmap again;
    answers.codes.push_back(load(job.edited, first, 1, again));
    const Bytes rows = pixelsOf(again.descriptor);
    answers.bytes.insert(answers.bytes.end(), rows.begin(), rows.end());
  }
  return answers;
}

Bytes patterned(Bytes file, size_t from, uint32_t seed) {
  for (size_t i = from; i < file.size(); ++i) file[i] = static_cast<uint8_t>((i * 13 + seed * 7) >> 1);
  return file;
}

Bytes bitmapFile(int32_t side, uint16_t bits, uint32_t seed, uint32_t headerSize = 40) {
  bmp::FileBuilder file;
  file.header().size = headerSize;
  file.image(side, side + 3, bits);
  if (bits <= 8) file.palette(bmp::greyPalette(bits));
  const Bytes bytes = file.blankPixels().build();
  return patterned(bytes, bytes.size() - bmp::rowBytes(bits, static_cast<uint32_t>(side)) * (side + 3u),
                   seed);
}

// An RLE8 picture: runs of a colour per row, each row ended, then the end.
Bytes rle8File(int32_t side, uint32_t seed) {
  Bytes stream;
  for (int32_t y = 0; y < side; ++y) {
    stream.insert(stream.end(), {static_cast<uint8_t>(side), static_cast<uint8_t>(y * 9 + seed), 0, 0});
  }
  stream.insert(stream.end(), {0, 1});
  bmp::FileBuilder file;
  file.image(side, side, 8);
  file.header().compression = 1;
  file.palette(bmp::greyPalette(8));
  return file.pixels(stream).build();
}

Bytes iconFile(int32_t side, uint16_t bits, uint32_t seed, uint16_t type) {
  icon::Image image;
  image.width = side;
  image.height = side;
  image.bitCount = bits;
  Bytes colour(bmp::rowBytes(bits, static_cast<uint32_t>(side)) * static_cast<uint32_t>(side));
  image.pixels = patterned(colour, 0, seed);
  Bytes mask(bmp::rowBytes(1, static_cast<uint32_t>(side)) * static_cast<uint32_t>(side));
  image.mask = patterned(mask, 0, seed + 1);
  return icon::FileBuilder().type(type).add(image).add(image).build();
}

std::vector<Job> makeJobs(const ScratchDir& dir, int count) {
  std::vector<Job> jobs;
  for (int i = 0; i < count; ++i) {
    const std::string name = "job" + std::to_string(i);
    const auto seed = static_cast<uint32_t>(i);
    Job job{dir.file(name + ".in"),
            dir.file(name + ".saved"),
            dir.file(name + ".edited"),
            FORMAT_WIN_BMP,
            8,
            false};
    switch (i % 6) {
      case 0: dir.write(name + ".in", bitmapFile(17 + i, 24, seed)); break;
      case 1:
        dir.write(name + ".in", rle8File(20 + i, seed));
        job.saveFormat = FORMAT_WIN_BMP_RLE;
        break;
      case 2:
        dir.write(name + ".in", bitmapFile(9 + i, 4, seed, 12));
        job.saveFormat = FORMAT_OS2_V2;
        job.saveBits = 4;
        break;
      case 3:
        dir.write(name + ".in", iconFile(16 + i % 17, 4, seed, 1));
        job.saveFormat = FORMAT_ICON;
        job.icon = true;
        break;
      case 4:
        dir.write(name + ".in", iconFile(32, 8, seed, 2));
        job.saveFormat = FORMAT_CURSOR;
        job.icon = true;
        break;
      default:
        dir.write(name + ".in", bitmapFile(5 + i, 32, seed));
        job.saveFormat = FORMAT_WIN_BMP;
        job.saveBits = 1;
        break;
    }
    jobs.push_back(job);
  }
  return jobs;
}

constexpr int JOBS = 24;
constexpr unsigned THREADS = 8;

TEST(Threads, EveryThreadGetsTheAnswersOfARunOnOneThread) {
  ScratchDir dir;
  const std::vector<Job> jobs = makeJobs(dir, JOBS);
  std::vector<Answers> alone;
  for (const Job& job : jobs) alone.push_back(run(job));
  for (const Answers& answers : alone) {
    for (const int32_t code : answers.codes) ASSERT_EQ(code, FLT_OK);
  }

  // Twice: with the kernel's call log kept, and without.
  for (const bool logging : {true, false}) {
    SCOPED_TRACE(logging ? "call log kept" : "no call log");
    standin::resetControls();
    standin::setCallLogging(logging);
    const standin::LiveCounts before = standin::liveCounts();
    std::vector<Answers> together(jobs.size());
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        for (size_t i = t; i < jobs.size(); i += THREADS) together[i] = run(jobs[i]);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < jobs.size(); ++i) EXPECT_TRUE(together[i] == alone[i]) << "job " << i;
    EXPECT_EQ(standin::liveCounts(), before);
    if (logging) {
      const int32_t calls = standin::totalCalls();
      EXPECT_EQ(static_cast<int32_t>(standin::callLog().size()), calls) << "every call logged once";
    }
  }
}

}  // namespace
