// Heap blocks for the filter: every block is known, so a free of a foreign or
// already-freed pointer is refused instead of corrupting the heap. The table
// of blocks is shared by every thread and locked around each change.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "call_hooks.h"
#include "kernel_internal.h"

namespace standin::detail {
namespace {

// Each live block with its size in bytes, and the byte counts, behind g_blocksLock.
std::mutex g_blocksLock;
std::unordered_map<void*, uint32_t> g_liveBlocks;
int64_t g_liveBlockBytes = 0;
int64_t g_peakBlockBytes = 0;

// New blocks hold a pattern, not zeros, so code that reads memory it never wrote shows up.
constexpr int FRESH_BLOCK_PATTERN = 0xA5;

}  // namespace

void* allocateBlock(uint32_t bytes) {
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  std::memset(block, FRESH_BLOCK_PATTERN, bytes);
  {
    const std::lock_guard<std::mutex> hold(g_blocksLock);
    g_liveBlocks.emplace(block, bytes);
    g_liveBlockBytes += bytes;
    if (g_liveBlockBytes > g_peakBlockBytes) g_peakBlockBytes = g_liveBlockBytes;
  }
  countBlock(1);
  return block;
}

bool freeBlock(void* block) {
  if (block == nullptr) return true;
  {
    const std::lock_guard<std::mutex> hold(g_blocksLock);
    auto found = g_liveBlocks.find(block);
    if (found == g_liveBlocks.end()) return false;
    g_liveBlockBytes -= found->second;
    g_liveBlocks.erase(found);
  }
  std::free(block);
  countBlock(-1);
  return true;
}

}  // namespace standin::detail

namespace standin {

int64_t peakBlockBytes() {
  const std::lock_guard<std::mutex> hold(detail::g_blocksLock);
  return detail::g_peakBlockBytes;
}
void resetPeakBlockBytes() {
  const std::lock_guard<std::mutex> hold(detail::g_blocksLock);
  detail::g_peakBlockBytes = detail::g_liveBlockBytes;
}

}  // namespace standin

using namespace standin;
using namespace standin::detail;

extern "C" {

DIBKRN_API void* DIB_CALL krnMemAlloc(uint32_t bytes) {
  const CallDecision decision = beginCall(Service::MemAlloc, {bytes});
  void* block = decision.fault ? nullptr : allocateBlock(bytes);
  endCall(decision, static_cast<int32_t>(word(block)));
  return block;
}

// A release always releases; a fault only marks the log record.
DIBKRN_API void DIB_CALL krnMemFree(void* block) {
  const CallDecision decision = beginCall(Service::MemFree, {word(block)});
  const bool known = freeBlock(block);
  if (known) forgetDescriptorsIn(block);
  endCall(decision, known ? 1 : 0);
}

}  // extern "C"
