// The kernel's registries of the storage it owns (pixels, palettes, masks) and
// of the descriptors it has set up, and the record each descriptor carries in
// its last kernel area. Every bitmap service checks its bitmap here first.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "kernel_internal.h"

namespace standin::detail {
namespace {

constexpr uint32_t STATE_MAGIC = 0x4E524B44;  // "DKRN"

// The registries of storage blocks and descriptors, shared by every thread and
// split by address into shards of their own lock: a row placed or read (each
// checks its bitmap) waits only for the rare thread whose bitmap shares its
// shard, not for every other one. A bitmap's own bytes belong to its caller.
constexpr uint32_t REGISTRY_SHARD_BITS = 6;
constexpr size_t REGISTRY_SHARDS = size_t{1} << REGISTRY_SHARD_BITS;

struct alignas(64) RegistryShard {
  std::mutex lock;
  std::unordered_map<const void*, uint64_t> liveStorage;  // live kernel-owned storage, with sizes
  std::unordered_set<const void*> knownDescriptors;       // descriptors this kernel has set up
  std::unordered_set<const void*> freedDescriptors;       // freed since set-up: freeing again is harmless
};

RegistryShard g_registry[REGISTRY_SHARDS];

// The changes of each shard's sets, counted under its lock and kept apart
// from it (a lock taken is a write to its line): a thread that found a bitmap
// and its storage known sees from these counts alone that nothing of their
// shards changed since, and takes no lock for the bitmap's next rows.
struct alignas(64) ShardChanges {
  std::atomic<uint32_t> count{0};
};
ShardChanges g_changes[REGISTRY_SHARDS];

size_t shardIndex(const void* address) { return addressShard(address, REGISTRY_SHARD_BITS); }
RegistryShard& shardOf(const void* address) { return g_registry[shardIndex(address)]; }

// Counts a change of the shard of `address`; with its lock held.
void countChange(const void* address) {
  std::atomic<uint32_t>& changes = g_changes[shardIndex(address)].count;
  changes.store(changes.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

uint32_t changesOf(const void* address) {
  return g_changes[shardIndex(address)].count.load(std::memory_order_acquire);
}

// The bitmap this thread last found known, with the addresses it was checked for
// and the change counts of their shards then (null addresses need no check).
struct CheckedBitmap {
  static constexpr size_t ADDRESSES = 4;  // the descriptor, its pixels, palette and mask
  const void* address[ADDRESSES] = {};
  uint32_t changes[ADDRESSES] = {};
};
thread_local CheckedBitmap t_checked;

// A descriptor's own bytes are only read once it is known, so a fresh, uncleared block is never inspected.
bool knownDescriptor(const BitmapDescriptor* bitmap, uint32_t& changes) {
  RegistryShard& shard = shardOf(bitmap);
  const std::lock_guard<std::mutex> hold(shard.lock);
  changes = changesOf(bitmap);
  return shard.knownDescriptors.count(bitmap) != 0;
}

bool knownStorage(const void* storage, uint32_t& changes) {
  if (storage == nullptr) return true;
  RegistryShard& shard = shardOf(storage);
  const std::lock_guard<std::mutex> hold(shard.lock);
  changes = changesOf(storage);
  return shard.liveStorage.count(storage) != 0;
}

// True when the addresses are those checked last and none of their shards changed since.
bool checkedBefore(const CheckedBitmap& checked, const void* const (&address)[CheckedBitmap::ADDRESSES]) {
  for (size_t i = 0; i < CheckedBitmap::ADDRESSES; ++i) {
    if (checked.address[i] != address[i]) return false;
    if (address[i] != nullptr && changesOf(address[i]) != checked.changes[i]) return false;
  }
  return true;
}

}  // namespace

bool wasFreed(const BitmapDescriptor* bitmap) {
  RegistryShard& shard = shardOf(bitmap);
  const std::lock_guard<std::mutex> hold(shard.lock);
  return shard.freedDescriptors.count(bitmap) != 0;
}

void markFreed(const BitmapDescriptor* bitmap) {
  RegistryShard& shard = shardOf(bitmap);
  const std::lock_guard<std::mutex> hold(shard.lock);
  shard.knownDescriptors.erase(bitmap);
  shard.freedDescriptors.insert(bitmap);
  countChange(bitmap);
}

bool readBitmapState(const BitmapDescriptor* bitmap, BitmapState& state) {
  if (bitmap == nullptr) return false;
  CheckedBitmap& checked = t_checked;
  // The rows of one bitmap, one after another: known as it was, unless a shard changed.
  if (checked.address[0] == bitmap && changesOf(bitmap) == checked.changes[0]) {
    std::memcpy(&state, bitmap->kernelArea80, sizeof(state));
    const void* const address[] = {bitmap, state.pixels, state.palette, state.mask};
    if (state.magic == STATE_MAGIC && state.self == bitmap && checkedBefore(checked, address)) return true;
  }
  CheckedBitmap found;
  found.address[0] = bitmap;
  if (!knownDescriptor(bitmap, found.changes[0])) return false;
  std::memcpy(&state, bitmap->kernelArea80, sizeof(state));
  if (state.magic != STATE_MAGIC || state.self != bitmap) return false;
  const void* const storage[] = {state.pixels, state.palette, state.mask};
  for (size_t i = 0; i < std::size(storage); ++i) {
    found.address[i + 1] = storage[i];
    if (!knownStorage(storage[i], found.changes[i + 1])) return false;
  }
  checked = found;
  return true;
}

void writeBitmapState(BitmapDescriptor* bitmap, const BitmapState& state) {
  // A descriptor is in one of the two sets at most: known as it was when this
  // thread found it so, it is not among the freed, and neither set would change.
  const CheckedBitmap& checked = t_checked;
  if (checked.address[0] == bitmap && changesOf(bitmap) == checked.changes[0]) {
    std::memcpy(bitmap->kernelArea80, &state, sizeof(state));
    return;
  }
  RegistryShard& shard = shardOf(bitmap);
  const std::lock_guard<std::mutex> hold(shard.lock);
  const bool madeKnown = shard.knownDescriptors.insert(bitmap).second;
  const bool unfreed = shard.freedDescriptors.erase(bitmap) != 0;
  if (madeKnown || unfreed) countChange(bitmap);
  std::memcpy(bitmap->kernelArea80, &state, sizeof(state));
}

void startBitmapState(BitmapDescriptor* bitmap) {
  BitmapState state{};
  state.magic = STATE_MAGIC;
  state.self = bitmap;
  writeBitmapState(bitmap, state);
}

void forgetDescriptorsIn(const void* block) {
  RegistryShard& shard = shardOf(block);
  const std::lock_guard<std::mutex> hold(shard.lock);
  shard.knownDescriptors.erase(block);
  shard.freedDescriptors.erase(block);
  countChange(block);
}

uint8_t* allocateStorage(uint64_t bytes) {
  if (bytes > MAX_BITMAP_BYTES) return nullptr;
  uint8_t* storage = nullptr;
  if (bytes >= LARGE_BLOCK_BYTES) {
    bool fresh = false;
    storage = static_cast<uint8_t*>(mapLargeBlock(static_cast<size_t>(bytes), fresh));
    if (storage != nullptr && !fresh) std::memset(storage, 0, static_cast<size_t>(bytes));
  }
  if (storage == nullptr)
    storage = static_cast<uint8_t*>(std::calloc(1, bytes == 0 ? 1 : static_cast<size_t>(bytes)));
  if (storage != nullptr) {
    RegistryShard& shard = shardOf(storage);
    const std::lock_guard<std::mutex> hold(shard.lock);
    shard.liveStorage.emplace(storage, bytes);
    countChange(storage);
  }
  return storage;
}

void freeStorage(void* storage) {
  if (storage == nullptr) return;
  uint64_t bytes = 0;
  {
    RegistryShard& shard = shardOf(storage);
    const std::lock_guard<std::mutex> hold(shard.lock);
    const auto live = shard.liveStorage.find(storage);
    if (live == shard.liveStorage.end()) return;
    bytes = live->second;
    shard.liveStorage.erase(live);
    countChange(storage);
  }
  if (bytes >= LARGE_BLOCK_BYTES && unmapLargeBlock(storage)) return;
  std::free(storage);
}

}  // namespace standin::detail
