// Micro-benchmarks of the sparse ID map as the wide passes use it: the IDs
// of link ends counted into the map through a thread's cache and its
// batches (engine/shared_counts.h), and looked up a batch at a time
// (engine/id_lookups.h), at 1M and 10M distinct IDs spread over 1..2^40
// and skewed as gen_links makes them, so that the map's memory is in the
// cache at the first size and mostly not at the second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/link_gen.h"
#include "engine/id_lookups.h"
#include "engine/shared_counts.h"
#include "run/state/sparse_id_map.h"
#include "run/state/translation_index.h"

namespace {

constexpr int kEndsPerId = 3;
constexpr int kPassIds = 512;  // IDs a batch of the second pass looks up

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// kEndsPerId link ends for each of `ids` IDs, drawn as gen_links draws
// them: a rank of ids * u^3.5, made an ID over 1..2^40.
const std::vector<int64_t>& Ends(int64_t ids) {
  static std::vector<int64_t> ends;
  static int64_t made_for = 0;
  if (made_for != ids) {
    uint64_t state = 7;
    ends.resize(static_cast<size_t>(ids * kEndsPerId));
    for (int64_t& id : ends) {
      const double u = static_cast<double>(SplitMix(state) >> 11) * 0x1p-53;
      const auto rank = static_cast<uint64_t>(static_cast<double>(ids) * std::pow(u, 3.5));
      id = static_cast<int64_t>(PermuteBelow(rank, uint64_t{1} << 40, 11)) + 1;
    }
    made_for = ids;
  }
  return ends;
}

void CountAll(SparseIdMap& map, const std::vector<int64_t>& ends) {
  SharedCount shared;
  StartSharedCount(shared, map);
  CountCache cache;
  MakeCountCache(cache);
  int64_t key = 0;
  for (const int64_t id : ends) CountShared(shared, cache, id, 1, key++);
  FlushCountCache(shared, cache);
  FinishSharedCount(shared, key);
}

// The link ends counted into a new map on one thread; items are link ends.
void BM_SharedCount(benchmark::State& state) {
  const std::vector<int64_t>& ends = Ends(state.range(0));
  for (auto _ : state) {
    SparseIdMap map;
    CountAll(map, ends);
    benchmark::DoNotOptimize(map.distinct);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ends.size()));
  SparseIdMap map;
  CountAll(map, ends);
  state.counters["distinct"] = static_cast<double>(map.distinct);
}
BENCHMARK(BM_SharedCount)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

// The new IDs of the link ends, kPassIds at a time, in a map that holds
// them all, sorted as a run sorts it (range 1: 0), or in the translation
// index made from it (1); items are link ends.
void BM_NewIdsOf(benchmark::State& state) {
  const std::vector<int64_t>& ends = Ends(state.range(0));
  auto map = std::make_unique<SparseIdMap>();
  CountAll(*map, ends);
  SortSubTables(*map, IdOrder::kOld);
  int64_t next = 1;
  for (SubTable& t : map->tables) {
    for (uint32_t e = 0; e < t.size; ++e) t.entries[e].new_id = next++;
  }
  if (state.range(1) == 1) MakeTranslationIndex(*map, 1);
  std::vector<int64_t> found(kPassIds);
  for (auto _ : state) {
    for (size_t from = 0; from + kPassIds <= ends.size(); from += kPassIds) {
      NewIdsOf(*map, ends.data() + from, kPassIds, found.data());
      benchmark::DoNotOptimize(found.data());
    }
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(ends.size() / kPassIds * kPassIds));
}
BENCHMARK(BM_NewIdsOf)
    ->ArgsProduct({{1000000, 10000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
