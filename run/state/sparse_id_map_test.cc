#include "run/state/sparse_id_map.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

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
// and no other, as its slots give the tag fewer bits: in the rooms set
// aside for the sub-tables and in mappings of their own.
TEST(SparseIdMapTest, EveryIdIsFoundAsTheIndexGrows) {
  for (const bool set_aside : {true, false}) {
    SparseIdMap map(set_aside);
    constexpr int kIds = 1 << 20;
    for (int64_t i = 0; i < kIds; ++i) FindOrAddId(map, i * 7919 + 3).count = i;
    ASSERT_EQ(map.distinct, kIds);
    for (int64_t i = 0; i < kIds; ++i) {
      const IdEntry* e = FindId(map, i * 7919 + 3);
      ASSERT_NE(e, nullptr) << set_aside << " " << i;
      ASSERT_EQ(e->count, i);
      ASSERT_EQ(FindId(map, i * 7919 + 4), nullptr) << i;
    }
  }
}

// A sub-table that outgrows its room, entries and index, moves out of it
// with every entry as it was, and its index then lives in a mapping of its
// own; the room left behind is never read again.
TEST(SparseIdMapTest, ASubTableOutgrowsItsRoom) {
  SparseIdMap map;
  if (map.rooms == nullptr) GTEST_SKIP() << "no address space set aside here (a limit is set)";
  SubTable& t = map.tables[7];
  const char* room = t.room;
  auto in_room = [room](const void* at) {
    return static_cast<const char*>(at) >= room &&
           static_cast<const char*>(at) < room + (size_t{6} << 20);
  };
  // IDs of sub-table 7, past 4 MiB of entries and 1 MiB of index.
  std::vector<int64_t> ids;
  for (int64_t id = 1; ids.size() < 400000; ++id) {
    if (SubTableOf(IdHash(id)) == 7) ids.push_back(id);
  }
  bool seen_in_room = false;
  for (size_t i = 0; i < ids.size(); ++i) {
    bool added = false;
    FindOrAddInSubTable(t, ids[i], IdHash(ids[i]), added).count = ids[i] * 3;
    ASSERT_TRUE(added) << i;
    if (i == 1000) seen_in_room = in_room(t.entries) && in_room(t.index);
  }
  EXPECT_TRUE(seen_in_room);
  EXPECT_FALSE(in_room(t.entries));
  EXPECT_FALSE(in_room(t.index));
  for (size_t i = 0; i < ids.size(); ++i) {
    bool added = true;
    const IdEntry& e = FindOrAddInSubTable(t, ids[i], IdHash(ids[i]), added);
    ASSERT_FALSE(added) << i;
    ASSERT_EQ(&e - t.entries, static_cast<ptrdiff_t>(i));
    ASSERT_EQ(e.count, ids[i] * 3);
  }
}

}  // namespace
