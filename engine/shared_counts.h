// The sparse ID map counted on several threads at once: each thread sums
// the counts of the IDs it meets in a small cache of its own (a hot ID with
// millions of links stays there), hands the IDs the cache lets go to
// batches, one for each sub-table of the map, and puts a full batch into its
// sub-table under that sub-table's lock: no lock is taken for an ID, and
// threads only meet on a sub-table for a batch. An ID's first sight is the
// least key of the places it was counted at; when the counting ends, the
// map is what counting the same IDs in the order of their keys one after
// the other with FindOrAddId gives: the same counts, the same first sights.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "run/state/sparse_id_map.h"

// What the threads share while they count into one map.
struct SharedCount {
  SparseIdMap* map = nullptr;
  // The entries each sub-table held before: those after them are new.
  std::array<uint32_t, kSubTables> old_size{};
  std::unique_ptr<std::mutex[]> locks;
};

// One ID counted but not yet put into the map.
struct PendingId {
  int64_t id = 0;
  int64_t count = 0;
  int64_t key = 0;  // the least key it was counted at
  uint64_t hash = 0;
};

inline constexpr int kCacheSlots = 4096;
inline constexpr int kBatchIds = 128;

// One thread's cache and batches. Made before the thread starts.
struct CountCache {
  std::vector<PendingId> slots;    // kCacheSlots, by the hash's low bits
  std::vector<uint8_t> used;       // per slot
  std::vector<PendingId> batches;  // kBatchIds for each sub-table
  std::array<uint16_t, kSubTables> filled{};
};

// Starts counting into map on threads: keys given from here on must be
// above every key of an ID the map holds, and at least 0.
void StartSharedCount(SharedCount& shared, SparseIdMap& map);
void MakeCountCache(CountCache& cache);

// count more for id, met at key; keys given to one cache never go down
// (a cache given other keys than rising ones sees the least of them kept
// all the same, as the batches take the least). A count below 0 takes back
// what was counted; its ID must be in the map or the cache.
inline void CountShared(SharedCount& shared, CountCache& cache, int64_t id, int64_t count,
                        int64_t key);
// Puts every ID the cache and the batches hold into the map.
void FlushCountCache(SharedCount& shared, CountCache& cache);

// Ends the counting, every cache flushed: the IDs first seen at a key of
// drop_from or above are taken out again (their counts must have been
// taken back), the new IDs are put in their order of first sight (in the
// record of first sight too where the map keeps one), and their new IDs
// are kNotRetained.
void FinishSharedCount(SharedCount& shared, int64_t drop_from);

// Where a batch is full: it goes into its sub-table.
void FlushBatch(SharedCount& shared, CountCache& cache, int table);

inline void CountShared(SharedCount& shared, CountCache& cache, int64_t id, int64_t count,
                        int64_t key) {
  const uint64_t hash = IdHash(id);
  const size_t at = hash & (kCacheSlots - 1);
  PendingId& slot = cache.slots[at];
  if (cache.used[at] != 0) {
    if (slot.id == id) {
      slot.count += count;
      if (key < slot.key) slot.key = key;
      return;
    }
    const int table = SubTableOf(slot.hash);
    const size_t n = cache.filled[static_cast<size_t>(table)]++;
    cache.batches[static_cast<size_t>(table) * kBatchIds + n] = slot;
    if (n + 1 == kBatchIds) FlushBatch(shared, cache, table);
  }
  cache.used[at] = 1;
  slot = PendingId{id, count, key, hash};
}
