// Large blocks (pixel storage, the filter's read buffers) in mappings of their
// own, on Linux: the heap then holds only small blocks, which each thread may
// take from an arena of its own (a 32-bit thread's arena maps every block of a
// megabyte or more for itself and unmaps it when freed, whatever the heap's
// settings), and a large picture's pages do not wait for the heap's growth.
// Blocks given back are kept for the next ones of about their size, so that a
// host converting one large picture after another, on several threads at
// once, writes into warm memory instead of faulting in fresh pages each time.
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel_internal.h"
#include "test_controls.h"

// Not under AddressSanitizer, whose allocator checks the bounds of every block
// and refuses absurd sizes as a kernel would.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DIBKRN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(DIBKRN_ADDRESS_SANITIZER)
#define DIBKRN_LARGE_BLOCKS 1
#include <sys/mman.h>
#endif

namespace standin::detail {

#if defined(DIBKRN_LARGE_BLOCKS)
namespace {

// Spare mappings kept, and the bytes they may hold together: enough for a few blocks of each of many threads.
constexpr size_t MAX_SPARES = 64;
constexpr size_t MAX_SPARE_BYTES = size_t{256} << 20;
constexpr size_t PAGE_BYTES = 4096;

struct Mapping {
  void* start = nullptr;
  size_t length = 0;
};

// The live mappings with their lengths, and the spare ones, oldest first; only with g_lock held.
std::mutex g_lock;
std::unordered_map<void*, size_t> g_live;
std::vector<Mapping> g_spares;
size_t g_spareBytes = 0;

// The spare that fits `bytes` best, neither smaller nor more than twice as large; taken from the spares.
Mapping takeSpare(size_t bytes) {
  const auto fits = [bytes](const Mapping& m) { return m.length >= bytes && m.length / 2 <= bytes; };
  auto best = g_spares.end();
  for (auto it = g_spares.begin(); it != g_spares.end(); ++it) {
    if (fits(*it) && (best == g_spares.end() || it->length < best->length)) best = it;
  }
  if (best == g_spares.end()) return {};
  const Mapping taken = *best;
  g_spares.erase(best);
  g_spareBytes -= taken.length;
  return taken;
}

// Populating a mapping holds the process's mapping lock for reading, and
// another thread's mapping change waits for it with every page fault of the
// process queued behind that change (faults inside system calls, such as a
// read into a fresh buffer, take the same lock): a batch whose workers start
// on large pictures at once spent more time queued there than converting.
// Pages faulted in by their first writes take no process-wide lock. So only
// a block of a whole large picture, where populating saves tens of
// milliseconds, is populated, in pieces, so that a waiting change gets in
// between two; the few megabytes of a small one fault in by their first writes.
constexpr size_t POPULATED_FROM_BYTES = size_t{16} << 20;
constexpr size_t POPULATED_PIECE_BYTES = size_t{256} << 10;

// The mapping's pages made present before they are written, where the system can (Linux 5.14 on).
void populate(void* mapped, size_t length) {
#if defined(MADV_POPULATE_WRITE)
  if (length < POPULATED_FROM_BYTES) return;
  auto* const start = static_cast<char*>(mapped);
  for (size_t done = 0; done < length; done += POPULATED_PIECE_BYTES) {
    const size_t piece = std::min(POPULATED_PIECE_BYTES, length - done);
    if (::madvise(start + done, piece, MADV_POPULATE_WRITE) != 0) return;
  }
#else
  (void)mapped;
  (void)length;
#endif
}

}  // namespace

void* mapLargeBlock(size_t bytes, bool& fresh) {
  {
    const std::lock_guard<std::mutex> hold(g_lock);
    const Mapping spare = takeSpare(bytes);
    if (spare.start != nullptr) {
      g_live.emplace(spare.start, spare.length);
      fresh = false;
      return spare.start;
    }
  }
  const size_t length = (bytes + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
  void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  populate(mapped, length);
  // Not asked for in huge pages: on virtual machines that hand freed memory back to
  // their host, a huge page's first write costs several times its 512 small pages' faults.
  const std::lock_guard<std::mutex> hold(g_lock);
  g_live.emplace(mapped, length);
  fresh = true;
  return mapped;
}

bool unmapLargeBlock(void* block) {
  std::vector<Mapping> released;
  {
    const std::lock_guard<std::mutex> hold(g_lock);
    const auto live = g_live.find(block);
    if (live == g_live.end()) return false;
    g_spares.push_back({live->first, live->second});
    g_spareBytes += live->second;
    g_live.erase(live);
    while (g_spares.size() > MAX_SPARES || g_spareBytes > MAX_SPARE_BYTES) {
      released.push_back(g_spares.front());
      g_spareBytes -= g_spares.front().length;
      g_spares.erase(g_spares.begin());
    }
  }
  for (const Mapping& m : released) ::munmap(m.start, m.length);
  return true;
}

void releaseAllSpares() {
  std::vector<Mapping> released;
  {
    const std::lock_guard<std::mutex> hold(g_lock);
    released.swap(g_spares);
    g_spareBytes = 0;
  }
  for (const Mapping& m : released) ::munmap(m.start, m.length);
}

#else

void releaseAllSpares() {}

void* mapLargeBlock(size_t /*bytes*/, bool& fresh) {
  fresh = false;
  return nullptr;
}

bool unmapLargeBlock(void* /*block*/) { return false; }

#endif

}  // namespace standin::detail

namespace standin {

void releaseSpareBlocks() { detail::releaseAllSpares(); }

}  // namespace standin
