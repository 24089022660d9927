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
// and the file is recorded as having lost data (fileLosses, host.h).
//
// Several threads may use different handles at once: the handle table and
// each open file have locks of their own.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "call_hooks.h"
#include "file_storage.h"
#include "host.h"
#include "kernel_internal.h"

namespace standin::detail {
namespace {

constexpr size_t MAX_OPEN_FILES = 4096;
constexpr int32_t KNOWN_OPEN_FLAGS = FILE_ACCESS_MASK | FILE_OPEN_CREATE;
constexpr int64_t DEFAULT_BUFFER_SIZE = 64 * 1024;
constexpr int64_t LARGEST_POSITION = std::numeric_limits<int32_t>::max();

enum class Buffered { Nothing, ReadAhead, WriteBehind };

struct OpenFile {
  std::mutex lock;
  std::string name;
  std::unique_ptr<FileStorage> storage;
  bool readable = false;
  bool writable = false;
  int64_t position = 0;
  int64_t capacity = DEFAULT_BUFFER_SIZE;
  std::unique_ptr<uint8_t[]> buffer;  // made at first use
  Buffered holds = Buffered::Nothing;
  int64_t bufferStart = 0;   // the file position of buffer[0]
  int64_t bufferLength = 0;  // bytes read ahead, or gathered for writing
  bool failed = false;       // a flush failed: every later call fails
};

struct HandleTable {
  std::mutex lock;
  std::vector<std::shared_ptr<OpenFile>> slots;  // handle h is slot h - 1; null when free
};

HandleTable& handleTable() {
  static HandleTable table;
  return table;
}

struct LossBook {
  std::mutex lock;
  std::vector<FileLoss> records;
};

LossBook& lossBook() {
  static LossBook book;
  return book;
}

std::shared_ptr<OpenFile> fileOf(int32_t handle) {
  HandleTable& table = handleTable();
  const std::lock_guard<std::mutex> guard(table.lock);
  if (handle < 1 || static_cast<size_t>(handle) > table.slots.size()) return nullptr;
  return table.slots[static_cast<size_t>(handle) - 1];
}

int32_t addHandle(std::shared_ptr<OpenFile> file) {
  HandleTable& table = handleTable();
  const std::lock_guard<std::mutex> guard(table.lock);
  size_t slot = 0;
  while (slot < table.slots.size() && table.slots[slot] != nullptr) ++slot;
  if (slot == table.slots.size()) {
    if (table.slots.size() >= MAX_OPEN_FILES) return FILE_INVALID_HANDLE;
    table.slots.push_back(std::move(file));
  } else {
    table.slots[slot] = std::move(file);
  }
  countHandle(1);
  return static_cast<int32_t>(slot + 1);
}

std::shared_ptr<OpenFile> removeHandle(int32_t handle) {
  HandleTable& table = handleTable();
  const std::lock_guard<std::mutex> guard(table.lock);
  if (handle < 1 || static_cast<size_t>(handle) > table.slots.size()) return nullptr;
  std::shared_ptr<OpenFile> file = std::move(table.slots[static_cast<size_t>(handle) - 1]);
  table.slots[static_cast<size_t>(handle) - 1] = nullptr;
  if (file != nullptr) countHandle(-1);
  return file;
}

void failFile(OpenFile& file, const std::string& reason) {
  if (file.failed) return;
  file.failed = true;
  LossBook& book = lossBook();
  const std::lock_guard<std::mutex> guard(book.lock);
  book.records.push_back(FileLoss{file.name, reason});
}

uint8_t* bufferOf(OpenFile& file) {
  if (file.buffer == nullptr)
    file.buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(file.capacity));
  return file.buffer.get();
}

void dropBuffer(OpenFile& file) {
  file.holds = Buffered::Nothing;
  file.bufferLength = 0;
}

bool insideBuffer(const OpenFile& file, int64_t position) {
  return file.holds != Buffered::Nothing && position >= file.bufferStart &&
         position <= file.bufferStart + file.bufferLength;
}

// Stores the gathered bytes, if any; a read-ahead buffer stays. False when they
// could not all be stored: the handle has failed.
bool flushWrites(OpenFile& file) {
  if (file.holds != Buffered::WriteBehind) return true;
  const int64_t gathered = file.bufferLength;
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
      const int64_t offset = file.position - file.bufferStart;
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
    file.bufferLength = got;
    atEnd = got < file.capacity;
  }
  return static_cast<int32_t>(done);
}

