// The three ID tables, indexed by the old ID 1..30000, and the rules of a
// legal ID: the dialogue that asks for the highest one and the engine that
// counts and renumbers by it both take them from here.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "run/layout/limits.h"

// Occurrence and link counts: 32 bits, saturating at 2^31-1, so a count
// never wraps. Entry 0 is unused.
using CountTable = std::array<int32_t, kMaxId + 1>;
// New IDs: 0 for an ID that is not retained. Entry 0 is unused.
using NewIdTableType = std::array<int16_t, kMaxId + 1>;

// The tables of one run, owned by the driver; all zero at start.
struct IdTables {
  CountTable OccurrenceTable{};
  CountTable LinkCountTable{};
  NewIdTableType NewIdTable{};
};

// The highest ID the tables are used up to: HighestId as given, within
// 0..kMaxId. Each pass and table takes it so where HighestId enters; a
// larger one could only come from a caller that skipped the question, and
// must not reach past the tables.
inline int TableHighest(int HighestId) { return std::clamp(HighestId, 0, kMaxId); }

// An ID is legal when 1 <= id <= HighestId.
inline bool IsLegalId(int id, int HighestId) {
  return id >= 1 && id <= HighestId;
}

// IsLegalId by one compare, no branch, for the loops over a batch of
// lines: id - 1, taken unsigned, lies below highest (0..kMaxId).
inline bool IsLegalIdQuick(int id, uint32_t highest) {
  return static_cast<uint32_t>(id - 1) < highest;
}

// A data file's lines hold two IDs (a link) when the layout says two or
// more: the descriptor reads no more than two.
inline bool TwoIdsALine(int IdsPerLine) { return IdsPerLine >= 2; }

// Adds n to a count, stopping at 2^31-1.
inline void AddToCount(int32_t& count, int32_t n) {
  count = count > INT32_MAX - n ? INT32_MAX : count + n;
}

// Sets entries 1..HighestId of the three tables to 0.
void ClearIdTables(int16_t HighestId, NewIdTableType& NewIdTable,
                   CountTable& OccurrenceTable, CountTable& LinkCountTable);
