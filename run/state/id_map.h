// The ID map: what a run knows of the old IDs, and the one way the passes
// reach it. The first passes count an ID (CountId, CountLinkEnds), the
// translation walks the IDs that occurred in an order and gives each its
// new ID (StartIdWalk, NextIdEntry, SetNewId), the second passes look up
// the new ID of an old one (NewIdOf).
//
// It has three forms. The dense form is the three ID tables, indexed by the
// old ID up to 30000: the dialogue and every run within its limits use it.
// A wide run uses the sparse form (sparse_id_map.h), which holds only the
// IDs that occurred, of any span of 64-bit values, or where its legal IDs
// span few enough values to need less memory so, the span form
// (span_id_map.h), tables indexed by the ID less the lowest one.
#pragma once

#include <cstdint>

#include "run/state/id_tables.h"
#include "run/state/span_id_map.h"
#include "run/state/sparse_id_map.h"

inline constexpr int64_t kNoHighest = INT64_MAX;

// The legal IDs of a run and how it numbers them.
struct IdRules {
  int64_t lowest = 1;
  int64_t highest = 0;        // kNoHighest: no upper limit
  bool count_links = false;   // isolates are removed: an entry counts its link ends
  int64_t first_new_id = 1;
  IdOrder order = IdOrder::kOld;
};

struct IdMap {
  IdRules rules;
  // One of the three is set.
  IdTables* dense = nullptr;
  SparseIdMap* sparse = nullptr;
  SpanIdMap* span = nullptr;
  // The threads the sparse form's sorts and walks may use (the data path's
  // stretches on the map); 1: the one-thread rule.
  int threads = 1;
};

// Whether the map is a wide run's (the sparse or the span form): its data
// lines' IDs are read in 64 bits, and its print file widens its fields.
inline bool IsWide(const IdMap& map) { return map.dense == nullptr; }

// An ID is legal when lowest <= id <= highest.
inline bool IsLegal(const IdRules& rules, int64_t id) {
  return id >= rules.lowest && id <= rules.highest;
}

// One occurrence of id (ignored when it is not legal). Where links are
// counted, the ID is entered with no count in the sparse form; the dense
// form counts the occurrence all the same.
void CountId(IdMap& map, int64_t id);
// One link between id1 and id2, both legal: a link end at each.
void CountLinkEnds(IdMap& map, int64_t id1, int64_t id2);

// The new ID of id, or kNotRetained (an ID that is not legal, did not
// occur, or was removed).
int64_t NewIdOf(const IdMap& map, int64_t id);

// A walk over the IDs that occurred, in an order: the dense form walks only
// in ascending old ID.
struct IdWalk {
  IdMap* map = nullptr;
  int64_t next_dense = 1;   // the dense form: the next old ID to look at
  SparseWalk sparse;
  IdEntry* at = nullptr;    // the sparse form: the entry last given
  IdOrder by = IdOrder::kOld;
  uint64_t next_index = 0;  // the span form: the next index, or place in its walk order
  uint64_t index = 0;       // the span form: the index last given
  IdEntry current;
};

// Starts a walk of the map's IDs that occurred, in the order `by`; the
// sparse form sorts its sub-tables for it.
void StartIdWalk(IdMap& map, IdOrder by, IdWalk& walk);
// The next ID that occurred: its old ID, its count (see IdEntry) and its
// new ID (kNotRetained when it has none). False at the end.
bool NextIdEntry(IdWalk& walk, IdEntry& entry);
// Gives the ID that NextIdEntry gave last its new ID (kNotRetained: none).
void SetNewId(IdWalk& walk, int64_t new_id);

// The distinct IDs that occurred.
int64_t DistinctIds(const IdMap& map);
