#include "png_sink.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "png_filter.h"
#include "png_result.h"

namespace standin::detail {
namespace {

// Filtered bytes a chunk aims at: large enough that a chunk's own Huffman
// blocks and its 32 KiB dictionary cost little, small enough that a picture of
// a few megabytes still gives every thread work and that the chunks of many
// threads fit in SINK_BYTES.
constexpr size_t CHUNK_BYTES = size_t{256} << 10;
constexpr size_t WINDOW_BYTES = size_t{32} << 10;
// The threads' working memory and the chunks in flight (waiting, deflating or
// waiting to be written) take at most about this much together, however many
// cores there are: the threads are as many as it holds.
constexpr size_t SINK_BYTES = size_t{24} << 20;
// A deflate stream at a 32 KiB window and zlib's default memory level: window, chains, hash heads, symbols.
constexpr size_t DEFLATE_STREAM_BYTES = size_t{262} << 10;

constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Deflate with a 32 KiB window, no preset dictionary; the check bits make the pair a multiple of 31.
constexpr uint8_t ZLIB_HEADER[2] = {0x78, 0x9C};
constexpr uint8_t SRGB_PERCEPTUAL = 0;

void putBigEndian(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

struct DeflateSettings {
  int level;
  int strategy;
};

// Filtered rows of a photograph are small differences without long repeats:
// their Huffman coding is all the gain, and a search for matches (beyond runs)
// costs time for nothing. Rows of drawn pictures repeat (flat areas filter to
// zeros, text and frames recur), and gain from the search; so do palette rows.
DeflateSettings deflateSettingsFor(const PngForm& form, const uint8_t* filtered, size_t count) {
  if (!form.filtered()) return {6, Z_DEFAULT_STRATEGY};
  size_t zeros = 0;
  for (size_t i = 0; i < count; ++i) zeros += filtered[i] == 0 ? 1 : 0;
  if (2 * zeros >= count) return {6, Z_DEFAULT_STRATEGY};
  return {6, Z_RLE};
}

bool writeAll(std::FILE* file, const void* bytes, size_t count) {
  return count == 0 || std::fwrite(bytes, 1, count, file) == count;
}

// One chunk of the file: length, type, data, CRC of type and data.
bool writeFileChunk(std::FILE* file, const char (&type)[5], const uint8_t* data, uint32_t length) {
  uint8_t head[8];
  putBigEndian(head, length);
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (length != 0) crc = crc32(crc, data, length);
  uint8_t tail[4];
  putBigEndian(tail, static_cast<uint32_t>(crc));
  return writeAll(file, head, 8) && writeAll(file, data, length) && writeAll(file, tail, 4);
}

}  // namespace

struct PngSink::Chunk {
  int32_t index = 0;
  int32_t firstRow = 0;
  int32_t rowCount = 0;      // rows of its own, after the context rows
  int32_t contextCount = 0;  // rows before firstRow, for the dictionary
  bool last = false;
  std::vector<uint8_t> owned;        // copies of rows that did not stay valid
  std::vector<const uint8_t*> rows;  // context rows, then its own
  std::vector<uint8_t> out;          // raw deflate data, ending on a byte boundary
  uint32_t adler = 1;                // of its filtered bytes
  size_t filteredBytes = 0;
  uint32_t crc = 0;  // of `out`
  int32_t result = PNG_OK;
  bool done = false;
};

struct PngSink::Scratch {
  std::vector<uint8_t> previous;  // the packed row above, zeros above the top row
  std::vector<uint8_t> current;
  std::vector<uint8_t> candidates;
  std::vector<uint8_t> feed;  // the chunk's filtered rows
  std::vector<uint8_t> dictionary;
};

PngSink::PngSink() = default;
PngSink::~PngSink() { stopWorkers(); }

int32_t PngSink::fail(int32_t code, const std::string& why) {
  if (result_ == PNG_OK) {
    result_ = code;
    error_ = why;
  }
  return result_;
}

int32_t PngSink::begin(std::FILE* file, int32_t width, int32_t height, const PngForm& form,
                       const PngSource& source, unsigned threads) {
  file_ = file;
  width_ = width;
  height_ = height;
  form_ = form;
  source_ = source;
  if (width <= 0 || height <= 0) return fail(PNG_E_FORMAT, "no picture to write");
  packedRowBytes_ = form_.rowBytes(width);
  sourceRowBytes_ = (static_cast<size_t>(width) * static_cast<size_t>(source.bitsPerPixel) + 7) / 8;
  const size_t filteredRowBytes = packedRowBytes_ + 1;
  rowsPerChunk_ = static_cast<int32_t>(std::clamp<size_t>(CHUNK_BYTES / filteredRowBytes, 1, INT32_MAX));
  const auto dictionaryRows = static_cast<int32_t>((WINDOW_BYTES + filteredRowBytes - 1) / filteredRowBytes);
  contextRows_ = dictionaryRows + (form_.filtered() ? 1 : 0);
  chunkCount_ = static_cast<int32_t>((int64_t{height} + rowsPerChunk_ - 1) / rowsPerChunk_);

  try {
    ownScratch_ = std::make_unique<Scratch>();
    uint8_t header[13];
    putBigEndian(header, static_cast<uint32_t>(width));
    putBigEndian(header + 4, static_cast<uint32_t>(height));
    header[8] = static_cast<uint8_t>(form_.bitDepth);
    header[9] = form_.colourType;
    header[10] = 0;  // deflate
    header[11] = 0;  // filter method 0
    header[12] = 0;  // not interlaced
    bool written = writeAll(file_, SIGNATURE, sizeof SIGNATURE) &&
                   writeFileChunk(file_, "IHDR", header, 13) &&
                   writeFileChunk(file_, "sRGB", &SRGB_PERCEPTUAL, 1);
    if (form_.colourType == PNG_PALETTE) {
      std::vector<uint8_t> entries;
      std::vector<uint8_t> alphas;
      for (uint32_t colour : form_.palette) {
        entries.push_back(static_cast<uint8_t>(colour >> 16));
        entries.push_back(static_cast<uint8_t>(colour >> 8));
        entries.push_back(static_cast<uint8_t>(colour));
        if ((colour >> 24) != 0xFF) alphas.push_back(static_cast<uint8_t>(colour >> 24));
      }
      written =
          written && writeFileChunk(file_, "PLTE", entries.data(), static_cast<uint32_t>(entries.size()));
      if (!alphas.empty())
        written =
            written && writeFileChunk(file_, "tRNS", alphas.data(), static_cast<uint32_t>(alphas.size()));
    }
    if (!written) return fail(PNG_E_OPEN_WRITE, "the file could not be written");

    // A chunk holds its source rows, then its deflated bytes; a thread deflating
    // one holds its filtered rows, the candidate and neighbour rows, the
    // dictionary's rows and a deflate stream.
    const auto rowsHeld = static_cast<size_t>(rowsPerChunk_) + static_cast<size_t>(contextRows_);
    const size_t filteredBytes = static_cast<size_t>(rowsPerChunk_) * filteredRowBytes;
    const size_t chunkMemory = rowsHeld * sourceRowBytes_ + filteredBytes;
    const size_t threadMemory = filteredBytes + 6 * packedRowBytes_ +
                                static_cast<size_t>(contextRows_) * filteredRowBytes + DEFLATE_STREAM_BYTES;
    const size_t affordable = std::max<size_t>(SINK_BYTES / (chunkMemory + threadMemory), 1);
    const auto workers = static_cast<unsigned>(
        std::min<size_t>({static_cast<size_t>(threads), static_cast<size_t>(chunkCount_), affordable}));
    const size_t chunkRoom = SINK_BYTES - std::min(SINK_BYTES, size_t{workers} * threadMemory);
    maxInFlight_ = std::clamp<size_t>(chunkRoom / chunkMemory, 2, 2 * size_t{workers} + 2);
    if (workers > 1) {
      for (unsigned w = 0; w < workers; ++w) workers_.emplace_back([this] { workLoop(); });
    }
  } catch (const std::bad_alloc&) {
    return fail(PNG_E_MEMORY, "out of memory");
  } catch (const std::system_error&) {
    // No more threads to be had: those that started do the work.
  }
  return result_;
}

void PngSink::startChunk(bool copyRows) {
  current_ = std::make_unique<Chunk>();
  Chunk& chunk = *current_;
  chunk.index = chunksCut_;
  chunk.firstRow = rowsPushed_;
  chunk.rowCount = std::min(rowsPerChunk_, height_ - rowsPushed_);
  chunk.contextCount = std::min(contextRows_, rowsPushed_);
  chunk.last = chunk.index == chunkCount_ - 1;
  const auto rowsHeld = static_cast<size_t>(chunk.contextCount + chunk.rowCount);
  chunk.rows.reserve(rowsHeld);
  if (copyRows) chunk.owned.resize(rowsHeld * sourceRowBytes_);
  for (int32_t r = chunk.firstRow - chunk.contextCount; r < chunk.firstRow; ++r) {
    const uint8_t* row = recentRows_[static_cast<size_t>(r % contextRows_)];
    if (copyRows) {
      uint8_t* copy = chunk.owned.data() + chunk.rows.size() * sourceRowBytes_;
      std::memcpy(copy, row, sourceRowBytes_);
      row = copy;
    }
    chunk.rows.push_back(row);
  }
}

int32_t PngSink::pushRows(std::span<const uint8_t* const> rows, bool rowsStayValid) {
  if (result_ != PNG_OK) return result_;
  if (static_cast<int64_t>(rows.size()) > int64_t{height_} - rowsPushed_)
    return fail(PNG_E_FORMAT, "more rows than the picture has");
  const bool copyRows = !rowsStayValid;
  try {
    if (recentRows_.empty()) recentRows_.assign(static_cast<size_t>(contextRows_), nullptr);
    if (copyRows && recentCopies_.empty())
      recentCopies_.resize(static_cast<size_t>(contextRows_) * sourceRowBytes_);
    for (const uint8_t* row : rows) {
      if (!current_) startChunk(copyRows);
      Chunk& chunk = *current_;
      const uint8_t* kept = row;
      if (copyRows) {
        uint8_t* copy = chunk.owned.data() + chunk.rows.size() * sourceRowBytes_;
        std::memcpy(copy, row, sourceRowBytes_);
        kept = copy;
      }
      chunk.rows.push_back(kept);
      // The rows the next chunk's dictionary is made from, kept where the next push can't overwrite them.
      const int32_t nextStart = (rowsPushed_ / rowsPerChunk_ + 1) * rowsPerChunk_;
      if (nextStart - rowsPushed_ <= contextRows_) {
        const auto slot = static_cast<size_t>(rowsPushed_ % contextRows_);
        if (copyRows) {
          uint8_t* copy = recentCopies_.data() + slot * sourceRowBytes_;
          std::memcpy(copy, row, sourceRowBytes_);
          kept = copy;
        }
        recentRows_[slot] = kept;
      }
      ++rowsPushed_;
      if (static_cast<int32_t>(chunk.rows.size()) == chunk.contextCount + chunk.rowCount) {
        ++chunksCut_;
        if (submit(std::move(current_)) != PNG_OK) return result_;
      }
    }
  } catch (const std::bad_alloc&) {
    return fail(PNG_E_MEMORY, "out of memory");
  }
  return result_;
}

int32_t PngSink::submit(std::unique_ptr<Chunk> chunk) {
  if (workers_.empty()) {
    compress(*chunk, *ownScratch_);
    chunk->done = true;
    {
      std::lock_guard<std::mutex> guard(lock_);
      inFlight_.push_back(std::move(chunk));
    }
    return writeReady(false);
  }
  while (inFlight_.size() >= maxInFlight_) {
    if (writeReady(true) != PNG_OK) return result_;
  }
  std::lock_guard<std::mutex> guard(lock_);
  queue_.push_back(chunk.get());
  inFlight_.push_back(std::move(chunk));
  workReady_.notify_one();
  return result_;
}

int32_t PngSink::writeReady(bool wait) {
  for (;;) {
    std::unique_ptr<Chunk> ready;
    {
      std::unique_lock<std::mutex> guard(lock_);
      if (wait) pieceDone_.wait(guard, [this] { return inFlight_.empty() || inFlight_.front()->done; });
      if (inFlight_.empty() || !inFlight_.front()->done) return result_;
      ready = std::move(inFlight_.front());
      inFlight_.pop_front();
    }
    // Each chunk that is written frees room for the next.
    wait = false;
    if (writePiece(*ready) != PNG_OK) return result_;
  }
}

int32_t PngSink::writePiece(Chunk& chunk) {
  if (chunk.result != PNG_OK) return fail(chunk.result, "out of memory while compressing");
  const uint8_t* prefix = chunk.index == 0 ? ZLIB_HEADER : nullptr;
  const size_t prefixBytes = chunk.index == 0 ? sizeof ZLIB_HEADER : 0;
  adler_ =
      static_cast<uint32_t>(adler32_combine(adler_, chunk.adler, static_cast<z_off_t>(chunk.filteredBytes)));
  uint8_t suffix[4];
  putBigEndian(suffix, adler_);
  const size_t suffixBytes = chunk.last ? sizeof suffix : 0;
  const size_t length = prefixBytes + chunk.out.size() + suffixBytes;
  uint8_t head[8];
  putBigEndian(head, static_cast<uint32_t>(length));
  std::memcpy(head + 4, "IDAT", 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (prefixBytes != 0) crc = crc32(crc, prefix, static_cast<uInt>(prefixBytes));
  crc = crc32_combine(crc, chunk.crc, static_cast<z_off_t>(chunk.out.size()));
  if (suffixBytes != 0) crc = crc32(crc, suffix, static_cast<uInt>(suffixBytes));
  uint8_t tail[4];
  putBigEndian(tail, static_cast<uint32_t>(crc));
  if (!writeAll(file_, head, 8) || !writeAll(file_, prefix, prefixBytes) ||
      !writeAll(file_, chunk.out.data(), chunk.out.size()) || !writeAll(file_, suffix, suffixBytes) ||
      !writeAll(file_, tail, 4)) {
    return fail(PNG_E_OPEN_WRITE, "the file could not be written");
  }
  ++chunksWritten_;
  std::vector<uint8_t>().swap(chunk.out);
  return result_;
}

void PngSink::compress(Chunk& chunk, Scratch& scratch) const {
  try {
    const size_t packed = packedRowBytes_;
    const bool adaptive = form_.filtered();
    const size_t pixelBytes = form_.pixelBytes();
    scratch.previous.assign(packed, 0);
    scratch.current.resize(packed);
    scratch.candidates.resize(4 * packed);
    scratch.dictionary.clear();

    // The bytes deflate saw before this chunk: the context rows filtered again, as they were then.
    const int32_t contextStart = chunk.firstRow - chunk.contextCount;
    for (int32_t i = 0; i < chunk.contextCount; ++i) {
      packPngRow(form_, source_, chunk.rows[static_cast<size_t>(i)], scratch.current.data());
      const bool onlyAbove = adaptive && i == 0 && contextStart > 0;
      if (!onlyAbove) {
        const size_t at = scratch.dictionary.size();
        scratch.dictionary.resize(at + packed + 1);
        filterPngRow(scratch.current.data(), scratch.previous.data(), packed, pixelBytes, adaptive,
                     scratch.candidates.data(), scratch.dictionary.data() + at);
      }
      scratch.previous.swap(scratch.current);
    }
    if (!adaptive) scratch.previous.assign(packed, 0);

    // The chunk's rows filtered first: their content decides how they are deflated.
    const size_t input = static_cast<size_t>(chunk.rowCount) * (packed + 1);
    scratch.feed.resize(input);
    for (int32_t r = 0; r < chunk.rowCount; ++r) {
      packPngRow(form_, source_, chunk.rows[static_cast<size_t>(chunk.contextCount + r)],
                 scratch.current.data());
      filterPngRow(scratch.current.data(), scratch.previous.data(), packed, pixelBytes, adaptive,
                   scratch.candidates.data(), scratch.feed.data() + static_cast<size_t>(r) * (packed + 1));
      if (adaptive) scratch.previous.swap(scratch.current);
    }
    // The source rows are spent: their memory goes back before the output's is taken.
    std::vector<const uint8_t*>().swap(chunk.rows);
    std::vector<uint8_t>().swap(chunk.owned);
    const DeflateSettings settings = deflateSettingsFor(form_, scratch.feed.data(), input);

    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, settings.level, Z_DEFLATED, -15, 8, settings.strategy) != Z_OK) {
      chunk.result = PNG_E_MEMORY;
      return;
    }
    if (!scratch.dictionary.empty()) {
      const size_t take = std::min(scratch.dictionary.size(), WINDOW_BYTES);
      deflateSetDictionary(&stream, scratch.dictionary.data() + scratch.dictionary.size() - take,
                           static_cast<uInt>(take));
    }
    chunk.out.resize(deflateBound(&stream, static_cast<uLong>(input)) + 64);
    stream.next_in = scratch.feed.data();
    stream.avail_in = static_cast<uInt>(input);
    stream.next_out = chunk.out.data();
    stream.avail_out = static_cast<uInt>(chunk.out.size());
    // The last piece ends the stream; every other ends on a byte boundary, after an empty stored block.
    const int flush = chunk.last ? Z_FINISH : Z_SYNC_FLUSH;
    bool fine = true;
    for (;;) {
      if (stream.avail_out == 0) {
        const size_t used = chunk.out.size();
        chunk.out.resize(used * 2);
        stream.next_out = chunk.out.data() + used;
        stream.avail_out = static_cast<uInt>(chunk.out.size() - used);
      }
      const int status = deflate(&stream, flush);
      if (status == Z_STREAM_END) break;
      if (status != Z_OK && status != Z_BUF_ERROR) {
        fine = false;
        break;
      }
      if (flush == Z_SYNC_FLUSH && stream.avail_in == 0 && stream.avail_out != 0) break;
    }
    chunk.out.resize(chunk.out.size() - stream.avail_out);
    // It waits to be written in order: room deflate did not fill goes back (a copy, so not for a little).
    if (chunk.out.size() < chunk.out.capacity() / 4 * 3) chunk.out.shrink_to_fit();
    deflateEnd(&stream);
    if (!fine) {
      chunk.result = PNG_E_MEMORY;
      return;
    }
    chunk.adler = static_cast<uint32_t>(
        adler32(adler32(0L, nullptr, 0), scratch.feed.data(), static_cast<uInt>(input)));
    chunk.filteredBytes = input;
    chunk.crc = static_cast<uint32_t>(crc32(0L, chunk.out.data(), static_cast<uInt>(chunk.out.size())));
  } catch (const std::bad_alloc&) {
    chunk.result = PNG_E_MEMORY;
  }
}

void PngSink::workLoop() {
  Scratch scratch;
  for (;;) {
    Chunk* chunk = nullptr;
    {
      std::unique_lock<std::mutex> guard(lock_);
      workReady_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      chunk = queue_.front();
      queue_.pop_front();
    }
    compress(*chunk, scratch);
    {
      std::lock_guard<std::mutex> guard(lock_);
      chunk->done = true;
    }
    pieceDone_.notify_all();
  }
}

void PngSink::stopWorkers() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

int32_t PngSink::finish() {
  if (result_ != PNG_OK) return result_;
  if (rowsPushed_ != height_) return fail(PNG_E_FORMAT, "the picture ended before its last row");
  while (chunksWritten_ < chunkCount_) {
    if (writeReady(true) != PNG_OK) return result_;
  }
  stopWorkers();
  if (!writeFileChunk(file_, "IEND", nullptr, 0))
    return fail(PNG_E_OPEN_WRITE, "the file could not be written");
  return result_;
}

}  // namespace standin::detail
