// The sparse map's sort and walk on several threads: the sub-tables are
// sorted each on a thread of the few, and the order in which a walk takes
// their entries is worked out once, by ranges of the sort key each merged
// on a thread of its own, and kept at one byte per ID (the sub-table of
// each entry in turn). The walk then follows those bytes, without a merge
// of 256 sub-tables for each entry. The same entries in the same order as
// SortSubTables and StartSparseWalk give on one thread.
#pragma once

#include "run/state/sparse_id_map.h"

// SortSubTables on up to threads threads; a sub-table already in the order
// is left as it is, index and all.
void SortSubTablesOnThreads(SparseIdMap& map, IdOrder by, int threads);

// Starts a walk over a map whose sub-tables are sorted by `by`, its order
// worked out on up to threads threads into walk.order. std::bad_alloc when
// there is no memory for it.
void StartRecordedWalk(SparseIdMap& map, IdOrder by, int threads, SparseWalk& walk);
