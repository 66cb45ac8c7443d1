#include "run/state/translation_index.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "run/state/window_rounds.h"

namespace {

constexpr size_t kLine = 64;
constexpr size_t kLargePage = size_t{2} << 20;

// The slots of the pair table for a sub-table of n entries.
uint64_t SlotsFor(uint64_t n) { return n == 0 ? 0 : n + n / 2 + 1; }

// The bytes of a pair table of n slots, from a cache line's start.
size_t BytesOf(uint64_t slots) { return (slots * sizeof(IdPair) + kLine - 1) / kLine * kLine; }

// The pairs of sub-table t put in p, then t let go.
void FillPairTable(SubTable& t, PairTable& p) {
  for (uint32_t e = 0; e < t.size; ++e) {
    const IdEntry& entry = t.entries[e];
    if (entry.new_id == kNotRetained) continue;
    uint32_t s = SlotInIndex(IdHash(entry.old_id), p.slots);
    while (p.pairs[s].new_plus_one != 0) s = s + 1 == p.slots ? 0 : s + 1;
    p.pairs[s] = IdPair{entry.old_id, entry.new_id + 1};
  }
  ReleaseSubTable(t);
}

}  // namespace

TranslationIndex::~TranslationIndex() {
  if (mapped != nullptr) munmap(mapped, mapped_bytes);
}

void MakeTranslationIndex(SparseIdMap& map, int threads) {
  if (map.translation == nullptr) map.translation = std::make_unique<TranslationIndex>();
  TranslationIndex& x = *map.translation;
  if (x.mapped != nullptr) return;
  // Each pair table is sized by its sub-table's entries, retained or not:
  // no pass over the entries before the threads start.
  size_t bytes = 0;
  for (const SubTable& t : map.tables) bytes += BytesOf(SlotsFor(t.size));
  bytes = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  if (bytes > 0) {
    // Pages are made as the pair tables are filled.
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    madvise(at, bytes, MADV_HUGEPAGE);
    x.mapped = at;
    x.mapped_bytes = bytes;
  }
  ReleaseSeen(map);
  char* next = static_cast<char*>(x.mapped);
  for (size_t i = 0; i < kSubTables; ++i) {
    PairTable& p = x.tables[i];
    p.slots = static_cast<uint32_t>(SlotsFor(map.tables[i].size));
    p.pairs = p.slots == 0 ? nullptr : reinterpret_cast<IdPair*>(next);
    next += BytesOf(p.slots);
  }
  // Each thread takes the next sub-table not yet taken.
  std::atomic<size_t> taken{0};
  auto fill = [&] {
    for (size_t i; (i = taken.fetch_add(1)) < kSubTables;) {
      FillPairTable(map.tables[i], x.tables[i]);
    }
  };
  OnThreads(std::clamp(threads, 1, kSubTables), fill);
}
