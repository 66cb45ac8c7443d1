// The batched translation of a wide run's lines against TranslateLines
// line by line: the same lines written with the same new IDs, the same
// tally of why the others are dropped.
#include "engine/batched_translation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "run/layout/data_line.h"

namespace {

std::string Written(const DataLine* lines, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += std::to_string(lines[i].ids[0]) + " " + std::to_string(lines[i].ids[1]) + " " +
           std::string(lines[i].kept_at, 3) + "\n";
  }
  return out;
}

std::string Tally(const LineCounts& c) {
  return std::to_string(c.read) + " " + std::to_string(c.written) + " " + std::to_string(c.blank) +
         " " + std::to_string(c.zero_or_below) + " " + std::to_string(c.above_highest) + " " +
         std::to_string(c.not_retained);
}

// Lines with IDs held and not held, retained and not, blank fields, 0,
// negative IDs and IDs past the highest, one and two IDs a line, with and
// without a tally, batches of 1 to 256 lines.
TEST(BatchedTranslationTest, SameLinesAndTallyAsLineByLine) {
  std::mt19937_64 rng(19);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const bool two = round % 4 != 3;
    PreparedDescriptor d = PrepareDescriptor(two ? "(I6,1X,I6,3A1)" : "(I6,3A1)");
    d.wide_ids = true;
    SparseIdMap sparse;
    const IdMap map{
        {round % 2 == 0 ? 0 : 1, round % 3 == 0 ? 900000 : kNoHighest, false, 1, IdOrder::kOld},
        nullptr,
        &sparse};
    for (int id = 0; id < 2000; ++id) {
      if (rng() % 3 != 0)
        FindOrAddId(sparse, id * 499).new_id = rng() % 5 == 0 ? kNotRetained : id + 1;
    }
    auto field = [&] {
      switch (rng() % 10) {
        case 0:
          return std::string(6, ' ');
        case 1:
          return std::string("     0");
        case 2:
          return std::string("   -12");
        case 3:
          return std::string("999999");
        default: {
          const std::string v = std::to_string((rng() % 2500) * 499);
          return std::string(6 - std::min<size_t>(6, v.size()), ' ') + v.substr(0, 6);
        }
      }
    };
    const int count = 1 + static_cast<int>(rng() % 256);
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i) records.push_back(field() + (two ? " " + field() : "") + "abc");
    std::vector<DataLine> a(static_cast<size_t>(count)), b(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(ParseDataLine(records[static_cast<size_t>(i)], d, two ? 2 : 1, 3,
                              a[static_cast<size_t>(i)]),
                0);
      a[static_cast<size_t>(i)].record = records[static_cast<size_t>(i)];
      a[static_cast<size_t>(i)].kept_at = a[static_cast<size_t>(i)].kept.data();
      // As the data path marks them for the line-by-line look-ups.
      for (int k = 0; k < (two ? 2 : 1); ++k) {
        DataLine& line = a[static_cast<size_t>(i)];
        line.blank[static_cast<size_t>(k)] =
            line.ids[static_cast<size_t>(k)] == 0 && IdFieldBlank(line.record, d, k);
      }
    }
    for (const bool with_tally : {true, false}) {
      b = a;
      std::vector<DataLine> c = a;
      for (size_t i = 0; i < a.size(); ++i) {
        b[i].kept_at = b[i].kept.data();
        c[i].kept_at = c[i].kept.data();
      }
      static const NewIdTableType kNoTable{};
      Translation plain{kNoTable, 0, two, d, nullptr, &map, false, false};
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

}  // namespace