int32_t writeFrom(OpenFile& file, const uint8_t* bytes, int32_t count) {
  if (file.failed || !file.writable) return 0;
  if (file.holds == Buffered::ReadAhead) dropBuffer(file);
  if (file.holds == Buffered::WriteBehind &&
      (!insideBuffer(file, file.position) || file.position - file.bufferStart + count > file.capacity) &&
      !flushWrites(file)) {
    return 0;
  }
  if (file.holds == Buffered::Nothing && count >= file.capacity) {
    std::string ignored;  // a short write straight through is reported by its count
    const int64_t put = file.storage->writeAt(file.position, bytes, count, ignored);
    if (put <= 0) return 0;
    file.position += put;
    return static_cast<int32_t>(put);
  }
  if (file.holds == Buffered::Nothing) {
    file.holds = Buffered::WriteBehind;
    file.bufferStart = file.position;
    file.bufferLength = 0;
  }
  const int64_t offset = file.position - file.bufferStart;
  std::memcpy(bufferOf(file) + offset, bytes, static_cast<size_t>(count));
  file.bufferLength = std::max(file.bufferLength, offset + count);
  file.position += count;
  return count;
}

int32_t endFileAtPosition(OpenFile& file) {
  if (file.failed || !file.writable || !flushWrites(file)) return -1;
  dropBuffer(file);  // bytes read ahead may lie past the new end
  return file.storage->truncateAt(file.position) ? 0 : -1;
}

int32_t seekIn(OpenFile& file, int32_t offset, int32_t origin) {
  if (file.failed) return -1;
  int64_t base = 0;
  if (origin == SEEK_FROM_CURRENT) base = file.position;
  if (origin == SEEK_FROM_END) {
    base = file.storage->length();
    if (base < 0) return -1;
    if (file.holds == Buffered::WriteBehind) base = std::max(base, file.bufferStart + file.bufferLength);
  }
  const int64_t target = base + offset;
  // A position before the start or past what the result can tell is refused, and the file stays where it was.
  if (target < 0 || target > LARGEST_POSITION) return -1;
  if (!insideBuffer(file, target)) {
    if (!flushWrites(file)) return -1;
    dropBuffer(file);
  }
  file.position = target;
  return static_cast<int32_t>(target);
}

}  // namespace

int32_t openFile(const char* name, int32_t flags, int32_t permission) {
  if (name == nullptr || (flags & ~KNOWN_OPEN_FLAGS) != 0 || (flags & FILE_ACCESS_MASK) == FILE_ACCESS_MASK) {
    return FILE_INVALID_HANDLE;
  }
  std::unique_ptr<FileStorage> storage = openMemoryFile(name);
  if (storage == nullptr) storage = openSystemFile(name, flags, permission);
  if (storage == nullptr) return FILE_INVALID_HANDLE;
  auto file = std::make_shared<OpenFile>();
  file->name = name;
  file->storage = std::move(storage);
  const int32_t access = flags & FILE_ACCESS_MASK;
  file->readable = access != FILE_ACCESS_WRITE_ONLY;
  file->writable = access != FILE_OPEN_READ_ONLY;
  const int32_t size = fileBufferSize();
  file->capacity = size > 0 ? size : DEFAULT_BUFFER_SIZE;
  return addHandle(std::move(file));
}

bool closeFile(int32_t handle) {
  const std::shared_ptr<OpenFile> file = removeHandle(handle);
  if (file == nullptr) return false;
  const std::lock_guard<std::mutex> guard(file->lock);
  const bool stored = !file->failed && flushWrites(*file);
  file->storage.reset();
  return stored;
}

int32_t readFile(int32_t handle, void* buffer, int32_t count) {
  const std::shared_ptr<OpenFile> file = fileOf(handle);
  if (file == nullptr || buffer == nullptr || count <= 0) return 0;
  const std::lock_guard<std::mutex> guard(file->lock);
  return readInto(*file, static_cast<uint8_t*>(buffer), count);
}

