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
// Several threads may use different handles at once: the handle table is read
// and changed without a lock, by atomic exchanges, and each handle has its own buffer.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "call_hooks.h"
#include "file_losses.h"
#include "file_storage.h"
#include "kernel_internal.h"

namespace standin::detail {
namespace {

constexpr size_t MAX_OPEN_FILES = 4096;
constexpr size_t MAX_LOSS_RECORDS = 4096;  // the oldest go first
constexpr int32_t KNOWN_OPEN_FLAGS = FILE_ACCESS_MASK | FILE_OPEN_CREATE;
constexpr uint32_t DEFAULT_BUFFER_SIZE = 64 * 1024;
constexpr int64_t LARGEST_POSITION = std::numeric_limits<int32_t>::max();
constexpr uint32_t SMALL_COPY = 8;  // the codes of a run-length save: cheaper copied by hand

enum class Buffered { Nothing, ReadAhead, WriteBehind };

// An open file belongs to one thread at a time; different threads use different handles.
// While it gathers writes, its position is bufferStart + cursor and never leaves
// the gathered bytes (a seek outside them flushes first); otherwise it is `position`.
// A gathered write past bufferLength moves only the cursor: gatheredLength settles it.
// The buffer's own bookkeeping is 32-bit, which keeps the small writes cheap on i386.
struct OpenFile {
  std::string name;
  std::unique_ptr<FileStorage> storage;
  bool readable = false;
  bool writable = false;
  bool failed = false;  // a flush failed: every later call fails
  Buffered holds = Buffered::Nothing;
  int64_t position = 0;
  int64_t bufferStart = 0;    // the file position of buffer[0]
  uint32_t bufferLength = 0;  // bytes read ahead, or gathered for writing
  uint32_t cursor = 0;        // while gathering: the position in the buffer
  uint32_t room = 0;          // while gathering: bytes that fit after the cursor; otherwise 0
  // Quiet writes counted here, not in the shared counters: only the thread using the
  // file changes it (a plain load and store, no locked instruction); others read it.
  std::atomic<int32_t> quietWrites{0};
  uint32_t capacity = DEFAULT_BUFFER_SIZE;
  std::unique_ptr<uint8_t[]> buffer;  // made at first use
};

// Bytes gathered so far; while gathering, bufferLength may lag behind the cursor.
uint32_t gatheredLength(OpenFile& file) {
  if (file.holds == Buffered::WriteBehind && file.cursor > file.bufferLength) file.bufferLength = file.cursor;
  return file.bufferLength;
}

int64_t positionOf(const OpenFile& file) {
  return file.holds == Buffered::WriteBehind ? file.bufferStart + file.cursor : file.position;
}

// Slots are taken and given back by atomic exchanges, and a slot has one owner
// at a time. The lock only keeps a closing file alive while the counts of
// quiet writes are read: the close and those readers take it, nothing else.
struct HandleTable {
  std::array<std::atomic<OpenFile*>, MAX_OPEN_FILES> slots{};
  std::mutex lock;
};

// Constant-initialised, so that a lookup needs no check of a function's static.
HandleTable handleTableInstance;

HandleTable& handleTable() { return handleTableInstance; }

struct LossBook {
  std::mutex lock;
  std::vector<FileLoss> records;
  // records.size(), changed under the lock: a save that lost nothing is checked without the lock.
  std::atomic<size_t> count{0};
};

LossBook& lossBook() {
  static LossBook book;
  return book;
}

OpenFile* fileOf(int32_t handle) {
  if (handle < 1 || static_cast<size_t>(handle) > MAX_OPEN_FILES) return nullptr;
  return handleTable().slots[static_cast<size_t>(handle) - 1].load(std::memory_order_acquire);
}

int32_t addHandle(std::unique_ptr<OpenFile> file) {
  HandleTable& table = handleTable();
  for (size_t slot = 0; slot < MAX_OPEN_FILES; ++slot) {
    OpenFile* empty = nullptr;
    if (table.slots[slot].load(std::memory_order_relaxed) != nullptr ||
        !table.slots[slot].compare_exchange_strong(empty, file.get(), std::memory_order_acq_rel)) {
      continue;
    }
    static_cast<void>(file.release());
    countHandle(1);
    return static_cast<int32_t>(slot + 1);
  }
  return FILE_INVALID_HANDLE;
}

// Moves a file's quiet writes into the shared counters; with the table's lock held.
void foldQuietWritesOf(OpenFile& file) {
  const int32_t writes = file.quietWrites.exchange(0, std::memory_order_relaxed);
  if (writes == 0) return;
  callCounters.perService[static_cast<size_t>(Service::FileWrite)] += writes;
  callCounters.total += writes;
}

std::unique_ptr<OpenFile> removeHandle(int32_t handle) {
  if (handle < 1 || static_cast<size_t>(handle) > MAX_OPEN_FILES) return nullptr;
  HandleTable& table = handleTable();
  std::unique_ptr<OpenFile> file;
  {
    const std::lock_guard<std::mutex> guard(table.lock);
    file.reset(table.slots[static_cast<size_t>(handle) - 1].exchange(nullptr, std::memory_order_acq_rel));
    if (file != nullptr) foldQuietWritesOf(*file);
  }
  if (file != nullptr) countHandle(-1);
  return file;
}

// Calls `visit` for each open file, with the table's lock held.
template <typename Visit>
void forEachOpenFile(Visit visit) {
  HandleTable& table = handleTable();
  const std::lock_guard<std::mutex> guard(table.lock);
  for (std::atomic<OpenFile*>& slot : table.slots) {
    OpenFile* const file = slot.load(std::memory_order_acquire);
    if (file != nullptr) visit(*file);
  }
}

void failFile(OpenFile& file, const std::string& reason) {
  if (file.failed) return;
  file.failed = true;
  LossBook& book = lossBook();
  const std::lock_guard<std::mutex> guard(book.lock);
  // A host that never takes its records (a fuzzer) must not make the book grow without end.
  if (book.records.size() >= MAX_LOSS_RECORDS) book.records.erase(book.records.begin());
  book.records.push_back(FileLoss{file.name, reason});
  book.count = book.records.size();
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

// Gathers a write that fits behind the cursor: the common case, kept short.
bool gather(OpenFile& file, const uint8_t* bytes, uint32_t count) {
  if (count > file.room) return false;
  uint8_t* const into = file.buffer.get() + file.cursor;
  if (count == 2) {  // a run-length code
    into[0] = bytes[0];
    into[1] = bytes[1];
  } else if (count <= SMALL_COPY) {
    for (uint32_t i = 0; i < count; ++i) into[i] = bytes[i];
  } else {
    std::memcpy(into, bytes, count);
  }
  file.cursor += count;
  file.room -= count;
  return true;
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
  if (file.failed || !file.writable || !flushWrites(file)) return -1;
  dropBuffer(file);  // bytes read ahead may lie past the new end
  return file.storage->truncateAt(file.position) ? 0 : -1;
}

int32_t seekIn(OpenFile& file, int32_t offset, int32_t origin) {
  if (file.failed) return -1;
  int64_t base = 0;
  if (origin == SEEK_FROM_CURRENT) base = positionOf(file);
  if (origin == SEEK_FROM_END) {
    base = file.storage->length();
    if (base < 0) return -1;
    if (file.holds == Buffered::WriteBehind) base = std::max(base, file.bufferStart + gatheredLength(file));
  }
  const int64_t target = base + offset;
  // A position before the start or past what the result can tell is refused, and the file stays where it was.
  if (target < 0 || target > LARGEST_POSITION) return -1;
  if (insideBuffer(file, target) && file.holds == Buffered::WriteBehind) {
    file.cursor = static_cast<uint32_t>(target - file.bufferStart);
    file.room = file.capacity - file.cursor;
  } else if (insideBuffer(file, target)) {
    file.position = target;
  } else {
    if (!flushWrites(file)) return -1;
    dropBuffer(file);
    file.position = target;
  }
  return static_cast<int32_t>(target);
}

}  // namespace

int32_t pendingQuietWrites() {
  int32_t writes = 0;
  forEachOpenFile([&](const OpenFile& file) { writes += file.quietWrites.load(std::memory_order_relaxed); });
  return writes;
}

void foldQuietWrites() {
  forEachOpenFile([](OpenFile& file) { foldQuietWritesOf(file); });
}

void dropQuietWrites() {
  forEachOpenFile([](OpenFile& file) { file.quietWrites.store(0, std::memory_order_relaxed); });
}

int32_t openFile(const char* name, int32_t flags, int32_t permission) {
  if (name == nullptr || (flags & ~KNOWN_OPEN_FLAGS) != 0 || (flags & FILE_ACCESS_MASK) == FILE_ACCESS_MASK) {
    return FILE_INVALID_HANDLE;
  }
  std::unique_ptr<FileStorage> storage = openLentFile(name, flags);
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
  if (file == nullptr || count < 0) return -1;
  if (count == 0) return endFileAtPosition(*file);
  if (buffer == nullptr) return -1;
  return writeFrom(*file, static_cast<const uint8_t*>(buffer), count);
}

int32_t seekFile(int32_t handle, int32_t offset, int32_t origin) {
  OpenFile* const file = fileOf(handle);
  if (file == nullptr || origin < SEEK_FROM_START || origin > SEEK_FROM_END) return -1;
  return seekIn(*file, offset, origin);
}

}  // namespace standin::detail

namespace standin {

bool takeFileLoss(const std::string& name, std::string* reason) {
  detail::LossBook& book = detail::lossBook();
  if (book.count == 0) return false;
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
  book.count = book.records.size();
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
  // No fault and no log to keep: a small write that fits the buffer needs no more than this.
  if (quietCalls()) {
    OpenFile* const file = fileOf(handle);
    if (file != nullptr && buffer != nullptr && count > 0 &&
        gather(*file, static_cast<const uint8_t*>(buffer), static_cast<uint32_t>(count))) {
      file->quietWrites.store(file->quietWrites.load(std::memory_order_relaxed) + 1,
                              std::memory_order_relaxed);
      return count;
    }
    countQuietCall(Service::FileWrite);
    return writeFile(handle, buffer, count);
  }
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
