// The sparse form of the ID map: the distinct IDs of a run, whatever their
// span, in 256 sub-tables chosen by the top bits of the ID's hash. A
// sub-table keeps its entries in the order they first occurred and an index
// of open addressing into them; each grows by about 1.5 times on its own,
// so that no moment needs two copies of the whole map. Its memory is
// mapped from the system: when none can be had, std::bad_alloc is thrown
// and the map stays as it was. While a sub-table is small it grows in a
// room of address space set aside for it, so that the threads that fill
// the map are not stopped by every growth of every sub-table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// What the map knows of one ID.
struct IdEntry {
  int64_t old_id = 0;
  // Occurrences, or link ends where the run counts links (an ID that
  // occurred with no link then has 0).
  int64_t count = 0;
  // The new ID, or kNotRetained; between the first passes and the
  // translation of an order by first sight, the rank of its first sight.
  int64_t new_id = 0;
};

inline constexpr int64_t kNotRetained = -1;
inline constexpr int kSubTables = 256;

// An index slot holds, in its low bits (entry_mask), the entry number + 1,
// 0 for a free slot; in the bits above, bits of the entry's hash (its tag),
// so that a probe reads an entry only where the tag agrees. The fewer slots,
// the more bits are left for the tag; an index of 2^31 slots or more has
// none and reads every entry it meets.
struct SubTable {
  IdEntry* entries = nullptr;
  uint32_t size = 0;          // entries in use
  uint32_t capacity = 0;      // entries mapped
  uint32_t* index = nullptr;  // per slot: tag and entry number + 1, 0 for a free slot
  uint32_t slots = 0;
  uint32_t entry_mask = 0;    // the bits of a slot that hold the entry number + 1
  // Address space set aside for this sub-table while it is small: its
  // entries grow there in place and its index takes turns between two
  // places there, with no call to the system that changes the mappings
  // (each such call stops every thread that counts); nullptr for none.
  char* room = nullptr;
};

struct TranslationIndex;  // translation_index.h

struct SparseIdMap {
  std::array<SubTable, kSubTables> tables{};
  // With keep_order: the sub-table of each new ID, in the order of first
  // sight, one byte each.
  bool keep_order = false;
  uint8_t* seen = nullptr;
  size_t seen_size = 0;
  size_t seen_capacity = 0;
  int64_t distinct = 0;
  // The address space of the sub-tables' rooms, in one mapping; nullptr
  // when none is set aside.
  char* rooms = nullptr;
  // The second pass's form, once made from the entries (translation_index.h).
  std::unique_ptr<TranslationIndex> translation;

  // With set_aside, rooms are set aside for the sub-tables where the
  // process's address space is not limited (and the system gives it).
  explicit SparseIdMap(bool set_aside = true);
  SparseIdMap(const SparseIdMap&) = delete;
  SparseIdMap& operator=(const SparseIdMap&) = delete;
  ~SparseIdMap();
};

// The hash of an ID; its top 8 bits choose the sub-table. Inline: the
// passes work it out for every ID they meet.
inline uint64_t IdHash(int64_t id) {
  uint64_t h = static_cast<uint64_t>(id);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}
inline int SubTableOf(uint64_t hash) { return static_cast<int>(hash >> 56); }
// The slot of a hash in a sub-table's index of n slots: the bits below the
// sub-table's.
inline uint32_t SlotInIndex(uint64_t hash, uint32_t n) {
  return static_cast<uint32_t>((((hash >> 24) & 0xffffffffu) * n) >> 32);
}

// The tag of a hash in t's index slots: hash bits of their own, apart from
// those that choose the sub-table and the slot.
inline uint32_t TagOf(const SubTable& t, uint64_t hash) {
  return (static_cast<uint32_t>(hash) << 8) & ~t.entry_mask;
}
// Whether index slot value v (not free) may be that of an entry whose hash
// has tag.
inline bool TagAgrees(const SubTable& t, uint32_t v, uint32_t tag) {
  return (v & ~t.entry_mask) == tag;
}
// The entry that index slot value v (not free) points to.
inline IdEntry& EntryOfSlot(const SubTable& t, uint32_t v) {
  return t.entries[(v & t.entry_mask) - 1];
}

