/*
 * Maps, frees and orders the tables of a span map, in which an ID's index is its distance from the
 * lowest one. MakeSpanIdMap comes before any counting; OrderSpan then gathers the indices that
 * counting marked and sorts them by count or first sight.
 */
#include "run/state/span_id_map.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace {

void* MapZeroed(uint64_t bytes) {
  void* at = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  return at;
}

void Unmap(void* at, uint64_t span) {
  if (at != nullptr) munmap(at, static_cast<size_t>(span * sizeof(int64_t)));
}

}  // namespace

SpanIdMap::~SpanIdMap() {
  Unmap(counts, span);
  Unmap(marks, span);
  Unmap(first_seen, span);
}

// 1,000 IDs come to 20,000 bytes, or 28,000 with the order of first sight kept.
uint64_t SpanBytes(uint64_t span, bool keep_order) {
  return span * ((keep_order ? 3 : 2) * sizeof(int64_t) + sizeof(uint32_t));
}

void MakeSpanIdMap(SpanIdMap& map, int64_t lowest, int64_t highest, bool keep_order) {
  // Unsigned, since the signed difference could overflow; the full 64-bit range wraps to 0, which
  // is refused below.
  const uint64_t span = static_cast<uint64_t>(highest) - static_cast<uint64_t>(lowest) + 1;
  if (span == 0 || span > kLongestSpan) throw std::bad_alloc();
  map.lowest = lowest;
  map.keep_order = keep_order;
  map.counts = static_cast<int64_t*>(MapZeroed(span * sizeof(int64_t)));
  // Set before the next mapping, so that if that one throws, the destructor still unmaps counts at
  // its full length.
  map.span = span;
  map.marks = static_cast<uint64_t*>(MapZeroed(span * sizeof(uint64_t)));
  if (keep_order) map.first_seen = static_cast<int64_t*>(MapZeroed(span * sizeof(int64_t)));
}

void OrderSpan(SpanIdMap& map, IdOrder by) {
  map.walk_order.clear();
  if (by == IdOrder::kOld) return;
  map.walk_order.reserve(static_cast<size_t>(map.distinct));
  for (uint64_t i = 0; i < map.span; ++i) {
    if (map.marks[i] != 0) map.walk_order.push_back(static_cast<uint32_t>(i));
  }
  const int64_t* counts = map.counts;
  const int64_t* first = map.first_seen;
  std::sort(map.walk_order.begin(), map.walk_order.end(), [&](uint32_t a, uint32_t b) {
    switch (by) {
      case IdOrder::kDegreeDesc:
        if (counts[a] != counts[b]) return counts[a] > counts[b];
        break;
      case IdOrder::kDegreeAsc:
        if (counts[a] != counts[b]) return counts[a] < counts[b];
        break;
      case IdOrder::kFirstSeen:
        // Needs a map made with keep_order, else first is null; ranks are distinct, so no
        // tie-break follows.
        return first[a] < first[b];
      case IdOrder::kOld:
        break;
    }
    return a < b;
  });
}
