#include "run/state/sparse_id_map.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "run/state/translation_index.h"

namespace {

constexpr size_t kPage = 4096;

size_t Rounded(size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

// Memory mapped from the system, zeroed; std::bad_alloc when there is none.
// populate: its pages are made at once, for memory that is used all over
// from the start.
void* Map(size_t bytes, bool populate = false) {
  void* at = mmap(nullptr, Rounded(bytes), PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  return at;
}

void Unmap(void* at, size_t bytes) {
  if (at != nullptr) munmap(at, Rounded(bytes));
}

// A mapping made larger, moved where it must be: the pages it holds are
// moved, not copied, so the old and the new one never both exist.
void* Remap(void* at, size_t old_bytes, size_t new_bytes) {
  if (at == nullptr) return Map(new_bytes);
  void* moved = mremap(at, Rounded(old_bytes), Rounded(new_bytes), MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) throw std::bad_alloc();
  return moved;
}

// A sub-table's room: its entries up to kEntryRoom bytes (about 175,000),
// then two places of kIndexRoom bytes for its index (262,144 slots, for as
// many entries at 3/4 full), which it takes in turn. 1.5 GiB of address
// space for the 256 sub-tables; pages are made only as they are written.
constexpr size_t kEntryRoom = size_t{4} << 20;
constexpr size_t kIndexRoom = size_t{1} << 20;
constexpr size_t kRoom = kEntryRoom + 2 * kIndexRoom;

bool InRoom(const SubTable& t, const void* at) {
  const char* p = static_cast<const char*>(at);
  return t.room != nullptr && p >= t.room && p < t.room + kRoom;
}

// The memory of an index of n slots left in a room: its pages go back to
// the system and read as zero when it is taken again. Elsewhere it is
// unmapped.
void LetIndexGo(const SubTable& t, uint32_t* index, uint32_t n) {
  if (InRoom(t, index)) {
    madvise(index, Rounded(size_t{n} * sizeof(uint32_t)), MADV_DONTNEED);
  } else {
    Unmap(index, size_t{n} * sizeof(uint32_t));
  }
}

// A zeroed index of n slots for t: the place of its room that the index
// does not hold while it fits there, its pages made at once.
uint32_t* NewIndex(const SubTable& t, uint32_t n) {
  const size_t bytes = size_t{n} * sizeof(uint32_t);
  if (t.room == nullptr || bytes > kIndexRoom) return static_cast<uint32_t*>(Map(bytes, true));
  char* first = t.room + kEntryRoom;
  char* place = reinterpret_cast<char*>(t.index) == first ? first + kIndexRoom : first;
  madvise(place, Rounded(bytes), MADV_POPULATE_WRITE);  // a hint: faults make them otherwise
  return reinterpret_cast<uint32_t*>(place);
}

// t's entries made room for `capacity`: in place in its room while they fit
// there, moved out of it (as any mapping grows) once they do not.
IdEntry* GrownEntries(const SubTable& t, uint32_t capacity) {
  const size_t bytes = size_t{capacity} * sizeof(IdEntry);
  if (t.room != nullptr && bytes <= kEntryRoom &&
      (t.entries == nullptr || InRoom(t, t.entries))) {
    return reinterpret_cast<IdEntry*>(t.room);
  }
  return static_cast<IdEntry*>(Remap(t.entries, size_t{t.capacity} * sizeof(IdEntry), bytes));
}

// The slot of a hash in an index of n slots: the bits below the sub-table's.
uint32_t SlotOf(uint64_t hash, uint32_t n) { return SlotInIndex(hash, n); }

// The entry mask of an index of n slots: wide enough for any entry number
// + 1 it can hold (fewer than n entries, as it is kept at most 3/4 full).
uint32_t EntryMaskFor(uint32_t n) {
  const int bits = std::bit_width(n);
  return bits >= 32 ? UINT32_MAX : (uint32_t{1} << bits) - 1;
}

// Puts entry number e into t's index, by its hash.
void Place(const SubTable& t, uint64_t hash, uint32_t e) {
  uint32_t s = SlotOf(hash, t.slots);
  while (t.index[s] != 0) s = s + 1 == t.slots ? 0 : s + 1;
  t.index[s] = TagOf(t, hash) | (e + 1);
}

// The entry of id (whose hash is hash) in t, or nullptr.
IdEntry* Find(const SubTable& t, int64_t id, uint64_t hash) {
  if (t.slots == 0) return nullptr;
  const uint32_t tag = TagOf(t, hash);
  for (uint32_t s = SlotOf(hash, t.slots); t.index[s] != 0; s = s + 1 == t.slots ? 0 : s + 1) {
    const uint32_t v = t.index[s];
    if (!TagAgrees(t, v, tag)) continue;
    IdEntry& e = EntryOfSlot(t, v);
    if (e.old_id == id) return &e;
  }
  return nullptr;
}

// A new index of n slots for the entries of t; the old one goes only once
// the new one is made.
void Reindex(SubTable& t, uint32_t n) {
  SubTable grown = t;
  grown.index = NewIndex(t, n);
  grown.slots = n;
  grown.entry_mask = EntryMaskFor(n);
  for (uint32_t e = 0; e < t.size; ++e) Place(grown, IdHash(t.entries[e].old_id), e);
  LetIndexGo(t, t.index, t.slots);
  t = grown;
}

// Makes room in t for one more entry: the index stays at most 3/4 full.
void MakeRoom(SubTable& t) {
  if (t.size == UINT32_MAX - 1) throw std::bad_alloc();
  if (t.size == t.capacity) {
    const uint64_t grown =
        std::max<uint64_t>(kPage / sizeof(IdEntry), uint64_t{t.capacity} * 3 / 2);
    const uint32_t capacity = static_cast<uint32_t>(std::min<uint64_t>(grown, UINT32_MAX - 1));
    t.entries = GrownEntries(t, capacity);
    t.capacity = capacity;
  }
  if (uint64_t{t.size + 1} * 4 > uint64_t{t.slots} * 3) {
    const uint64_t grown = std::max<uint64_t>(kPage / sizeof(uint32_t), uint64_t{t.slots} * 3 / 2);
    Reindex(t, static_cast<uint32_t>(std::min<uint64_t>(grown, UINT32_MAX)));
  }
}

bool Before(const IdEntry& a, const IdEntry& b, IdOrder by) {
  switch (by) {
    case IdOrder::kOld: break;
    case IdOrder::kDegreeDesc:
      if (a.count != b.count) return a.count > b.count;
      break;
    case IdOrder::kDegreeAsc:
      if (a.count != b.count) return a.count < b.count;
      break;
    case IdOrder::kFirstSeen:
      return a.new_id < b.new_id;
  }
  return a.old_id < b.old_id;
}

// The head of sub-table t: the key of its next entry.
SparseWalk::Head HeadOf(const SparseWalk& w, uint32_t t) {
  return {SortKey(w.map->tables[t].entries[w.at[t]], w.by), t};
}

void SiftDown(SparseWalk& w, size_t i) {
  const SparseWalk::Head moved = w.heap[i];
  const size_t size = static_cast<size_t>(w.heap_size);
  for (;;) {
    size_t least = 2 * i + 1;
    if (least >= size) break;
    if (least + 1 < size && w.heap[least + 1].key < w.heap[least].key) ++least;
    if (!(w.heap[least].key < moved.key)) break;
    w.heap[i] = w.heap[least];
    i = least;
  }
  w.heap[i] = moved;
}

}  // namespace

SparseIdMap::SparseIdMap(bool set_aside) {
  // Under a limit of the address space or of the data, the space set
  // aside would count against it: the run could fail for memory it never
  // uses.
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (!set_aside || getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return;
  }
  // Address space only: MAP_NORESERVE asks for no memory until pages are
  // written. Where the system will not give it, the sub-tables grow in
  // mappings of their own.
  void* at = mmap(nullptr, kSubTables * kRoom, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) return;
  rooms = static_cast<char*>(at);
  for (size_t t = 0; t < kSubTables; ++t) tables[t].room = rooms + t * kRoom;
}

SparseIdMap::~SparseIdMap() {
  for (SubTable& t : tables) {
    if (!InRoom(t, t.entries)) Unmap(t.entries, size_t{t.capacity} * sizeof(IdEntry));
    if (!InRoom(t, t.index)) Unmap(t.index, size_t{t.slots} * sizeof(uint32_t));
  }
  if (rooms != nullptr) munmap(rooms, kSubTables * kRoom);
  Unmap(seen, seen_capacity);
}

void ReleaseSubTable(SubTable& t) {
  if (InRoom(t, t.entries)) {
    madvise(t.entries, Rounded(size_t{t.capacity} * sizeof(IdEntry)), MADV_DONTNEED);
  } else {
    Unmap(t.entries, size_t{t.capacity} * sizeof(IdEntry));
  }
  if (t.index != nullptr) LetIndexGo(t, t.index, t.slots);
  t = SubTable{.room = t.room};
}

void ReleaseSeen(SparseIdMap& map) {
  Unmap(map.seen, map.seen_capacity);
  map.seen = nullptr;
  map.seen_size = map.seen_capacity = 0;
}

IdEntry& FindOrAddId(SparseIdMap& map, int64_t id) {
  const uint64_t hash = IdHash(id);
  SubTable& t = map.tables[static_cast<size_t>(SubTableOf(hash))];
  if (IdEntry* e = Find(t, id, hash)) return *e;
  if (map.keep_order && map.seen_size == map.seen_capacity) {
    const size_t grown = std::max<size_t>(kPage, map.seen_capacity * 3 / 2);
    map.seen = static_cast<uint8_t*>(Remap(map.seen, map.seen_capacity, grown));
    map.seen_capacity = grown;
  }
  MakeRoom(t);
  const uint32_t e = t.size++;
  t.entries[e] = IdEntry{id, 0, kNotRetained};
  Place(t, hash, e);
  if (map.keep_order) map.seen[map.seen_size++] = static_cast<uint8_t>(SubTableOf(hash));
  ++map.distinct;
  return t.entries[e];
}

const IdEntry* FindId(const SparseIdMap& map, int64_t id) {
  const uint64_t hash = IdHash(id);
  return Find(map.tables[static_cast<size_t>(SubTableOf(hash))], id, hash);
}

void RankByFirstSight(SparseIdMap& map) {
  std::array<uint32_t, kSubTables> next{};
  for (size_t i = 0; i < map.seen_size; ++i) {
    const uint8_t t = map.seen[i];
    map.tables[t].entries[next[t]++].new_id = static_cast<int64_t>(i);
  }
  ReleaseSeen(map);
}

void SortSubTables(SparseIdMap& map, IdOrder by) {
  for (SubTable& t : map.tables) {
    if (t.size == 0) continue;
    std::sort(t.entries, t.entries + t.size,
              [by](const IdEntry& a, const IdEntry& b) { return Before(a, b, by); });
    RebuildIndex(t);
  }
}

void StartSparseWalk(SparseIdMap& map, IdOrder by, SparseWalk& walk) {
  walk.map = &map;
  walk.by = by;
  walk.at.fill(0);
  walk.heap_size = 0;
  walk.order.reset();
  walk.order_size = walk.order_at = 0;
  for (uint32_t t = 0; t < kSubTables; ++t) {
    if (map.tables[t].size > 0) walk.heap[static_cast<size_t>(walk.heap_size++)] = HeadOf(walk, t);
  }
  for (size_t i = static_cast<size_t>(walk.heap_size) / 2; i-- > 0;) SiftDown(walk, i);
}

IdEntry* NextSparseEntry(SparseWalk& walk) {
  if (walk.order != nullptr) {
    if (walk.order_at == walk.order_size) return nullptr;
    const uint8_t t = walk.order[walk.order_at++];
    return &walk.map->tables[t].entries[walk.at[t]++];
  }
  if (walk.heap_size == 0) return nullptr;
  const uint32_t t = walk.heap[0].table;
  SubTable& table = walk.map->tables[t];
  IdEntry* entry = &table.entries[walk.at[t]++];
  walk.heap[0] = walk.at[t] < table.size ? HeadOf(walk, t)
                                         : walk.heap[static_cast<size_t>(--walk.heap_size)];
  if (walk.heap_size > 0) SiftDown(walk, 0);
  return entry;
}

size_t MappedBytes(const SparseIdMap& map) {
  size_t bytes = Rounded(map.seen_capacity);
  for (const SubTable& t : map.tables) {
    bytes += Rounded(size_t{t.capacity} * sizeof(IdEntry)) + Rounded(size_t{t.slots} * 4);
  }
  return bytes;
}

IdEntry& FindOrAddInSubTable(SubTable& t, int64_t id, uint64_t hash, bool& added) {
  added = false;
  if (IdEntry* e = Find(t, id, hash)) return *e;
  MakeRoom(t);
  const uint32_t e = t.size++;
  t.entries[e] = IdEntry{id, 0, kNotRetained};
  Place(t, hash, e);
  added = true;
  return t.entries[e];
}

void RebuildIndex(SubTable& t) {
  if (t.slots == 0) return;
  std::memset(t.index, 0, size_t{t.slots} * sizeof(uint32_t));
  for (uint32_t e = 0; e < t.size; ++e) Place(t, IdHash(t.entries[e].old_id), e);
}

void ReserveSeen(SparseIdMap& map, size_t n) {
  if (map.seen_capacity - map.seen_size >= n) return;
  const size_t grown = std::max({kPage, map.seen_capacity * 3 / 2, map.seen_size + n});
  map.seen = static_cast<uint8_t*>(Remap(map.seen, map.seen_capacity, grown));
  map.seen_capacity = grown;
}
