// The second pass's form of the sparse ID map: per sub-table, open
// addressing on pairs of an old ID and its new ID, so that a look-up reads
// the slot its hash leads to and mostly nothing else (the sparse map's
// index slot and then its entry are two waits for memory, one after the
// other). It is made once the new IDs are given, each sub-table's entries
// and index let go as its pairs are made, so that the two forms never both
// hold the whole map. Only the new IDs are kept: the counts and the order
// of first sight are gone with the entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "run/state/sparse_id_map.h"

// An old ID that has a new one; a free slot has new_plus_one 0.
struct IdPair {
  int64_t old_id = 0;
  int64_t new_plus_one = 0;  // the new ID + 1
};

// The pairs of a sub-table's retained IDs, by linear probing from
// SlotInIndex of the ID's hash; its slots are half as many again as the
// sub-table's entries, so at most 2/3 of them are in use.
struct PairTable {
  IdPair* pairs = nullptr;
  uint32_t slots = 0;
};

// The pair tables lie one after the other in one mapping, asked to be held
// in large pages: their look-ups go anywhere in it.
struct TranslationIndex {
  std::array<PairTable, kSubTables> tables{};
  void* mapped = nullptr;
  size_t mapped_bytes = 0;

  TranslationIndex() = default;
  TranslationIndex(const TranslationIndex&) = delete;
  TranslationIndex& operator=(const TranslationIndex&) = delete;
  ~TranslationIndex();
};

// Gives map its translation index, made from its entries on up to
// `threads` threads; the entries are let go (the map then finds no ID and
// walks none; its distinct IDs stay). Memory that cannot be had throws
// std::bad_alloc before any entry is let go.
void MakeTranslationIndex(SparseIdMap& map, int threads);

// The new ID of id (whose IdHash is hash), or kNotRetained.
inline int64_t NewIdInIndex(const TranslationIndex& x, int64_t id, uint64_t hash) {
  const PairTable& t = x.tables[static_cast<size_t>(SubTableOf(hash))];
  if (t.slots == 0) return kNotRetained;
  for (uint32_t s = SlotInIndex(hash, t.slots);; s = s + 1 == t.slots ? 0 : s + 1) {
    const IdPair& p = t.pairs[s];
    if (p.new_plus_one == 0) return kNotRetained;
    if (p.old_id == id) return p.new_plus_one - 1;
  }
}
