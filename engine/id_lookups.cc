/*
 * Finds the new IDs of many old IDs, at most 64 at a time, in the translation index if the map has
 * one and otherwise in its sub-tables. Each batch is hashed and its memory prefetched before the
 * first probe.
 */
#include "engine/id_lookups.h"

#include <algorithm>

#include "run/state/translation_index.h"

namespace {

// n must not exceed kLookupBatch, the size of the local arrays; NewIdsOf cuts its batches to that.
void LookUp(const SparseIdMap& map, const int64_t* ids, int n, int64_t* out) {
  uint64_t hash[kLookupBatch];
  uint32_t slot[kLookupBatch];
  for (int i = 0; i < n; ++i) {
    hash[i] = IdHash(ids[i]);
    const SubTable& t = map.tables[static_cast<size_t>(SubTableOf(hash[i]))];
    // A sub-table without slots gets 0 as a filler, which the later rounds skip before reading the
    // index.
    slot[i] = t.slots == 0 ? 0 : SlotInIndex(hash[i], t.slots);
    if (t.slots != 0) __builtin_prefetch(t.index + slot[i]);
  }
  for (int i = 0; i < n; ++i) {
    const SubTable& t = map.tables[static_cast<size_t>(SubTableOf(hash[i]))];
    PrefetchEntries(t, slot[i], hash[i]);
  }
  for (int i = 0; i < n; ++i) {
    const SubTable& t = map.tables[static_cast<size_t>(SubTableOf(hash[i]))];
    out[i] = kNotRetained;
    if (t.slots == 0) continue;
    const uint32_t tag = TagOf(t, hash[i]);
    // Probing wraps from the last slot to 0 and ends at a match or an empty slot, so an absent ID
    // needs an empty slot to stop at.
    for (uint32_t s = slot[i]; t.index[s] != 0; s = s + 1 == t.slots ? 0 : s + 1) {
      const uint32_t v = t.index[s];
      if (!TagAgrees(t, v, tag)) continue;
      const IdEntry& e = EntryOfSlot(t, v);
      // Different IDs can share a tag, so only the full ID decides.
      if (e.old_id == ids[i]) {
        out[i] = e.new_id;
        break;
      }
    }
  }
}

// The look-ups in the translation index: the slot each hash leads to asked
// of the memory for all IDs first, then each probed from there.
void LookUpPairs(const TranslationIndex& x, const int64_t* ids, int n, int64_t* out) {
  uint64_t hash[kLookupBatch];
  for (int i = 0; i < n; ++i) {
    hash[i] = IdHash(ids[i]);
    const PairTable& t = x.tables[static_cast<size_t>(SubTableOf(hash[i]))];
    if (t.slots != 0) __builtin_prefetch(t.pairs + SlotInIndex(hash[i], t.slots));
  }
  for (int i = 0; i < n; ++i) out[i] = NewIdInIndex(x, ids[i], hash[i]);
}

}  // namespace

void NewIdsOf(const SparseIdMap& map, const int64_t* ids, int n, int64_t* out) {
  for (int from = 0; from < n; from += kLookupBatch) {
    // For n = 130 the batches are 64, 64 and 2.
    const int batch = std::min(kLookupBatch, n - from);
    if (map.translation != nullptr) {
      LookUpPairs(*map.translation, ids + from, batch, out + from);
    } else {
      LookUp(map, ids + from, batch, out + from);
    }
  }
}
