// The three ID tables, indexed by the old ID 1..30000, and the highest legal
// ID question that clears them.
#pragma once

#include <array>
#include <cstdint>

#include "run/io/io_state.h"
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

// An ID is legal when 1 <= id <= HighestId.
inline bool IsLegalId(int id, int HighestId) {
  return id >= 1 && id <= HighestId;
}

// Adds n to a count, stopping at 2^31-1.
inline void AddToCount(int32_t& count, int32_t n) {
  count = count > INT32_MAX - n ? INT32_MAX : count + n;
}

// Sets entries 1..HighestId of the three tables to 0.
void ClearIdTables(int16_t HighestId, NewIdTableType& NewIdTable,
                   CountTable& OccurrenceTable, CountTable& LinkCountTable);

// Asks " What is the highest legal ID number? " at (5, 21) until the answer
// is 1..30000 (" The maximum is 30000." at (5, 22) otherwise), stores it and
// clears the tables for 1..HighestId.
void AskHighestId(IoState& io, int16_t& HighestId, NewIdTableType& NewIdTable,
                  CountTable& OccurrenceTable, CountTable& LinkCountTable);
