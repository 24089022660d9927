// The table of open files behind the handles, and the writes the open files
// counted while no call was observed.
#include "call_hooks.h"
#include "open_files.h"

namespace standin::detail {

HandleTable handleTable;

namespace {

// Moves a file's unobserved writes into the shared counters; with the table's lock held.
void moveUnobservedWritesToCountersOf(OpenFile& file) {
  const int32_t writes = file.unobservedWrites.exchange(0, std::memory_order_relaxed);
  if (writes == 0) return;
  callCounters.perService[static_cast<size_t>(Service::FileWrite)] += writes;
  callCounters.total += writes;
}

// Calls `visit` for each open file, with the table's lock held.
template <typename Visit>
void forEachOpenFile(Visit visit) {
  const std::lock_guard<std::mutex> guard(handleTable.lock);
  for (std::atomic<OpenFile*>& slot : handleTable.slots) {
    OpenFile* const file = slot.load(std::memory_order_acquire);
    if (file != nullptr) visit(*file);
  }
}

}  // namespace

int32_t addHandle(std::unique_ptr<OpenFile> file) {
  for (size_t slot = 0; slot < MAX_OPEN_FILES; ++slot) {
    OpenFile* empty = nullptr;
    if (handleTable.slots[slot].load(std::memory_order_relaxed) != nullptr ||
        !handleTable.slots[slot].compare_exchange_strong(empty, file.get(), std::memory_order_acq_rel)) {
      continue;
    }
    static_cast<void>(file.release());
    countHandle(1);
    return static_cast<int32_t>(slot + 1);
  }
  return FILE_INVALID_HANDLE;
}

std::unique_ptr<OpenFile> removeHandle(int32_t handle) {
  if (handle < 1 || static_cast<size_t>(handle) > MAX_OPEN_FILES) return nullptr;
  std::unique_ptr<OpenFile> file;
  {
    const std::lock_guard<std::mutex> guard(handleTable.lock);
    file.reset(
        handleTable.slots[static_cast<size_t>(handle) - 1].exchange(nullptr, std::memory_order_acq_rel));
    if (file != nullptr) moveUnobservedWritesToCountersOf(*file);
  }
  if (file != nullptr) countHandle(-1);
  return file;
}

int32_t pendingUnobservedWrites() {
  int32_t writes = 0;
  forEachOpenFile(
      [&](const OpenFile& file) { writes += file.unobservedWrites.load(std::memory_order_relaxed); });
  return writes;
}

void moveUnobservedWritesToCounters() {
  forEachOpenFile([](OpenFile& file) { moveUnobservedWritesToCountersOf(file); });
}

void dropUnobservedWrites() {
  forEachOpenFile([](OpenFile& file) { file.unobservedWrites.store(0, std::memory_order_relaxed); });
}

}  // namespace standin::detail