int32_t writeFile(int32_t handle, const void* buffer, int32_t count) {
  const std::shared_ptr<OpenFile> file = fileOf(handle);
  if (file == nullptr || count < 0) return -1;
  const std::lock_guard<std::mutex> guard(file->lock);
  if (count == 0) return endFileAtPosition(*file);
  if (buffer == nullptr) return -1;
  return writeFrom(*file, static_cast<const uint8_t*>(buffer), count);
}

int32_t seekFile(int32_t handle, int32_t offset, int32_t origin) {
  const std::shared_ptr<OpenFile> file = fileOf(handle);
  if (file == nullptr || origin < SEEK_FROM_START || origin > SEEK_FROM_END) return -1;
  const std::lock_guard<std::mutex> guard(file->lock);
  return seekIn(*file, offset, origin);
}

}  // namespace standin::detail

namespace standin {

bool takeFileLoss(const std::string& name, std::string* reason) {
  detail::LossBook& book = detail::lossBook();
  const std::lock_guard<std::mutex> guard(book.lock);
  bool found = false;
  for (auto record = book.records.begin(); record != book.records.end();) {
    if (record->name != name) {
      ++record;
      continue;
    }
    if (!found && reason != nullptr) *reason = record->reason;
    found = true;
    record = book.records.erase(record);
  }
  return found;
}

std::vector<FileLoss> fileLosses() {
  detail::LossBook& book = detail::lossBook();
  const std::lock_guard<std::mutex> guard(book.lock);
  return book.records;
}

}  // namespace standin

using namespace standin;
using namespace standin::detail;

extern "C" {

DIBKRN_API int32_t DIB_CALL krnFileOpen(const char* name, int32_t flags, int32_t permission) {
  const CallDecision decision = beginCall(Service::FileOpen, {word(name), word(flags), word(permission)});
  if (decision.fault) {
    return endCall(decision, decision.value != 0 ? decision.value : FILE_INVALID_HANDLE);
  }
  return endCall(decision, openFile(name, flags, permission));
}

// A release always releases; a fault only changes the result.
DIBKRN_API int32_t DIB_CALL krnFileClose(int32_t handle) {
  const CallDecision decision = beginCall(Service::FileClose, {word(handle)});
  const bool closed = closeFile(handle);
  if (decision.fault) return endCall(decision, decision.value != 0 ? decision.value : -1);
  return endCall(decision, closed ? 1 : -1);
}

DIBKRN_API int32_t DIB_CALL krnFileRead(int32_t handle, void* buffer, int32_t count) {
  const CallDecision decision = beginCall(Service::FileRead, {word(handle), word(buffer), word(count)});
  if (decision.fault && decision.kind == FaultKind::Short) {
    return endCall(decision, readFile(handle, buffer, shortenedCount(decision, count)));
  }
  if (decision.fault) return endCall(decision, decision.value);
  return endCall(decision, readFile(handle, buffer, count));
}

DIBKRN_API int32_t DIB_CALL krnFileSeek(int32_t handle, int32_t offset, int32_t origin) {
  const CallDecision decision = beginCall(Service::FileSeek, {word(handle), word(offset), word(origin)});
  if (decision.fault) return endCall(decision, decision.value != 0 ? decision.value : -1);
  return endCall(decision, seekFile(handle, offset, origin));
}

DIBKRN_API int32_t DIB_CALL krnFileWrite(int32_t handle, const void* buffer, int32_t count) {
  const CallDecision decision = beginCall(Service::FileWrite, {word(handle), word(buffer), word(count)});
  if (decision.fault && decision.kind == FaultKind::Short && count > 0) {
    const int32_t allowed = shortenedCount(decision, count);
    return endCall(decision, allowed == 0 ? 0 : writeFile(handle, buffer, allowed));
  }
  if (decision.fault) {
    // A failed end-of-file write must not look like the 0 of success.
    const int32_t natural = count == 0 ? -1 : 0;
    return endCall(decision, decision.value != 0 ? decision.value : natural);
  }
  return endCall(decision, writeFile(handle, buffer, count));
}

}  // extern "C"
