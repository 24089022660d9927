// The run-length decoders on any stream, row by row through a ReadBuffer.
// The stream is decoded twice, through the drawn read buffer size and through
// a large even one: the rows must agree, since where a pad byte lies depends
// on the stream, not on how it was buffered.
#include <vector>

#include "fuzz_host.h"
#include "fuzz_params.h"
#include "fuzz_targets.h"
#include "kernel/services.h"
#include "load/read_buffer.h"
#include "load/rle_decode.h"
#include "testkit/row_bytes.h"

namespace {

constexpr int32_t REFERENCE_BUFFER_SIZE = 4096;
constexpr size_t GUARD_BYTES = 16;
constexpr uint8_t GUARD = 0xC3;

// Decodes `rows` rows of `stride` bytes; nullptr when the decoders kept to their rows.
const char* decodeAll(const std::string& path, bool rle8, int32_t stride, int32_t rows, int32_t bufferSize,
                      std::vector<uint8_t>* out) {
  const int32_t file = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  if (file == FILE_INVALID_HANDLE) return "the kernel could not open the scratch file";
  std::vector<uint8_t> storage(static_cast<size_t>(bufferSize));
  ReadBuffer buffer;
  initReadBuffer(&buffer, storage.data(), bufferSize);
  RleState state = {0, 0, 0};
  std::vector<uint8_t> row(static_cast<size_t>(stride) + GUARD_BYTES);
  const char* broken = nullptr;
  out->reserve(static_cast<size_t>(stride) * static_cast<size_t>(rows));
  for (int32_t r = 0; r < rows && broken == nullptr; ++r) {
    std::fill(row.begin(), row.end(), GUARD);
    const int32_t returned = rle8 ? decodeRle8Row(file, row.data(), stride, &buffer, &state)
                                  : decodeRle4Row(file, row.data(), stride, &buffer, &state);
    if (returned != stride) broken = "a run-length decoder returned something other than the stride";
    for (size_t i = static_cast<size_t>(stride); i < row.size() && broken == nullptr; ++i) {
      if (row[i] != GUARD) broken = "a run-length decoder wrote past its row";
    }
    if (buffer.position < 0 || buffer.fillLevel < 0 || buffer.fillLevel > bufferSize) {
      broken = "the read buffer's position or fill level left its storage";
    }
    out->insert(out->end(), row.begin(), row.begin() + stride);
  }
  krnFileClose(file);
  return broken;
}

}  // namespace

const char* fuzzRle(const uint8_t* data, size_t size) {
  fuzzhost::Run run;
  fuzzhost::ParamReader reader(data, size);
  const fuzzparams::RleParams params = fuzzparams::RleParams::decode(reader);
  const std::string path = "rle.bin";
  fuzzhost::putMemoryFile(path, reader.rest(), reader.restSize());

  const bool rle8 = (params.mode & 0x8) != 0;
  const int32_t width = params.width & 0x7FF;
  const int32_t stride = static_cast<int32_t>(testkit::rowBytes(rle8 ? 8 : 4, width));
  int32_t bufferSize = fuzzparams::decodeBufferSize(params.bufferCode);
  if (bufferSize < 1 || bufferSize > (1 << 16)) bufferSize = 1 + (bufferSize & 0xFF);

  std::vector<uint8_t> drawn;
  if (const char* broken = decodeAll(path, rle8, stride, params.rows, bufferSize, &drawn)) return broken;
  if (!fuzzhost::bothHoldTheFile(bufferSize, REFERENCE_BUFFER_SIZE, reader.restSize())) {
    std::vector<uint8_t> reference;
    if (const char* broken = decodeAll(path, rle8, stride, params.rows, REFERENCE_BUFFER_SIZE, &reference)) {
      return broken;
    }
    if (drawn != reference) return "the decoded rows depend on the read buffer size";
  }
  return run.leftovers();
}
