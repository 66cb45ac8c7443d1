#include "run/state/sparse_walk_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A map of about n IDs whose sub-tables differ much in size (most IDs fall
// into the first few) and whose counts tie often; the same every time.
void FillMap(SparseIdMap& map, int n, IdOrder by) {
  map.keep_order = by == IdOrder::kFirstSeen;
  std::mt19937_64 random(11);
  for (int i = 0; i < n; ++i) {
    const int64_t id = static_cast<int64_t>(random() >> 20) - (int64_t{1} << 42);
    if (SubTableOf(IdHash(id)) >= 16 && random() % 8 != 0) continue;
    FindOrAddId(map, id).count += static_cast<int64_t>(random() % 4);
  }
  if (map.keep_order) RankByFirstSight(map);
}

// The order worked out on threads is the one the rule's merge gives, for
// every order, small maps and large, with as many threads as sub-tables
// to merge or fewer; the index still finds every ID.
TEST(SparseWalkOrderTest, ThreadsWalkAsTheRuleDoes) {
  for (IdOrder by :
       {IdOrder::kOld, IdOrder::kDegreeDesc, IdOrder::kDegreeAsc, IdOrder::kFirstSeen}) {
    for (int n : {0, 1, 5000, 600000}) {
      SparseIdMap rule;
      FillMap(rule, n, by);
      SortSubTables(rule, by);
      std::vector<IdEntry> expected;
      SparseWalk walk;
      StartSparseWalk(rule, by, walk);
      for (IdEntry* e; (e = NextSparseEntry(walk)) != nullptr;) expected.push_back(*e);
      for (int threads : {1, 2, 7}) {
        SCOPED_TRACE(testing::Message() << "order " << static_cast<int>(by) << ", " << n
                                        << " IDs, " << threads << " threads");
        SparseIdMap map;
        FillMap(map, n, by);
        SortSubTablesOnThreads(map, by, threads);
        // Twice: the second time the sub-tables are in order already.
        for (int again = 0; again < 2; ++again) {
          SparseWalk fast;
          StartRecordedWalk(map, by, threads, fast);
          size_t i = 0;
          for (IdEntry* e; (e = NextSparseEntry(fast)) != nullptr; ++i) {
            ASSERT_LT(i, expected.size());
            ASSERT_EQ(e->old_id, expected[i].old_id) << i;
            ASSERT_EQ(e->count, expected[i].count) << i;
            e->new_id = static_cast<int64_t>(i);
          }
          EXPECT_EQ(i, expected.size());
          SortSubTablesOnThreads(map, by, threads);
        }
        // Cut into windows, each walked on its own, in turn: the same.
        for (size_t window : {size_t{1}, size_t{7}, size_t{8192}}) {
          if (window == 1 && expected.size() > 5000) continue;
          SparseWalk fast;
          StartRecordedWalk(map, by, threads, fast);
          WalkWindows windows;
          CutIntoWindows(fast, window, threads, windows);
          EXPECT_EQ(windows.count, (expected.size() + window - 1) / window);
          size_t i = 0;
          for (size_t w = windows.count; w-- > 0;) {
            WindowWalk ww;
            StartWindowWalk(fast, windows, w, ww);
            i = w * window;
            for (IdEntry* e; (e = NextWindowEntry(ww)) != nullptr; ++i) {
              ASSERT_LT(i, expected.size());
              ASSERT_EQ(e->old_id, expected[i].old_id) << "window " << window << ", " << i;
            }
            EXPECT_EQ(i, std::min(expected.size(), (w + 1) * window));
          }
        }
        for (size_t i = 0; i < expected.size(); i += 97) {
          const IdEntry* e = FindId(map, expected[i].old_id);
          ASSERT_NE(e, nullptr);
          EXPECT_EQ(e->new_id, static_cast<int64_t>(i));
        }
      }
    }
  }
}

}  // namespace
