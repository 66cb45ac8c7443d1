#include "run/state/sparse_id_map.h"

#include <gtest/gtest.h>

namespace {

// Entries whose hashes share the slot, and all or none of the tag, in one
// sub-table: each is found as itself, never as another that shares its
// tag, and a probe steps past those whose tag differs.
TEST(SparseIdMapTest, EntriesSharingSlotsAndTagsAreTold) {
  struct Row {
    const char* what;
    uint64_t step;  // between the hashes of successive IDs
  };
  const Row rows[] = {
      {"same slot and tag", 0},
      {"same slot, tags apart", 1},
  };
  for (const Row& r : rows) {
    SparseIdMap map;
    SubTable& t = map.tables[0];
    constexpr uint64_t kHash = 0x0012345600abcdefULL;
    const int n = 700;  // within the first index, so it is never made again
    for (int i = 0; i < n; ++i) {
      bool added = false;
      IdEntry& e = FindOrAddInSubTable(t, 1000 + i, kHash + r.step * uint64_t(i), added);
      ASSERT_TRUE(added) << r.what << " " << i;
      e.count = i;
    }
    ASSERT_EQ(t.size, uint32_t(n)) << r.what;
    for (int i = n; i-- > 0;) {
      bool added = true;
      IdEntry& e = FindOrAddInSubTable(t, 1000 + i, kHash + r.step * uint64_t(i), added);
      EXPECT_FALSE(added) << r.what << " " << i;
      EXPECT_EQ(&e - t.entries, i) << r.what;
      EXPECT_EQ(e.old_id, 1000 + i) << r.what;
      EXPECT_EQ(e.count, i) << r.what;
    }
  }
}

// A sub-table grown through many sizes of its index still finds every ID
// and no other, as its slots give the tag fewer bits.
TEST(SparseIdMapTest, EveryIdIsFoundAsTheIndexGrows) {
  SparseIdMap map;
  constexpr int kIds = 1 << 20;
  for (int64_t i = 0; i < kIds; ++i) FindOrAddId(map, i * 7919 + 3).count = i;
  ASSERT_EQ(map.distinct, kIds);
  for (int64_t i = 0; i < kIds; ++i) {
    const IdEntry* e = FindId(map, i * 7919 + 3);
    ASSERT_NE(e, nullptr) << i;
    ASSERT_EQ(e->count, i);
    ASSERT_EQ(FindId(map, i * 7919 + 4), nullptr) << i;
  }
}

}  // namespace
