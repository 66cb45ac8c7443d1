// The sparse map's sort and walk on several threads: the sub-tables are
// sorted each on a thread of the few, and the order in which a walk takes
// their entries is worked out once, by ranges of the sort key each merged
// on a thread of its own, and kept at one byte per ID (the sub-table of
// each entry in turn). The walk then follows those bytes, without a merge
// of 256 sub-tables for each entry. The same entries in the same order as
// SortSubTables and StartSparseWalk give on one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "run/state/sparse_id_map.h"

// SortSubTables on up to threads threads; a sub-table already in the order
// is left as it is, index and all.
void SortSubTablesOnThreads(SparseIdMap& map, IdOrder by, int threads);

// Starts a walk over a map whose sub-tables are sorted by `by`, its order
// worked out on up to threads threads into walk.order. std::bad_alloc when
// there is no memory for it.
void StartRecordedWalk(SparseIdMap& map, IdOrder by, int threads, SparseWalk& walk);

// A recorded walk's entries cut into windows of `window` entries each,
// with where each window begins in every sub-table: each can then be
// walked on a thread of its own.
struct WalkWindows {
  size_t window = 0;
  size_t count = 0;
  std::vector<uint32_t> starts;  // kSubTables for each window
};

// Cuts the walk (StartRecordedWalk, not yet walked) into windows of
// `window` entries, counted on up to threads threads.
void CutIntoWindows(const SparseWalk& walk, size_t window, int threads, WalkWindows& windows);

// The walk of one window.
struct WindowWalk {
  SparseIdMap* map = nullptr;
  const uint8_t* order = nullptr;
  size_t at = 0, end = 0;
  std::array<uint32_t, kSubTables> next{};
};

void StartWindowWalk(const SparseWalk& walk, const WalkWindows& windows, size_t w,
                     WindowWalk& ww);
// The next entry of the window, or nullptr at its end.
inline IdEntry* NextWindowEntry(WindowWalk& ww) {
  if (ww.at == ww.end) return nullptr;
  const uint8_t t = ww.order[ww.at++];
  return &ww.map->tables[t].entries[ww.next[t]++];
}
