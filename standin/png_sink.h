// A PNG written row band by row band, on several threads, with the same bytes
// for any number of them. The packed, filtered rows are cut into chunks of a
// fixed number of rows (set by the row size alone); each chunk is deflated by a
// zlib stream of its own, primed with the 32 KiB of filtered bytes before it and
// ended on a byte boundary, and the pieces join into one zlib stream whose
// Adler-32 is combined from theirs. Memory: the chunks in flight and the
// threads deflating them, within a bound that does not grow with the cores.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "png_form.h"

namespace standin::detail {

class PngSink {
 public:
  PngSink();
  PngSink(const PngSink&) = delete;
  PngSink& operator=(const PngSink&) = delete;
  ~PngSink();

  // Writes the signature and the chunks before the image data to `file` (which
  // the caller closes). `threads`: how many may deflate at once (1: this one alone).
  int32_t begin(std::FILE* file, int32_t width, int32_t height, const PngForm& form, const PngSource& source,
                unsigned threads);
  // The next rows of the picture, from the top, as source rows. With
  // `rowsStayValid` they are read where they are until finish(); else copied.
  int32_t pushRows(std::span<const uint8_t* const> rows, bool rowsStayValid);
  // After the last row: the rest of the image data and the end chunk.
  int32_t finish();
  const std::string& error() const { return error_; }

 private:
  struct Chunk;
  struct Scratch;
  void startChunk(bool copyRows);
  int32_t submit(std::unique_ptr<Chunk> chunk);
  void compress(Chunk& chunk, Scratch& scratch) const;
  int32_t writeReady(bool wait);
  int32_t writePiece(Chunk& chunk);
  void workLoop();
  void stopWorkers();
  int32_t fail(int32_t code, const std::string& why);

  std::FILE* file_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  PngForm form_;
  PngSource source_;
  size_t sourceRowBytes_ = 0;
  size_t packedRowBytes_ = 0;
  int32_t rowsPerChunk_ = 1;
  int32_t contextRows_ = 0;  // source rows before a chunk that its dictionary is made from
  int32_t chunkCount_ = 0;
  int32_t rowsPushed_ = 0;
  int32_t chunksCut_ = 0;
  int32_t chunksWritten_ = 0;
  size_t maxInFlight_ = 1;
  uint32_t adler_ = 1;
  int32_t result_ = 1;
  std::string error_;
  std::unique_ptr<Chunk> current_;
  // Ring of the rows before the next chunk that its dictionary is made from,
  // row r in slot r % contextRows_; copies of them when the pushed rows don't stay valid.
  std::vector<const uint8_t*> recentRows_;
  std::vector<uint8_t> recentCopies_;
  std::unique_ptr<Scratch> ownScratch_;

  std::mutex lock_;
  std::condition_variable workReady_;
  std::condition_variable pieceDone_;
  std::deque<Chunk*> queue_;
  std::deque<std::unique_ptr<Chunk>> inFlight_;  // in picture order, written from the front
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace standin::detail
