// The translation index against the sparse map it is made from: the same
// new ID for every ID held, not retained or absent.
#include "run/state/translation_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "run/state/id_map.h"

namespace {

struct MapCase {
  const char* what;
  std::vector<int64_t> ids;  // counted in turn, repeats allowed
  int drop_every = 3;        // every so many IDs of the walk has no new ID; 1: none has one
};

std::vector<int64_t> Random(int n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<int64_t> ids;
  for (int i = 0; i < n; ++i) {
    ids.push_back(static_cast<int64_t>(rng() >> 1) % (i % 2 == 1 ? 5000 : INT64_MAX));
  }
  return ids;
}

TEST(TranslationIndexTest, GivesTheNewIdsOfTheMap) {
  const MapCase cases[] = {
      {"no ID", {}},
      {"one ID: every other sub-table left empty", {42}},
      {"0 and 2^63-1", {0, INT64_MAX, 1, INT64_MAX - 1, 0, INT64_MAX}},
      {"none retained", {5, 6, 7, 8}, 1},
      {"every ID retained", Random(3000, 2), 1000000},
      {"many IDs, with repeats", Random(200000, 9)},
  };
  for (const MapCase& c : cases) {
    for (const IdOrder by :
         {IdOrder::kOld, IdOrder::kDegreeDesc, IdOrder::kDegreeAsc, IdOrder::kFirstSeen}) {
      for (const int threads : {1, 3}) {
        for (const bool set_aside : {true, false}) {
          SCOPED_TRACE(std::string(c.what) + ", order " + std::to_string(static_cast<int>(by)) +
                       ", threads " + std::to_string(threads) + ", rooms " +
                       std::to_string(set_aside));
          SparseIdMap sparse(set_aside);
          sparse.keep_order = true;
          IdMap map{{0, kNoHighest, false, 1, by}, nullptr, &sparse};
          for (int64_t id : c.ids) CountId(map, id);
          IdWalk walk;
          StartIdWalk(map, by, walk);
          int64_t next = 1, seen = 0;
          for (IdEntry e; NextIdEntry(walk, e);) {
            SetNewId(walk, ++seen % c.drop_every == 0 ? kNotRetained : next++);
          }
          std::vector<int64_t> asked = c.ids;
          for (int64_t id : {int64_t{-1}, int64_t{3}, int64_t{43}, INT64_MAX - 2, INT64_MIN}) {
            asked.push_back(id);
          }
          for (int64_t id : Random(2000, 77)) asked.push_back(id);
          std::vector<int64_t> plain;
          for (int64_t id : asked) plain.push_back(NewIdOf(map, id));
          const int64_t distinct = DistinctIds(map);

          MakeTranslationIndex(sparse, threads);
          EXPECT_EQ(MappedBytes(sparse), 0u);  // the entries and their index let go
          EXPECT_EQ(DistinctIds(map), distinct);
          for (size_t i = 0; i < asked.size(); ++i) {
            ASSERT_EQ(NewIdOf(map, asked[i]), plain[i]) << asked[i];
          }
        }
      }
    }
  }
}

}  // namespace
