/*
 * Tests the ID map by giving the same IDs to two forms of it, or to one form and a plain std::map,
 * and comparing what comes back. The rounds follow the order of a run: count, walk, give new IDs,
 * look them up. Random generators have fixed seeds, so a failure repeats. The ranges drawn go past
 * the legal ones on purpose, to show that illegal IDs leave no trace.
 */
#include "run/state/id_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

// The entries a walk gives, in its order.
std::vector<IdEntry> Walked(IdMap& map, IdOrder by) {
  std::vector<IdEntry> out;
  IdWalk walk;
  StartIdWalk(map, by, walk);
  for (IdEntry e; NextIdEntry(walk, e);) out.push_back(e);
  return out;
}

// With links counted, an ID whose partners were illegal must still be walked, with count 0, in the
// sparse form as in the dense one.
TEST(IdMapTest, BothFormsCountAndWalkTheSameIds) {
  for (bool links : {false, true}) {
    SCOPED_TRACE(links);
    auto tables = std::make_unique<IdTables>();
    SparseIdMap sparse;
    const IdRules rules{1, 300, links, 1, IdOrder::kOld};
    IdMap dense_map{rules, tables.get(), nullptr};
    IdMap sparse_map{rules, nullptr, &sparse};
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
      // Draws -10 to 309, so IDs fall outside the legal 1 to 300 on both sides.
      const int64_t a = static_cast<int64_t>(random() % 320) - 10;
      const int64_t b = static_cast<int64_t>(random() % 320) - 10;
      for (IdMap* m : {&dense_map, &sparse_map}) {
        CountId(*m, a);
        CountId(*m, b);
        // CountLinkEnds takes legal IDs only; -10 would index in front of the dense table.
        if (links && IsLegal(m->rules, a) && IsLegal(m->rules, b)) CountLinkEnds(*m, a, b);
      }
    }
    const std::vector<IdEntry> d = Walked(dense_map, IdOrder::kOld);
    const std::vector<IdEntry> s = Walked(sparse_map, IdOrder::kOld);
    // Equal lengths are required before the loop, which indexes both lists by the length of the
    // first.
    ASSERT_EQ(d.size(), s.size());
    EXPECT_EQ(DistinctIds(dense_map), DistinctIds(sparse_map));
    for (size_t i = 0; i < d.size(); ++i) {
      ASSERT_EQ(d[i].old_id, s[i].old_id) << i;
      ASSERT_EQ(d[i].count, s[i].count) << i;
      ASSERT_EQ(d[i].new_id, kNotRetained);
    }
  }
}

TEST(IdMapTest, NewIdsAreFoundAfterEveryOrder) {
  // IDs spread over the whole 64-bit range and as many as make every
  // sub-table grow several times.
  std::mt19937_64 random(11);
  std::map<int64_t, int64_t> counts;
  std::vector<int64_t> first_seen;
  SparseIdMap sparse;
  // Has to be set before the first ID is counted, or the order of first sight could not be told
  // later.
  sparse.keep_order = true;
  IdMap map{{INT64_MIN, kNoHighest, false, 0, IdOrder::kFirstSeen}, nullptr, &sparse};
  for (int i = 0; i < 300000; ++i) {
    // One ID in three is random and will hardly repeat; the rest fall in 0 to 976 and come back
    // about 200 times each, which gives the degree orders both long ties and high counts.
    const int64_t id = i % 3 == 0 ? static_cast<int64_t>(random()) : static_cast<int64_t>(i % 977);
    if (counts[id]++ == 0) first_seen.push_back(id);
    CountId(map, id);
  }
  for (IdOrder by : {IdOrder::kFirstSeen, IdOrder::kDegreeDesc, IdOrder::kDegreeAsc,
                     IdOrder::kOld}) {
    SCOPED_TRACE(static_cast<int>(by));
    std::vector<int64_t> expected;
    // std::map gives its keys in ascending order, so this is already the old-ID order.
    for (const auto& [id, count] : counts) expected.push_back(id);
    if (by == IdOrder::kFirstSeen) expected = first_seen;
    if (by == IdOrder::kDegreeDesc || by == IdOrder::kDegreeAsc) {
      // A stable sort keeps that ascending order among equal counts, which makes it the rule for
      // ties that the walk has to follow.
      std::stable_sort(expected.begin(), expected.end(), [&](int64_t a, int64_t b) {
        return by == IdOrder::kDegreeDesc ? counts[a] > counts[b] : counts[a] < counts[b];
      });
    }
    IdWalk walk;
    StartIdWalk(map, by, walk);
    size_t n = 0;
    for (IdEntry e; NextIdEntry(walk, e); ++n) {
      ASSERT_LT(n, expected.size());
      ASSERT_EQ(e.old_id, expected[n]) << n;
      ASSERT_EQ(e.count, counts[e.old_id]);
      // Every order renumbers the same map, so the lookups below also show that the new number
      // replaced the one from the round before. Place 0 gets new ID 0, which must count as a real
      // one here.
      SetNewId(walk, static_cast<int64_t>(n) * 2);
    }
    ASSERT_EQ(n, expected.size());
    // A sample of every 97th place: place 97 must have new ID 194.
    for (size_t i = 0; i < expected.size(); i += 97) {
      ASSERT_EQ(NewIdOf(map, expected[i]), static_cast<int64_t>(i) * 2);
    }
  }
  // 1000977 is legal, as the range has no ends, but it was never counted.
  EXPECT_EQ(NewIdOf(map, 977 + 1000000), kNotRetained);
  EXPECT_EQ(DistinctIds(map), static_cast<int64_t>(counts.size()));
}

