// Heap blocks for the filter, the workers behind the exported memory services
// (memory_services.cpp): every block is known, so a free of a foreign or
// already-freed pointer is refused instead of corrupting the heap. The table
// of blocks is shared by every thread and split by address into shards of
// their own lock, so that threads allocating at once seldom wait for each other;
// the byte counts are atomic.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "call_hooks.h"
#include "kernel_internal.h"

namespace standin::detail {
namespace {

constexpr uint32_t BLOCK_SHARD_BITS = 5;
constexpr size_t BLOCK_SHARDS = size_t{1} << BLOCK_SHARD_BITS;

// Each live block of a shard with its size in bytes.
struct alignas(64) BlockShard {
  std::mutex lock;
  std::unordered_map<void*, uint32_t> liveBlocks;
};
BlockShard g_blockShards[BLOCK_SHARDS];
std::atomic<int64_t> g_liveBlockBytes{0};
std::atomic<int64_t> g_peakBlockBytes{0};

// New blocks hold a pattern, not zeros, so code that reads memory it never wrote shows up.
constexpr int FRESH_BLOCK_PATTERN = 0xA5;

BlockShard& shardOf(const void* block) { return g_blockShards[addressShard(block, BLOCK_SHARD_BITS)]; }

void raisePeak(int64_t live) {
  int64_t peak = g_peakBlockBytes.load();
  while (live > peak && !g_peakBlockBytes.compare_exchange_weak(peak, live)) {
  }
}

}  // namespace

void* allocateBlock(uint32_t bytes) {
  bool fresh = false;
  void* block = bytes >= LARGE_BLOCK_BYTES ? mapLargeBlock(bytes, fresh) : nullptr;
  if (block == nullptr) block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  std::memset(block, FRESH_BLOCK_PATTERN, bytes);
  {
    BlockShard& shard = shardOf(block);
    const std::lock_guard<std::mutex> hold(shard.lock);
    shard.liveBlocks.emplace(block, bytes);
  }
  raisePeak(g_liveBlockBytes += bytes);
  countBlock(1);
  return block;
}

bool freeBlock(void* block) {
  if (block == nullptr) return true;
  uint32_t bytes = 0;
  {
    BlockShard& shard = shardOf(block);
    const std::lock_guard<std::mutex> hold(shard.lock);
    auto found = shard.liveBlocks.find(block);
    if (found == shard.liveBlocks.end()) return false;
    bytes = found->second;
    shard.liveBlocks.erase(found);
  }
  g_liveBlockBytes -= bytes;
  if (bytes < LARGE_BLOCK_BYTES || !unmapLargeBlock(block)) std::free(block);
  countBlock(-1);
  return true;
}

}  // namespace standin::detail

namespace standin {

int64_t peakBlockBytes() { return detail::g_peakBlockBytes; }
void resetPeakBlockBytes() { detail::g_peakBlockBytes = detail::g_liveBlockBytes.load(); }

}  // namespace standin
