// The buffered reader of a load: every pixel byte and every mask byte passes
// through one buffer that is consumed strictly forward and refilled in blocks.
#pragma once

#include <cstdint>

struct ReadBuffer {
  uint8_t* storage;  // capacity bytes, owned by the row loop
  int32_t capacity;
  int32_t fillLevel;         // bytes the last fill delivered; the capacity before the first fill
  int32_t position;          // next unread byte of storage; at or past fillLevel means "fill first"
  uint32_t bytesBeforeFill;  // file bytes before storage[0], counted from the first fill's start
  bool filled;               // a fill has delivered bytes
};

// Offset of the next unread byte from the byte the first fill started at (the
// first pixel byte); its parity places the run-length pad bytes.
inline uint32_t readOffset(const ReadBuffer* buffer) {
  return buffer->filled ? buffer->bytesBeforeFill + static_cast<uint32_t>(buffer->position) : 0;
}

// Sets up an empty buffer over storage so that the first read fills it.
void initReadBuffer(ReadBuffer* buffer, uint8_t* storage, int32_t capacity);

// readByte once the buffer is used up: fills it and returns its first byte, or 0.
uint8_t readByteAfterFill(int32_t file, ReadBuffer* buffer);

// The next byte of the file, or 0 when nothing more can be read. Inline: the
// run-length decoders call it for nearly every byte they read.
inline uint8_t readByte(int32_t file, ReadBuffer* buffer) {
  if (buffer->position < buffer->fillLevel) return buffer->storage[buffer->position++];
  return readByteAfterFill(file, buffer);
}

// The next count bytes as count calls of readByte give them (0 for each byte
// that can't be read), copied in blocks while they are in the buffer.
void readBytes(int32_t file, uint8_t* destination, int32_t count, ReadBuffer* buffer);

// Copies the next count bytes to destination; returns how many arrived
// (count, or fewer at the end of the file).
int32_t readBlock(int32_t file, uint8_t* destination, int32_t count, ReadBuffer* buffer);

// Skips the pad byte that keeps every run-length code at an even offset from
// the first pixel byte.
void skipPadByte(int32_t file, ReadBuffer* buffer);
