// Files served from memory: a host registers bytes under a name, and
// krnFileOpen of that name opens them instead of the file system. Behind the
// same buffered layer as every other file, they answer with the same calls,
// results and injected faults; a capacity makes one behave as a full disk.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "file_storage.h"
#include "test_controls.h"

namespace standin {
namespace {

struct MemoryFile {
  std::mutex lock;
  std::vector<uint8_t> bytes;
  int64_t capacity = 0;
};

struct Registry {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<MemoryFile>, std::less<>> files;
  // files.size(), changed under the lock: an open while none is registered (a batch) takes no lock.
  std::atomic<size_t> count{0};
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::shared_ptr<MemoryFile> find(std::string_view name) {
  Registry& r = registry();
  if (r.count == 0) return nullptr;
  const std::lock_guard<std::mutex> guard(r.lock);
  const auto found = r.files.find(name);
  return found == r.files.end() ? nullptr : found->second;
}

// The kernel's positions are 32-bit: no file grows past what they reach.
constexpr int64_t LARGEST_MEMORY_FILE = std::numeric_limits<int32_t>::max();

class MemoryStorage final : public detail::FileStorage {
 public:
  explicit MemoryStorage(std::shared_ptr<MemoryFile> file) : file_(std::move(file)) {}

  int64_t readAt(int64_t position, void* buffer, int64_t count) override {
    const std::lock_guard<std::mutex> guard(file_->lock);
    const auto size = static_cast<int64_t>(file_->bytes.size());
    if (position >= size || count <= 0) return 0;
    const int64_t got = std::min(count, size - position);
    std::memcpy(buffer, file_->bytes.data() + position, static_cast<size_t>(got));
    return got;
  }

  int64_t writeAt(int64_t position, const void* buffer, int64_t count, std::string& error) override {
    const std::lock_guard<std::mutex> guard(file_->lock);
    const int64_t room = std::max<int64_t>(0, file_->capacity - position);
    const int64_t put = std::min(count, room);
    if (put < count) error = "no space left in the memory file";
    if (put <= 0) return 0;
    const auto end = static_cast<size_t>(position + put);
    if (file_->bytes.size() < end) file_->bytes.resize(end);
    std::memcpy(file_->bytes.data() + position, buffer, static_cast<size_t>(put));
    return put;
  }

  int64_t length() override {
    const std::lock_guard<std::mutex> guard(file_->lock);
    return static_cast<int64_t>(file_->bytes.size());
  }

  bool truncateAt(int64_t position) override {
    const std::lock_guard<std::mutex> guard(file_->lock);
    if (position > file_->capacity) return false;
    file_->bytes.resize(static_cast<size_t>(position));
    return true;
  }

 private:
  std::shared_ptr<MemoryFile> file_;
};

}  // namespace

void addMemoryFile(const std::string& name, const uint8_t* bytes, size_t size, int64_t capacity) {
  auto file = std::make_shared<MemoryFile>();
  file->capacity = capacity < 0 ? LARGEST_MEMORY_FILE : std::min(capacity, LARGEST_MEMORY_FILE);
  if (size > 0) file->bytes.assign(bytes, bytes + size);
  Registry& r = registry();
  const std::lock_guard<std::mutex> guard(r.lock);
  r.files[name] = std::move(file);
  r.count = r.files.size();
}

void addMemoryFile(const std::string& name, const std::vector<uint8_t>& bytes, int64_t capacity) {
  addMemoryFile(name, bytes.data(), bytes.size(), capacity);
}

bool memoryFileBytes(const std::string& name, std::vector<uint8_t>& bytes) {
  const std::shared_ptr<MemoryFile> file = find(name);
  if (file == nullptr) return false;
  const std::lock_guard<std::mutex> guard(file->lock);
  bytes = file->bytes;
  return true;
}

bool removeMemoryFile(const std::string& name) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> guard(r.lock);
  const bool removed = r.files.erase(name) > 0;
  r.count = r.files.size();
  return removed;
}

void removeMemoryFiles() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> guard(r.lock);
  r.files.clear();
  r.count = 0;
}

namespace detail {

std::unique_ptr<FileStorage> openMemoryFile(const char* name) {
  std::shared_ptr<MemoryFile> file = find(name);
  if (file == nullptr) return nullptr;
  return std::make_unique<MemoryStorage>(std::move(file));
}

}  // namespace detail
}  // namespace standin
