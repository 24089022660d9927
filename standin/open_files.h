// Internal to the stand-in kernel: the open files behind the handles the
// filter is given, and the table those handles index. The buffered reads,
// writes and seeks over them are in files.cpp; the exported services in
// file_services.cpp.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "file_storage.h"

namespace standin::detail {

inline constexpr size_t MAX_OPEN_FILES = 4096;
inline constexpr uint32_t DEFAULT_BUFFER_SIZE = 64 * 1024;

enum class Buffered { Nothing, ReadAhead, WriteBehind };

// An open file belongs to one thread at a time; different threads use different handles.
// While it gathers writes, its position is bufferStart + cursor and never leaves
// the gathered bytes (a seek outside them flushes first); otherwise it is `position`.
// A gathered write past bufferLength moves only the cursor: gatheredLength settles it.
// The buffer's own offsets are 32-bit, which keeps the small writes cheap on i386.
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
  // Writes gathered while no call is observed (call_hooks.h), counted here and
  // not in the shared counters: only the thread using the file changes it (a
  // plain load and store, no locked instruction); others read it.
  std::atomic<int32_t> unobservedWrites{0};
  uint32_t capacity = DEFAULT_BUFFER_SIZE;
  std::unique_ptr<uint8_t[]> buffer;  // made at first use
};

// Slots are taken and given back by atomic exchanges, and a slot has one owner
// at a time. The lock only keeps a closing file alive while the counts of
// unobserved writes are read: the close and those readers take it, nothing else.
struct HandleTable {
  std::array<std::atomic<OpenFile*>, MAX_OPEN_FILES> slots{};
  std::mutex lock;
};

// Constant-initialised, so that a lookup needs no check of a function's static.
extern HandleTable handleTable;

// The open file behind a handle, or null.
inline OpenFile* fileOf(int32_t handle) {
  if (handle < 1 || static_cast<size_t>(handle) > MAX_OPEN_FILES) return nullptr;
  return handleTable.slots[static_cast<size_t>(handle) - 1].load(std::memory_order_acquire);
}

// A free handle for `file`, or FILE_INVALID_HANDLE when every one is taken.
int32_t addHandle(std::unique_ptr<OpenFile> file);
// Takes the file out of the table (its unobserved writes join the counters), or null.
std::unique_ptr<OpenFile> removeHandle(int32_t handle);

// Gathers a write that fits behind the cursor: the common case, kept short and
// inline, since a run-length save writes its two-byte codes one by one.
inline bool gather(OpenFile& file, const uint8_t* bytes, uint32_t count) {
  constexpr uint32_t SMALL_COPY = 8;  // cheaper copied by hand than through memcpy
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

// Records, for the host, that the bytes gathered for `file` could not be stored (failed_writes.h).
void recordFailedWrite(const std::string& name, const std::string& reason);

}  // namespace standin::detail