// The span form walks, numbers and finds as the sparse form does, in every
// order, with links counted or not.
TEST(IdMapTest, TheSpanFormAgreesWithTheSparseForm) {
  for (bool links : {false, true}) {
    for (IdOrder by : {IdOrder::kOld, IdOrder::kDegreeDesc, IdOrder::kDegreeAsc,
                       IdOrder::kFirstSeen}) {
      SCOPED_TRACE(static_cast<int>(by) * 2 + links);
      SparseIdMap sparse;
      SpanIdMap span;
      // Both forms are told to keep the order of first sight, and only in the round that walks by
      // it.
      sparse.keep_order = by == IdOrder::kFirstSeen;
      MakeSpanIdMap(span, 0, 5000, sparse.keep_order);
      const IdRules rules{0, 5000, links, 7, by};
      IdMap maps[] = {{rules, nullptr, &sparse, nullptr}, {rules, nullptr, nullptr, &span}};
      std::mt19937 random(3);
      for (int i = 0; i < 20000; ++i) {
        // The first ID runs to 5199 and so is sometimes illegal; the second stays below 40, is
        // always legal and gathers high counts, so only the first is tested before a link is
        // counted.
        const int64_t a = static_cast<int64_t>(random() % 5200), b = random() % 40;
        for (IdMap& m : maps) {
          CountId(m, a);
          CountId(m, b);
          if (links && IsLegal(rules, a)) CountLinkEnds(m, a, b);
        }
      }
      IdWalk walks[2];
      for (int f = 0; f < 2; ++f) StartIdWalk(maps[f], by, walks[f]);
      int64_t n = 0;
      // The sparse walk leads and the span walk must keep step; the check after the loop shows
      // that the span form has no entries left over.
      for (IdEntry e[2]; NextIdEntry(walks[0], e[0]); ++n) {
        ASSERT_TRUE(NextIdEntry(walks[1], e[1]));
        ASSERT_EQ(e[0].old_id, e[1].old_id) << n;
        ASSERT_EQ(e[0].count, e[1].count) << n;
        // Every third ID is left without a new one, and the others count down from the top of the
        // range: the second gets INT64_MAX - 1. Values this large would break a span mark that did
        // not have room for the 2 added to it.
        const int64_t new_id = n % 3 == 0 ? kNotRetained : INT64_MAX - n;
        for (IdWalk& w : walks) SetNewId(w, new_id);
      }
      IdEntry end;
      EXPECT_FALSE(NextIdEntry(walks[1], end));
      EXPECT_EQ(DistinctIds(maps[0]), DistinctIds(maps[1]));
      // Goes one past the legal range below and well past it above, so illegal, absent, removed
      // and renumbered IDs are compared alike.
      for (int64_t id = -1; id <= 5201; ++id) {
        ASSERT_EQ(NewIdOf(maps[0], id), NewIdOf(maps[1], id)) << id;
      }
    }
  }
}

TEST(IdMapTest, IllegalIdsAreNeitherCountedNorFound) {
  SparseIdMap sparse;
  IdMap map{{0, 10, false, 1, IdOrder::kOld}, nullptr, &sparse};
  // Both limits belong to the range: of these six only 0 and 10 are entered.
  for (int64_t id : {int64_t{-1}, int64_t{11}, INT64_MIN, INT64_MAX, int64_t{0}, int64_t{10}}) {
    CountId(map, id);
  }
  EXPECT_EQ(DistinctIds(map), 2);
  const std::vector<IdEntry> walked = Walked(map, IdOrder::kOld);
  ASSERT_EQ(walked.size(), 2u);
  EXPECT_EQ(walked[0].old_id, 0);
  EXPECT_EQ(walked[1].old_id, 10);
  EXPECT_EQ(NewIdOf(map, 11), kNotRetained);
}

}  // namespace
