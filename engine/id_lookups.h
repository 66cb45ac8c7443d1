// Look-ups of many IDs at once in the sparse form of the ID map: their
// hashes worked out first and the places each look-up will read asked of
// the memory ahead (the index slot, then the entry), so that the waits for
// memory of many IDs overlap instead of following each other. The answers
// are those of FindId one ID at a time.
#pragma once

#include <cstdint>

#include "run/state/sparse_id_map.h"

inline constexpr int kLookupBatch = 64;

// Asks the memory ahead for the entries a look-up of a hash in t reads:
// those of the first few index slots from the hash's own (linear probing
// mostly ends within them) whose tag agrees, the slots having been asked
// for before.
inline void PrefetchEntries(const SubTable& t, uint32_t slot, uint64_t hash) {
  if (t.slots == 0) return;
  const uint32_t tag = TagOf(t, hash);
  for (int k = 0; k < 3; ++k) {
    const uint32_t v = t.index[slot];
    if (v == 0) return;
    if (TagAgrees(t, v, tag)) __builtin_prefetch(&EntryOfSlot(t, v));
    slot = slot + 1 == t.slots ? 0 : slot + 1;
  }
}

// out[i] is the new ID of ids[i] (kNotRetained for an ID the map does not
// hold), for n IDs, any number of them.
void NewIdsOf(const SparseIdMap& map, const int64_t* ids, int n, int64_t* out);
