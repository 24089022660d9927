// The kernel's registries of the storage it owns (pixels, palettes, masks) and
// of the descriptors it has set up, and the record each descriptor carries in
// its last kernel area. Every bitmap service checks its bitmap here first.
#include <cstdlib>
#include <cstring>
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
// shard, not for every other one (with 64 shards a batch's workers still met
// often enough to be measured). A bitmap's own bytes belong to its caller.
constexpr uint32_t REGISTRY_SHARD_BITS = 10;
constexpr size_t REGISTRY_SHARDS = size_t{1} << REGISTRY_SHARD_BITS;

struct alignas(64) RegistryShard {
  std::mutex lock;
  std::unordered_map<const void*, uint64_t> liveStorage;  // live kernel-owned storage, with sizes
  std::unordered_set<const void*> knownDescriptors;       // descriptors this kernel has set up
  std::unordered_set<const void*> freedDescriptors;       // freed since set-up: freeing again is harmless
};

RegistryShard g_registry[REGISTRY_SHARDS];

RegistryShard& shardOf(const void* address) { return g_registry[addressShard(address, REGISTRY_SHARD_BITS)]; }

// A descriptor's own bytes are only read once it is known, so a fresh, uncleared block is never inspected.
bool knownDescriptor(const BitmapDescriptor* bitmap) {
  RegistryShard& shard = shardOf(bitmap);
  const std::lock_guard<std::mutex> hold(shard.lock);
  return shard.knownDescriptors.count(bitmap) != 0;
}

bool knownStorage(const void* storage) {
  if (storage == nullptr) return true;
  RegistryShard& shard = shardOf(storage);
  const std::lock_guard<std::mutex> hold(shard.lock);
  return shard.liveStorage.count(storage) != 0;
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
}

bool readBitmapState(const BitmapDescriptor* bitmap, BitmapState& state) {
  if (bitmap == nullptr || !knownDescriptor(bitmap)) return false;
  std::memcpy(&state, bitmap->kernelArea80, sizeof(state));
  return state.magic == STATE_MAGIC && state.self == bitmap && knownStorage(state.pixels) &&
         knownStorage(state.palette) && knownStorage(state.mask);
}

void writeBitmapState(BitmapDescriptor* bitmap, const BitmapState& state) {
  RegistryShard& shard = shardOf(bitmap);
  const std::lock_guard<std::mutex> hold(shard.lock);
  shard.knownDescriptors.insert(bitmap);
  shard.freedDescriptors.erase(bitmap);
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
  }
  if (bytes >= LARGE_BLOCK_BYTES && unmapLargeBlock(storage)) return;
  std::free(storage);
}

}  // namespace standin::detail
