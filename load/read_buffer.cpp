#include "read_buffer.h"

#include <cstring>

#include "../kernel/services.h"

void initReadBuffer(ReadBuffer* buffer, uint8_t* storage, int32_t capacity) {
  buffer->storage = storage;
  buffer->capacity = capacity;
  buffer->fillLevel = capacity;
  buffer->position = capacity;
  buffer->bytesBeforeFill = 0;
  buffer->filled = false;
}

namespace {

// Asks for as many bytes as the previous fill delivered, so the buffer refills
// in full blocks until the end of the file; after a failed fill it asks for none.
bool fillBuffer(int32_t file, ReadBuffer* buffer) {
  const int32_t asked = buffer->fillLevel;
  const int32_t delivered = krnFileRead(file, buffer->storage, asked);
  // Never trust a count beyond what was asked: it would index past the storage.
  const int32_t kept = delivered < asked ? delivered : asked;
  if (kept < 1) {
    buffer->fillLevel = 0;
    return false;
  }
  // A fill comes only once every byte of the previous one was consumed.
  if (buffer->filled) buffer->bytesBeforeFill += static_cast<uint32_t>(asked);
  buffer->fillLevel = kept;
  buffer->filled = true;
  return true;
}

}  // namespace

uint8_t readByteAfterFill(int32_t file, ReadBuffer* buffer) {
  if (!fillBuffer(file, buffer)) return 0;
  buffer->position = 1;
  return buffer->storage[0];
}

void readBytes(int32_t file, uint8_t* destination, int32_t count, ReadBuffer* buffer) {
  while (count > 0) {
    const int32_t available = buffer->fillLevel - buffer->position;
    if (available <= 0) {
      // A refill, or the end of the file, exactly as readByte meets it.
      *destination++ = readByteAfterFill(file, buffer);
      --count;
      continue;
    }
    const int32_t chunk = available < count ? available : count;
    std::memcpy(destination, buffer->storage + buffer->position, static_cast<size_t>(chunk));
    buffer->position += chunk;
    destination += chunk;
    count -= chunk;
  }
}

int32_t readBlock(int32_t file, uint8_t* destination, int32_t count, ReadBuffer* buffer) {
  int32_t copied = 0;
  while (copied < count) {
    if (buffer->position >= buffer->fillLevel) {
      buffer->position = 0;
      if (!fillBuffer(file, buffer)) break;
    }
    const int32_t available = buffer->fillLevel - buffer->position;
    const int32_t remaining = count - copied;
    const int32_t chunk = available < remaining ? available : remaining;
    std::memcpy(destination + copied, buffer->storage + buffer->position, static_cast<size_t>(chunk));
    buffer->position += chunk;
    copied += chunk;
  }
  return copied;
}

void skipPadByte(int32_t file, ReadBuffer* buffer) {
  if ((readOffset(buffer) & 1u) != 0) readByte(file, buffer);
}