// The entry of id, added (count 0, kNotRetained) when it is new.
IdEntry& FindOrAddId(SparseIdMap& map, int64_t id);
// The entry of id, or nullptr.
const IdEntry* FindId(const SparseIdMap& map, int64_t id);

// How the entries of a walk follow each other.
enum class IdOrder : uint8_t {
  kOld,         // ascending old ID
  kDegreeDesc,  // by count, largest first, ties by old ID
  kDegreeAsc,   // by count, smallest first, ties by old ID
  kFirstSeen,   // in the order of first sight
};

// Gives each entry the rank of its first sight in new_id (keep_order must
// have been set before the first ID) and lets the record of first sight go.
void RankByFirstSight(SparseIdMap& map);

// Sorts every sub-table by the order (kFirstSeen: by the ranks that
// RankByFirstSight gave) and rebuilds its index; FindId still finds every ID.
void SortSubTables(SparseIdMap& map, IdOrder by);

// A key whose unsigned order is the order `by`: no two entries of a map
// have the same. The values have their sign bit turned, so that they
// compare unsigned as they do signed.
inline unsigned __int128 SortKey(const IdEntry& e, IdOrder by) {
  constexpr uint64_t kSign = uint64_t{1} << 63;
  const uint64_t old = static_cast<uint64_t>(e.old_id) ^ kSign;
  const uint64_t count = static_cast<uint64_t>(e.count) ^ kSign;
  uint64_t high = old, low = 0;
  switch (by) {
    case IdOrder::kOld: break;
    case IdOrder::kDegreeDesc: high = ~count, low = old; break;
    case IdOrder::kDegreeAsc: high = count, low = old; break;
    case IdOrder::kFirstSeen: high = static_cast<uint64_t>(e.new_id) ^ kSign; break;
  }
  return static_cast<unsigned __int128>(high) << 64 | low;
}

// The entries of all sub-tables in the order they were sorted by, merged.
struct SparseWalk {
  // A sub-table in the heap, by the sort key of its next entry.
  struct Head {
    unsigned __int128 key;
    uint32_t table;
  };
  SparseIdMap* map = nullptr;
  IdOrder by = IdOrder::kOld;
  std::array<uint32_t, kSubTables> at{};  // the next entry of each sub-table
  std::array<Head, kSubTables> heap{};    // the least key first
  int heap_size = 0;
  // A walk whose order was worked out before (sparse_walk_order.h): the
  // sub-table of each entry in turn, in place of the heap.
  std::unique_ptr<uint8_t[]> order;
  size_t order_size = 0;
  size_t order_at = 0;
};

// Starts a walk over a map whose sub-tables are sorted by `by`.
void StartSparseWalk(SparseIdMap& map, IdOrder by, SparseWalk& walk);
// The next entry, or nullptr at the end.
IdEntry* NextSparseEntry(SparseWalk& walk);

// The bytes the map holds mapped.
size_t MappedBytes(const SparseIdMap& map);

// One sub-table reached on its own, for a form of the map that fills the
// sub-tables on several threads, each under a lock of its own: the entry of
// id (whose IdHash is hash) in t, added (count 0, kNotRetained) when it is
// new, which added tells. The map's distinct IDs and record of first sight
// are the caller's to bring up to date.
IdEntry& FindOrAddInSubTable(SubTable& t, int64_t id, uint64_t hash, bool& added);
// The index of t made again for its entries as they now stand (after they
// were reordered or the last of them dropped).
void RebuildIndex(SubTable& t);
// The record of first sight made room for n more IDs.
void ReserveSeen(SparseIdMap& map, size_t n);
// t's entries and index let go: t is left empty, its room (if any) kept.
void ReleaseSubTable(SubTable& t);
// The record of first sight let go.
void ReleaseSeen(SparseIdMap& map);
