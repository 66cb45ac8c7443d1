/*
 * Moves counted IDs from each thread's cache into the shared map and then puts the map in its
 * final order. While counting runs, a new entry's new_id field is borrowed for the least key the
 * ID was met at; FinishSharedCount sorts, drops and merges by that key and only then resets the
 * field. StartSharedCount must come before the threads, and FinishSharedCount after they have
 * ended and flushed, since it takes no lock.
 */
#include "engine/shared_counts.h"

#include <algorithm>

#include "engine/id_lookups.h"

// The sizes noted here are the only mark between old and new entries, so nothing else may add to
// the map until the count is finished.
void StartSharedCount(SharedCount& shared, SparseIdMap& map) {
  shared.map = &map;
  for (int t = 0; t < kSubTables; ++t) {
    shared.old_size[static_cast<size_t>(t)] = map.tables[static_cast<size_t>(t)].size;
  }
  shared.locks = std::make_unique<std::mutex[]>(kSubTables);
}

void MakeCountCache(CountCache& cache) {
  cache.slots.assign(kCacheSlots, PendingId{});
  cache.used.assign(kCacheSlots, 0);
  cache.batches.assign(size_t{kSubTables} * kBatchIds, PendingId{});
  cache.filled.fill(0);
}

void FlushBatch(SharedCount& shared, CountCache& cache, int table) {
  const size_t n = cache.filled[static_cast<size_t>(table)];
  if (n == 0) return;
  const PendingId* ids = cache.batches.data() + static_cast<size_t>(table) * kBatchIds;
  SubTable& t = shared.map->tables[static_cast<size_t>(table)];
  {
    // Also guards the index itself, as another thread's insert into this sub-table may change it.
    const std::lock_guard<std::mutex> hold(shared.locks[static_cast<size_t>(table)]);
    // The index slots and then the entries the inserts will read are asked
    // of the memory ahead, so that their waits overlap.
    if (t.slots != 0) {
      for (size_t i = 0; i < n; ++i)
        __builtin_prefetch(t.index + SlotInIndex(ids[i].hash, t.slots));
      for (size_t i = 0; i < n; ++i) PrefetchEntries(t, SlotInIndex(ids[i].hash, t.slots), ids[i].hash);
    }
    for (size_t i = 0; i < n; ++i) {
      bool added;
      IdEntry& e = FindOrAddInSubTable(t, ids[i].id, ids[i].hash, added);
      // May be negative, when counts are taken back.
      e.count += ids[i].count;
      // Before the end, new_id holds a new ID's first sight; the IDs the
      // map held before keep kNotRetained, below every key.
      e.new_id = added ? ids[i].key : std::min(e.new_id, ids[i].key);
    }
  }
  // Needs no lock: the batches belong to the calling thread alone.
  cache.filled[static_cast<size_t>(table)] = 0;
}

void FlushCountCache(SharedCount& shared, CountCache& cache) {
  for (int s = 0; s < kCacheSlots; ++s) {
    if (cache.used[static_cast<size_t>(s)] == 0) continue;
    const PendingId& slot = cache.slots[static_cast<size_t>(s)];
    const int table = SubTableOf(slot.hash);
    const size_t n = cache.filled[static_cast<size_t>(table)]++;
    cache.batches[static_cast<size_t>(table) * kBatchIds + n] = slot;
    // A batch is emptied as soon as its 128th ID is in, so there is always room for the next one.
    if (n + 1 == kBatchIds) FlushBatch(shared, cache, table);
    // Frees the slot, so that the cache can be used again and a second flush adds nothing twice.
    cache.used[static_cast<size_t>(s)] = 0;
  }
  for (int t = 0; t < kSubTables; ++t) FlushBatch(shared, cache, t);
}

namespace {

// The new entries of sub-table t, from its first new one.
IdEntry* NewEntries(SharedCount& shared, int t) {
  return shared.map->tables[static_cast<size_t>(t)].entries +
         shared.old_size[static_cast<size_t>(t)];
}

}  // namespace

void FinishSharedCount(SharedCount& shared, int64_t drop_from) {
  SparseIdMap& map = *shared.map;
  int64_t added = 0;
  for (int t = 0; t < kSubTables; ++t) {
    SubTable& table = map.tables[static_cast<size_t>(t)];
    const uint32_t old = shared.old_size[static_cast<size_t>(t)];
    IdEntry* first = NewEntries(shared, t);
    IdEntry* last = table.entries + table.size;
    if (first == last) continue;
    if (map.keep_order) {
      std::sort(first, last,
                [](const IdEntry& a, const IdEntry& b) { return a.new_id < b.new_id; });
    }
    // Stable, so the order by key just made survives.
    IdEntry* kept = std::stable_partition(
        first, last, [drop_from](const IdEntry& e) { return e.new_id < drop_from; });
    const uint32_t size = old + static_cast<uint32_t>(kept - first);
    // The index must follow whenever entries have moved or gone. Without keep_order and with the
    // size unchanged, the partition moved nothing and the index still holds.
    if (map.keep_order || size != table.size) {
      table.size = size;
      RebuildIndex(table);
    }
    added += size - old;
  }
  if (map.keep_order && added > 0) {
    // The sub-tables' new entries in the order of their first sights, a
    // merge of the sorted runs.
    ReserveSeen(map, static_cast<size_t>(added));
    std::vector<uint32_t> at(kSubTables), end(kSubTables);
    std::vector<uint16_t> heap;
    for (int t = 0; t < kSubTables; ++t) {
      at[static_cast<size_t>(t)] = shared.old_size[static_cast<size_t>(t)];
      end[static_cast<size_t>(t)] = map.tables[static_cast<size_t>(t)].size;
      if (at[static_cast<size_t>(t)] < end[static_cast<size_t>(t)]) {
        heap.push_back(static_cast<uint16_t>(t));
      }
    }
    auto key = [&](uint16_t t) { return map.tables[t].entries[at[t]].new_id; };
    // Compares the wrong way round on purpose: the standard heap keeps its greatest on top, and
    // here the least key is wanted.
    auto later = [&](uint16_t a, uint16_t b) { return key(a) > key(b); };
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      const uint16_t t = heap.back();
      // The sub-table's number is enough, as its entries already stand in order of first sight.
      map.seen[map.seen_size++] = static_cast<uint8_t>(t);
      // at[t] is the heap's sort key, so it may change only here, while t is outside the heap.
      if (++at[t] < end[t]) {
        std::push_heap(heap.begin(), heap.end(), later);
      } else {
        heap.pop_back();
      }
    }
  }
  for (int t = 0; t < kSubTables; ++t) {
    SubTable& table = map.tables[static_cast<size_t>(t)];
    // Has to wait until the merge is over, which still reads the keys in new_id.
    for (IdEntry* e = NewEntries(shared, t); e != table.entries + table.size; ++e) {
      e->new_id = kNotRetained;
    }
  }
  map.distinct += added;
}
