// Files for the filter through small positive handles. Bytes pass untranslated;
// a write of 0 bytes ends the file at the current position. Names are UTF-8;
// on Windows they are opened through the wide-character API.
//
// Each handle is buffered, as a real kernel's files are: small reads are served
// from a read-ahead buffer, small writes are gathered in a write-behind buffer,
// large ones go straight through, and a seek inside the buffered bytes makes no
// system call. The buffer holds one stretch of the file at a time, so a read
// after writes, a seek outside it, an end-of-file write and the close store the
// gathered bytes first (a flush). A flush that fails or comes up short is the
// failure of the call that caused it and of every later call on the handle,
// and the file is recorded as having failed to store them (failed_writes.h).
//
// Several threads may use different handles at once: each handle has its own
// buffer, and the handle table (file_handles.cpp) is changed without a lock.
#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "call_hooks.h"
#include "kernel_internal.h"
#include "open_files.h"

namespace standin::detail {
namespace {

constexpr int32_t KNOWN_OPEN_FLAGS = FILE_ACCESS_MASK | FILE_OPEN_CREATE;
constexpr int64_t LARGEST_POSITION = std::numeric_limits<int32_t>::max();

// Bytes gathered so far; while gathering, bufferLength may lag behind the cursor.
uint32_t gatheredLength(OpenFile& file) {
  if (file.holds == Buffered::WriteBehind && file.cursor > file.bufferLength) file.bufferLength = file.cursor;
  return file.bufferLength;
}

int64_t positionOf(const OpenFile& file) {
  return file.holds == Buffered::WriteBehind ? file.bufferStart + file.cursor : file.position;
}

void failFile(OpenFile& file, const std::string& reason) {
  if (file.failed) return;
  file.failed = true;
  recordFailedWrite(file.name, reason);
}

uint8_t* bufferOf(OpenFile& file) {
  if (file.buffer == nullptr) file.buffer = std::make_unique_for_overwrite<uint8_t[]>(file.capacity);
  return file.buffer.get();
}

void dropBuffer(OpenFile& file) {
  file.position = positionOf(file);
  file.holds = Buffered::Nothing;
  file.bufferLength = 0;
  file.room = 0;
}

bool insideBuffer(OpenFile& file, int64_t position) {
  return file.holds != Buffered::Nothing && position >= file.bufferStart &&
         position <= file.bufferStart + gatheredLength(file);
}

// Stores the gathered bytes, if any; a read-ahead buffer stays. False when they
// could not all be stored: the handle has failed.
bool flushWrites(OpenFile& file) {
  if (file.holds != Buffered::WriteBehind) return true;
  const uint32_t gathered = gatheredLength(file);
  dropBuffer(file);
  if (gathered == 0) return true;
  const CallDecision decision = beginFlush();
  int64_t allowed = gathered;
  if (decision.fault) {
    allowed =
        decision.kind == FaultKind::Short ? shortenedCount(decision, static_cast<int32_t>(gathered)) : 0;
  }
  std::string error;
  const int64_t stored =
      allowed > 0 ? file.storage->writeAt(file.bufferStart, file.buffer.get(), allowed, error) : 0;
  if (stored == gathered) return true;
  if (decision.fault) {
    error = decision.kind == FaultKind::Short ? "a flush came up short (injected fault)"
                                              : "a flush failed (injected fault)";
  } else if (error.empty()) {
    error = "the write came up short";
  }
  failFile(file, error);
  return false;
}

int32_t readInto(OpenFile& file, uint8_t* bytes, int32_t count) {
  if (file.failed || !file.readable || !flushWrites(file)) return 0;
  int64_t done = 0;
  bool atEnd = false;
  while (done < count) {
    if (file.holds == Buffered::ReadAhead && file.position >= file.bufferStart &&
        file.position < file.bufferStart + file.bufferLength) {
      const auto offset = static_cast<uint32_t>(file.position - file.bufferStart);
      const int64_t piece = std::min<int64_t>(count - done, file.bufferLength - offset);
      std::memcpy(bytes + done, file.buffer.get() + offset, static_cast<size_t>(piece));
      done += piece;
      file.position += piece;
      continue;
    }
    if (atEnd) break;
    const int64_t left = count - done;
    if (left >= file.capacity) {
      const int64_t got = file.storage->readAt(file.position, bytes + done, left);
      if (got > 0) {
        done += got;
        file.position += got;
      }
      break;
    }
    const int64_t got = file.storage->readAt(file.position, bufferOf(file), file.capacity);
    if (got <= 0) {
      dropBuffer(file);
      break;
    }
    file.holds = Buffered::ReadAhead;
    file.bufferStart = file.position;
    file.bufferLength = static_cast<uint32_t>(got);
    atEnd = got < file.capacity;
  }
  return static_cast<int32_t>(done);
}

int32_t writeFrom(OpenFile& file, const uint8_t* bytes, int32_t count) {
  const auto asked = static_cast<uint32_t>(count);
  if (gather(file, bytes, asked)) return count;
  if (file.failed || !file.writable) return 0;
  if (file.holds == Buffered::ReadAhead) dropBuffer(file);
  // Gathering, but the write does not fit: store what was gathered first.
  if (!flushWrites(file)) return 0;
  if (asked >= file.capacity) {
    std::string ignored;  // a short write straight through is reported by its count
    const int64_t put = file.storage->writeAt(file.position, bytes, count, ignored);
    if (put <= 0) return 0;
    file.position += put;
    return static_cast<int32_t>(put);
  }
  bufferOf(file);
  file.holds = Buffered::WriteBehind;
  file.bufferStart = file.position;
  file.bufferLength = 0;
  file.cursor = 0;
  file.room = file.capacity;
  gather(file, bytes, asked);
  return count;
}

int32_t endFileAtPosition(OpenFile& file) {
  if (file.failed || !file.writable || !flushWrites(file)) return KRN_FAILED;
  dropBuffer(file);  // bytes read ahead may lie past the new end
  return file.storage->truncateAt(file.position) ? 0 : KRN_FAILED;
}

int32_t seekIn(OpenFile& file, int32_t offset, int32_t origin) {
  if (file.failed) return KRN_FAILED;
  int64_t base = 0;
  if (origin == SEEK_FROM_CURRENT) base = positionOf(file);
  if (origin == SEEK_FROM_END) {
    base = file.storage->length();
    if (base < 0) return KRN_FAILED;
    if (file.holds == Buffered::WriteBehind) base = std::max(base, file.bufferStart + gatheredLength(file));
  }
  const int64_t target = base + offset;
  // A position before the start or past what the result can tell is refused, and the file stays where it was.
  if (target < 0 || target > LARGEST_POSITION) return KRN_FAILED;
  if (insideBuffer(file, target) && file.holds == Buffered::WriteBehind) {
    file.cursor = static_cast<uint32_t>(target - file.bufferStart);
    file.room = file.capacity - file.cursor;
  } else if (insideBuffer(file, target)) {
    file.position = target;
  } else {
    if (!flushWrites(file)) return KRN_FAILED;
    dropBuffer(file);
    file.position = target;
  }
  return static_cast<int32_t>(target);
}

}  // namespace

int32_t openFile(const char* name, int32_t flags, int32_t permission) {
  if (name == nullptr || (flags & ~KNOWN_OPEN_FLAGS) != 0 || (flags & FILE_ACCESS_MASK) == FILE_ACCESS_MASK) {
    return FILE_INVALID_HANDLE;
  }
  std::unique_ptr<FileStorage> storage = openOfferedFile(name, flags);
  if (storage == nullptr) storage = openMemoryFile(name);
  if (storage == nullptr) storage = openSystemFile(name, flags, permission);
  if (storage == nullptr) return FILE_INVALID_HANDLE;
  auto file = std::make_unique<OpenFile>();
  file->name = name;
  file->storage = std::move(storage);
  const int32_t access = flags & FILE_ACCESS_MASK;
  file->readable = access != FILE_ACCESS_WRITE_ONLY;
  file->writable = access != FILE_OPEN_READ_ONLY;
  const int32_t size = fileBufferSize();
  file->capacity = size > 0 ? static_cast<uint32_t>(size) : DEFAULT_BUFFER_SIZE;
  return addHandle(std::move(file));
}

bool closeFile(int32_t handle) {
  const std::unique_ptr<OpenFile> file = removeHandle(handle);
  if (file == nullptr) return false;
  const bool stored = !file->failed && flushWrites(*file);
  file->storage.reset();
  return stored;
}

int32_t readFile(int32_t handle, void* buffer, int32_t count) {
  OpenFile* const file = fileOf(handle);
  if (file == nullptr || buffer == nullptr || count <= 0) return 0;
  return readInto(*file, static_cast<uint8_t*>(buffer), count);
}

int32_t writeFile(int32_t handle, const void* buffer, int32_t count) {
  OpenFile* const file = fileOf(handle);
  if (file == nullptr || count < 0) return KRN_FAILED;
  if (count == 0) return endFileAtPosition(*file);
  if (buffer == nullptr) return KRN_FAILED;
  return writeFrom(*file, static_cast<const uint8_t*>(buffer), count);
}

int32_t seekFile(int32_t handle, int32_t offset, int32_t origin) {
  OpenFile* const file = fileOf(handle);
  if (file == nullptr || origin < SEEK_FROM_START || origin > SEEK_FROM_END) return KRN_FAILED;
  return seekIn(*file, offset, origin);
}

}  // namespace standin::detail
