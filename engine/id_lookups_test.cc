// Batched look-ups, in the entries and in the translation index, against
// FindId one ID at a time.
#include "engine/id_lookups.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "run/state/translation_index.h"

namespace {

// IDs the map holds and IDs it does not, over the whole 64-bit range, in
// batches of every size about the batch's: the answers of FindId.
TEST(IdLookupsTest, SameNewIdsAsFindId) {
  for (const int held : {0, 1, 300, 50000}) {
    SCOPED_TRACE(held);
    std::mt19937_64 rng(static_cast<uint64_t>(held) + 7);
    SparseIdMap map;
    std::vector<int64_t> ids;
    for (int i = 0; i < held; ++i) {
      const int64_t id = static_cast<int64_t>(rng());
      IdEntry& e = FindOrAddId(map, id);
      e.new_id = rng() % 4 == 0 ? kNotRetained : i;
      ids.push_back(id);
    }
    for (int i = 0; i < 2000; ++i)
      ids.push_back(static_cast<int64_t>(rng() % 3 == 0 ? rng() % 1000 : rng()));
    std::shuffle(ids.begin(), ids.end(), rng);
    std::vector<int64_t> rule;
    for (const int64_t id : ids) {
      const IdEntry* e = FindId(map, id);
      rule.push_back(e == nullptr ? kNotRetained : e->new_id);
    }
    // In the map's entries, then in the translation index made from them.
    for (const bool translated : {false, true}) {
      SCOPED_TRACE(translated ? "translation index" : "entries");
      if (translated) MakeTranslationIndex(map, 2);
      for (const int n : {1, kLookupBatch - 1, kLookupBatch, kLookupBatch + 1, 1000}) {
        for (size_t from = 0; from + static_cast<size_t>(n) <= ids.size();
             from += static_cast<size_t>(n) * 7) {
          std::vector<int64_t> out(static_cast<size_t>(n), 12345);
          NewIdsOf(map, ids.data() + from, n, out.data());
          for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            ASSERT_EQ(out[i], rule[from + i]) << ids[from + i];
          }
        }
      }
    }
  }
}

}  // namespace
