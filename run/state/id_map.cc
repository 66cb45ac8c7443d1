/*
 * Counts old IDs, walks those that occurred and records and finds their new IDs, over whichever of
 * three stores the map has set. Each function picks the store by its non-null pointer and keeps
 * the same contract for the caller. A run counts first, then starts a walk and alternates
 * NextIdEntry with SetNewId, and after that looks up new IDs. The walk remembers the place last
 * given, which is where SetNewId writes.
 */
#include "run/state/id_map.h"

#include <algorithm>

#include "run/state/sparse_walk_order.h"
#include "run/state/translation_index.h"

void CountId(IdMap& map, int64_t id) {
  if (!IsLegal(map.rules, id)) return;
  if (map.span != nullptr) {
    // A count of 0 still enters the ID, so that one without links turns up in the walk with count
    // 0.
    CountInSpan(*map.span, id, map.rules.count_links ? 0 : 1);
    return;
  }
  if (map.dense != nullptr) {
    AddToCount(map.dense->OccurrenceTable[static_cast<size_t>(id)], 1);
    return;
  }
  IdEntry& e = FindOrAddId(*map.sparse, id);
  if (!map.rules.count_links) ++e.count;
}

// Does not test whether the IDs are legal: the dense tables are indexed with them directly, so the
// caller must have tested both. A link from an ID to itself adds 2 to its count.
void CountLinkEnds(IdMap& map, int64_t id1, int64_t id2) {
  if (map.span != nullptr) {
    CountInSpan(*map.span, id1, 1);
    CountInSpan(*map.span, id2, 1);
    return;
  }
  if (map.dense != nullptr) {
    AddToCount(map.dense->LinkCountTable[static_cast<size_t>(id1)], 1);
    AddToCount(map.dense->LinkCountTable[static_cast<size_t>(id2)], 1);
    return;
  }
  ++FindOrAddId(*map.sparse, id1).count;
  ++FindOrAddId(*map.sparse, id2).count;
}

namespace {

// A mark of 0 means the ID did not occur, 1 that it occurred but has no new ID, and a higher one
// is the new ID plus 2: mark 9 is new ID 7.
int64_t NewIdOfMark(uint64_t mark) {
  return mark < 2 ? kNotRetained : static_cast<int64_t>(mark - 2);
}

}  // namespace

int64_t NewIdOf(const IdMap& map, int64_t id) {
  if (!IsLegal(map.rules, id)) return kNotRetained;
  if (map.span != nullptr) return NewIdOfMark(map.span->marks[SpanIndex(*map.span, id)]);
  if (map.dense != nullptr) {
    // 0 stands for no new ID in this table, so the dense form cannot hand out 0 as a new ID.
    const int16_t n = map.dense->NewIdTable[static_cast<size_t>(id)];
    return n == 0 ? kNotRetained : n;
  }
  if (map.sparse->translation != nullptr) {
    return NewIdInIndex(*map.sparse->translation, id, IdHash(id));
  }
  const IdEntry* e = FindId(*map.sparse, id);
  return e == nullptr ? kNotRetained : e->new_id;
}

void StartIdWalk(IdMap& map, IdOrder by, IdWalk& walk) {
  walk.map = &map;
  walk.next_dense = 1;
  walk.at = nullptr;
  walk.by = by;
  walk.next_index = 0;
  if (map.span != nullptr) OrderSpan(*map.span, by);
  if (map.sparse == nullptr) return;
  // First sight is turned into ranks before the sub-tables are sorted by it.
  if (by == IdOrder::kFirstSeen && map.sparse->keep_order) RankByFirstSight(*map.sparse);
  if (map.threads > 1) {
    SortSubTablesOnThreads(*map.sparse, by, map.threads);
    StartRecordedWalk(*map.sparse, by, map.threads, walk.sparse);
    return;
  }
  SortSubTables(*map.sparse, by);
  StartSparseWalk(*map.sparse, by, walk.sparse);
}

bool NextIdEntry(IdWalk& walk, IdEntry& entry) {
  const IdMap& map = *walk.map;
  if (map.span != nullptr) {
    const SpanIdMap& s = *map.span;
    // Old-ID order is index order, so unused marks are simply skipped; the other orders follow the
    // list that OrderSpan made.
    if (walk.by == IdOrder::kOld) {
      while (walk.next_index < s.span && s.marks[walk.next_index] == 0) ++walk.next_index;
      if (walk.next_index == s.span) return false;
      walk.index = walk.next_index++;
    } else {
      if (walk.next_index == s.walk_order.size()) return false;
      walk.index = s.walk_order[walk.next_index++];
    }
    // Added as unsigned, so that a negative lowest ID wraps to the right value without signed
    // overflow: lowest -5 and index 7 give 2.
    entry = IdEntry{static_cast<int64_t>(static_cast<uint64_t>(s.lowest) + walk.index),
                    s.counts[walk.index], NewIdOfMark(s.marks[walk.index])};
    return true;
  }
  if (map.sparse != nullptr) {
    // The pointer leads into the map itself, for SetNewId to write through; the caller's entry is
    // a copy, and changing it changes nothing in the map.
    walk.at = NextSparseEntry(walk.sparse);
    if (walk.at == nullptr) return false;
    entry = *walk.at;
    return true;
  }
  const IdTables& t = *map.dense;
  // Capped while still 64 bits wide, since kNoHighest would not fit the int.
  const int64_t highest =
      TableHighest(static_cast<int>(std::min<int64_t>(map.rules.highest, kMaxId)));
  for (int64_t i = walk.next_dense; i <= highest; ++i) {
    const size_t at = static_cast<size_t>(i);
    if (t.OccurrenceTable[at] == 0) continue;
    walk.next_dense = i + 1;
    const int16_t n = t.NewIdTable[at];
    walk.current = IdEntry{i, map.rules.count_links ? t.LinkCountTable[at] : t.OccurrenceTable[at],
                           n == 0 ? kNotRetained : n};
    entry = walk.current;
    return true;
  }
  walk.next_dense = highest + 1;
  return false;
}

void SetNewId(IdWalk& walk, int64_t new_id) {
  if (walk.map->span != nullptr) {
    // The sum is unsigned, so even INT64_MAX plus 2 fits.
    walk.map->span->marks[walk.index] =
        new_id == kNotRetained ? 1 : static_cast<uint64_t>(new_id) + 2;
    return;
  }
  if (walk.map->sparse != nullptr) {
    if (walk.at != nullptr) walk.at->new_id = new_id;
    return;
  }
  walk.map->dense->NewIdTable[static_cast<size_t>(walk.current.old_id)] =
      static_cast<int16_t>(new_id == kNotRetained ? 0 : new_id);
}

// The sparse and span forms keep this number as they count; the dense form scans its table on each
// call.
int64_t DistinctIds(const IdMap& map) {
  if (map.sparse != nullptr) return map.sparse->distinct;
  if (map.span != nullptr) return map.span->distinct;
  int64_t n = 0;
  const int highest = TableHighest(static_cast<int>(std::min<int64_t>(map.rules.highest, kMaxId)));
  for (int i = 1; i <= highest; ++i) n += map.dense->OccurrenceTable[static_cast<size_t>(i)] != 0;
  return n;
}
