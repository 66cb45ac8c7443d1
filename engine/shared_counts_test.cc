// The sparse map counted on threads against the same IDs counted one after
// the other by FindOrAddId: the same entries in every sub-table, the same
// record of first sight and the same walks in every order.
#include "engine/shared_counts.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace {

struct Event {
  int64_t id;
  int64_t count;  // 0: an ID entered with no count
};

// Skewed IDs over a wide span, one of them hot, now and then a count of 0.
std::vector<Event> Events(std::mt19937_64& rng, size_t n, uint64_t distinct) {
  std::vector<Event> events(n);
  for (Event& e : events) {
    const double u = static_cast<double>(rng() >> 11) / 9007199254740992.0;
    const uint64_t rank = static_cast<uint64_t>(static_cast<double>(distinct) * u * u * u * u);
    e.id =
        rng() % 7 == 0 ? int64_t{1} << 40 : static_cast<int64_t>(rank * 0x9E3779B97F4A7C15ULL >> 2);
    e.count = rng() % 5 == 0 ? 0 : 1;
  }
  return events;
}

void Plain(SparseIdMap& map, const std::vector<Event>& events, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) FindOrAddId(map, events[i].id).count += events[i].count;
}

// The events counted in parts, one thread each; the parts from drop_part
// on are taken back and dropped.
void Shared(SparseIdMap& map, const std::vector<Event>& events, int parts, int drop_part) {
  SharedCount shared;
  StartSharedCount(shared, map);
  std::vector<CountCache> caches(static_cast<size_t>(parts));
  for (CountCache& c : caches) MakeCountCache(c);
  const size_t step = events.size() / static_cast<size_t>(parts) + 1;
  auto from = [&](int p) { return std::min(events.size(), step * static_cast<size_t>(p)); };
  auto key = [](int p, size_t i) { return (int64_t{p} << 40) + static_cast<int64_t>(i); };
  {
    std::vector<std::jthread> threads;
    for (int p = 0; p < parts; ++p) {
      threads.emplace_back([&, p] {
        CountCache& c = caches[static_cast<size_t>(p)];
        for (size_t i = from(p); i < from(p + 1); ++i) {
          CountShared(shared, c, events[i].id, events[i].count, key(p, i));
        }
        FlushCountCache(shared, c);
      });
    }
  }
  for (int p = drop_part; p < parts; ++p) {
    for (size_t i = from(p); i < from(p + 1); ++i) {
      CountShared(shared, caches[0], events[i].id, -events[i].count, INT64_MAX);
    }
  }
  FlushCountCache(shared, caches[0]);
  FinishSharedCount(shared, key(drop_part, 0));
}

std::vector<std::tuple<int64_t, int64_t, int64_t>> Walk(SparseIdMap& map, IdOrder by) {
  if (by == IdOrder::kFirstSeen && map.keep_order) RankByFirstSight(map);
  SortSubTables(map, by);
  SparseWalk walk;
  StartSparseWalk(map, by, walk);
  std::vector<std::tuple<int64_t, int64_t, int64_t>> out;
  while (const IdEntry* e = NextSparseEntry(walk)) out.emplace_back(e->old_id, e->count, e->new_id);
  return out;
}

TEST(SharedCountTest, SameMapAsCountingOneAfterTheOther) {
  struct Case {
    const char* what;
    bool keep_order;
    size_t before;  // events counted into the map before, one after the other
    size_t events;
    uint64_t distinct;
    int parts;
    int drop_part;  // parts from here on are taken back (parts: none)
  } cases[] = {
      {"few IDs, one hot", true, 0, 200000, 300, 4, 4},
      {"many IDs: caches and batches overflow", true, 0, 300000, 200000, 4, 4},
      {"a map with IDs before", true, 50000, 200000, 100000, 3, 3},
      {"no record of first sight", false, 20000, 200000, 100000, 4, 4},
      {"the last two parts dropped", true, 30000, 200000, 100000, 4, 2},
      {"all but the first dropped", false, 0, 100000, 50000, 4, 1},
      {"one part", true, 0, 50000, 20000, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937_64 rng(c.events + c.distinct);
    const std::vector<Event> before = Events(rng, c.before, c.distinct);
    const std::vector<Event> events = Events(rng, c.events, c.distinct);
    SparseIdMap plain, shared;
    plain.keep_order = shared.keep_order = c.keep_order;
    Plain(plain, before, 0, before.size());
    Plain(shared, before, 0, before.size());
    const size_t step = events.size() / static_cast<size_t>(c.parts) + 1;
    Plain(plain, events, 0, std::min(events.size(), step * static_cast<size_t>(c.drop_part)));
    Shared(shared, events, c.parts, c.drop_part);
    ASSERT_EQ(shared.distinct, plain.distinct);
    ASSERT_EQ(shared.seen_size, plain.seen_size);
    for (size_t i = 0; i < plain.seen_size; ++i) ASSERT_EQ(shared.seen[i], plain.seen[i]) << i;
    for (int t = 0; t < kSubTables; ++t) {
      const SubTable& a = plain.tables[static_cast<size_t>(t)];
      const SubTable& b = shared.tables[static_cast<size_t>(t)];
      ASSERT_EQ(a.size, b.size) << t;
      if (!c.keep_order) continue;
      for (uint32_t e = 0; e < a.size; ++e) {
        ASSERT_EQ(a.entries[e].old_id, b.entries[e].old_id) << t << " " << e;
        ASSERT_EQ(a.entries[e].count, b.entries[e].count) << t << " " << e;
        ASSERT_EQ(b.entries[e].new_id, kNotRetained);
      }
    }
    for (const Event& e : events) {
      const IdEntry* p = FindId(plain, e.id);
      const IdEntry* s = FindId(shared, e.id);
      ASSERT_EQ(p == nullptr, s == nullptr) << e.id;
      if (p != nullptr) {
        ASSERT_EQ(p->count, s->count) << e.id;
      }
    }
    // First sight first: the ranks are taken from the entries' order.
    if (c.keep_order) {
      ASSERT_EQ(Walk(shared, IdOrder::kFirstSeen), Walk(plain, IdOrder::kFirstSeen));
    }
    for (const IdOrder by : {IdOrder::kOld, IdOrder::kDegreeDesc, IdOrder::kDegreeAsc}) {
      ASSERT_EQ(Walk(shared, by), Walk(plain, by)) << static_cast<int>(by);
    }
  }
}

}  // namespace
