// The span form of the ID map: a wide run whose legal IDs lie in a span
// small enough for a table indexed by the ID less the lowest one to need
// less memory than the sparse form could (MapOfRun decides). Its memory is
// mapped from the system at once, untouched pages costing nothing; when
// none can be had, std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "run/state/sparse_id_map.h"

struct SpanIdMap {
  int64_t lowest = 0;
  uint64_t span = 0;  // the IDs lowest .. lowest + span - 1
  int64_t* counts = nullptr;
  // Per ID: 0 when it did not occur, else its new ID + 2 (1: none), taken
  // modulo 2^64.
  uint64_t* marks = nullptr;
  // With keep_order: per ID the rank of its first sight + 1.
  bool keep_order = false;
  int64_t* first_seen = nullptr;
  int64_t distinct = 0;
  // The IDs that occurred in the order of the last walk begun in an order
  // other than kOld, as indices.
  std::vector<uint32_t> walk_order;

  SpanIdMap() = default;
  SpanIdMap(const SpanIdMap&) = delete;
  SpanIdMap& operator=(const SpanIdMap&) = delete;
  ~SpanIdMap();
};

// The largest span the form takes: its indices are 32 bits.
inline constexpr uint64_t kLongestSpan = uint64_t{1} << 32;

// The bytes the span form needs at most for a span of IDs: its tables,
// and the order of a walk.
uint64_t SpanBytes(uint64_t span, bool keep_order);

// Maps the tables for the IDs lowest..highest (a span of at most
// kLongestSpan); std::bad_alloc when the memory cannot be had.
void MakeSpanIdMap(SpanIdMap& map, int64_t lowest, int64_t highest, bool keep_order);

inline uint64_t SpanIndex(const SpanIdMap& map, int64_t id) {
  return static_cast<uint64_t>(id) - static_cast<uint64_t>(map.lowest);
}

// One occurrence of a legal ID; with links counted, count_links adds none.
inline void CountInSpan(SpanIdMap& map, int64_t id, int64_t add) {
  const uint64_t i = SpanIndex(map, id);
  if (map.marks[i] == 0) {
    map.marks[i] = 1;
    if (map.keep_order) map.first_seen[i] = ++map.distinct;
    else ++map.distinct;
  }
  map.counts[i] += add;
}

// Sorts the IDs that occurred into walk_order by `by` (nothing for kOld).
void OrderSpan(SpanIdMap& map, IdOrder by);
