// The batched translation of lines of separated fields against
// TranslateLines line by line: the same lines written, with the same new
// IDs and kinds, the same tally of the others.
#include "engine/batched_fields.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string Written(const DataLine* lines, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += std::to_string(static_cast<int>(lines[i].kind)) + " " + std::to_string(lines[i].ids[0]) +
           " " + std::to_string(lines[i].ids[1]) + " " + std::string(lines[i].record) + " " +
           std::to_string(lines[i].id_begin[1]) + "\n";
  }
  return out;
}

std::string Tally(const LineCounts& c) {
  return std::to_string(c.read) + " " + std::to_string(c.written) + " " + std::to_string(c.blank) +
         " " + std::to_string(c.zero_or_below) + " " + std::to_string(c.above_highest) + " " +
         std::to_string(c.not_retained) + " " + std::to_string(c.others.header) + " " +
         std::to_string(c.others.comments) + " " + std::to_string(c.others.blank);
}

// Data lines with IDs held and not held, retained and not, blank fields,
// 0, negative IDs and IDs past the highest, among header, comment and blank
// lines; one and two IDs a line, comments copied and dropped, with and
// without a tally, up to 600 lines (more than one batch of look-ups).
TEST(BatchedFieldsTest, SameLinesAndTallyAsLineByLine) {
  std::mt19937_64 rng(23);
  static const char* const kTexts[] = {"a", "bb", "ccc"};
  for (int round = 0; round < 48; ++round) {
    SCOPED_TRACE(round);
    const bool two = round % 4 != 3;
    SparseIdMap sparse;
    const IdMap map{
        {round % 2 == 0 ? 0 : 1, round % 3 == 0 ? 900000 : kNoHighest, false, 1, IdOrder::kOld},
        nullptr,
        &sparse};
    for (int id = 0; id < 2000; ++id) {
      if (rng() % 3 != 0)
        FindOrAddId(sparse, id * 499).new_id = rng() % 5 == 0 ? kNotRetained : id + 1;
    }
    auto id = [&]() -> int64_t {
      switch (rng() % 8) {
        case 0: return 0;
        case 1: return -12;
        case 2: return 999999999;
        default: return static_cast<int64_t>(rng() % 2500) * 499;
      }
    };
    const int count = 1 + static_cast<int>(rng() % 600);
    std::vector<DataLine> a(static_cast<size_t>(count));
    for (DataLine& line : a) {
      const int kind = static_cast<int>(rng() % 10);
      line.kind = kind == 0 ? LineKind::kHeader
                  : kind == 1 ? LineKind::kComment
                  : kind == 2 ? LineKind::kBlank
                              : LineKind::kData;
      line.record = kTexts[rng() % 3];
      line.id_begin = {rng() % 5, rng() % 5};
      if (line.kind != LineKind::kData) continue;
      for (size_t k = 0; k < 2; ++k) {
        line.blank[k] = rng() % 10 == 0;
        line.ids[k] = line.blank[k] ? 0 : id();
      }
    }
    static const NewIdTableType kNoTable{};
    static const PreparedDescriptor kNoDescriptor{};
    for (const bool with_tally : {true, false}) {
      for (const bool drop : {false, true}) {
        std::vector<DataLine> b = a, c = a;
        Translation plain{kNoTable, 0, two, kNoDescriptor, nullptr, &map, drop, false, true};
        Translation batched = plain;
        batched.batched = true;
        LineCounts tally_plain, tally_batched;
        const int n1 = TranslateLines(b.data(), count, plain, with_tally ? &tally_plain : nullptr);
        const int n2 =
            TranslateLines(c.data(), count, batched, with_tally ? &tally_batched : nullptr);
        ASSERT_EQ(n2, n1);
        ASSERT_EQ(Written(c.data(), n2), Written(b.data(), n1));
        ASSERT_EQ(Tally(tally_batched), Tally(tally_plain));
      }
    }
  }
}

}  // namespace
