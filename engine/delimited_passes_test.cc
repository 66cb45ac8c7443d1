/*
 * Runs the passes on small files in a temporary directory. The first test goes the whole way, from
 * counting through numbering to writing, and compares target bytes and tallies; the second stops
 * after the first pass and reads the counts back from the map.
 */
#include "engine/delimited_passes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/engine_test_util.h"
#include "run/state/id_map.h"

namespace {

// New IDs from first in ascending old ID, to every ID that occurred.
void NumberInOldOrder(IdMap& map, int64_t first) {
  IdWalk walk;
  StartIdWalk(map, IdOrder::kOld, walk);
  // The passes give no new IDs themselves, so this stands between them. With lowest 0 and no
  // highest, the IDs 0, 5, 7 and 1099511627776 become 1, 2, 3 and 4.
  for (IdEntry e; NextIdEntry(walk, e);) SetNewId(walk, first++);
}

// Eight lines: two comments, a blank one and five of data, among them a negative ID, a blank first
// field, an ID of 2^40, one CR LF end and a last line without its end.
const char kSnap[] =
    "# Nodes: 4 Edges: 5\n"
    "# FromNodeId\tToNodeId\n"
    "0\t5\n"
    "5\t1099511627776\r\n"
    "\n"
    "7\t-2\n"
    "\t5\n"
    "1099511627776\t7";

TEST(DelimitedPassesTest, BothPassesOverASnapFile) {
  // In the last row 0 and -2 are below 1, both lines with 2^40 are above 10 and one has a blank
  // field, so no data line stays and only the header is written.
  struct Row {
    int64_t lowest;
    int64_t highest;
    bool drop;
    int64_t header;
    std::string target;
    LineCounts counts;  // read, written, blank, below, above, not retained
  } rows[] = {
      {0, kNoHighest, false, 0,
       "# Nodes: 4 Edges: 5\n# FromNodeId\tToNodeId\n1\t2\n2\t4\r\n\n4\t3",
       {8, 6, 1, 1, 0, 0}},
      {0, kNoHighest, true, 0, "1\t2\n2\t4\r\n4\t3", {8, 3, 1, 1, 0, 0}},
      // The first line a header line: copied even where comments are not.
      {1, 10, true, 1, "# Nodes: 4 Edges: 5\n", {8, 1, 1, 2, 2, 0}},
  };
  for (const Row& r : rows) {
    for (const DataPath& path : {kPlainPath, DataPath{}}) {
      EngineRig rig;
      rig.io.path = path;
      rig.OpenData(1, "edges.tsv", kSnap);
      rig.OpenOutput(2, "edges.new");
      DelimitedLayout layout;
      layout.drop_comments = r.drop;
      layout.header = r.header;
      SparseIdMap sparse;
      IdMap map{{r.lowest, r.highest, false, 1, IdOrder::kOld}, nullptr, &sparse};
      DelimitedFirstPass(rig.io, map, 1, layout, false);
      NumberInOldOrder(map, 1);
      LineCounts counts;
      DelimitedSecondPass(rig.io, map, 1, 2, layout, &counts);
      const OtherLineCounts& others = counts.others;
      EXPECT_EQ(rig.CloseAndRead("edges.new"), r.target);
      EXPECT_EQ(rig.ReadBytes(rig.Path("edges.tsv")), kSnap);
      EXPECT_EQ(counts.read, r.counts.read);
      EXPECT_EQ(counts.written, r.counts.written);
      EXPECT_EQ(counts.blank, r.counts.blank);
      EXPECT_EQ(counts.zero_or_below, r.counts.zero_or_below);
      EXPECT_EQ(counts.above_highest, r.counts.above_highest);
      EXPECT_EQ(counts.not_retained, r.counts.not_retained);
      EXPECT_EQ(others.header, r.header);
      // The same whether comments are copied or dropped, as the tally takes them before that
      // choice.
      EXPECT_EQ(others.comments, 2 - r.header);
      EXPECT_EQ(others.blank, 1);
    }
  }
}

TEST(DelimitedPassesTest, LinkEndsOnTheDenseFormToo) {
  // With links counted, an ID counts its link ends; a line whose other ID
  // is not legal gives none.
  EngineRig rig;
  rig.OpenData(1, "e.csv", "1,2\n2,3\n3,99\n2,2\n");
  // One open unit serves both rounds because the first pass rewinds it.
  for (bool dense : {true, false}) {
    DelimitedLayout layout;
    ParseSeparator("comma", layout);
    SparseIdMap sparse;
    IdMap map{{1, 10, true, 1, IdOrder::kOld}, dense ? rig.tables.get() : nullptr,
              dense ? nullptr : &sparse};
    DelimitedFirstPass(rig.io, map, 1, layout, true);
    IdWalk walk;
    StartIdWalk(map, IdOrder::kOld, walk);
    std::string seen;
    for (IdEntry e; NextIdEntry(walk, e);) {
      seen += std::to_string(e.old_id) + ":" + std::to_string(e.count) + " ";
    }
    // "1,2" and "2,3" give one end to each of their IDs, "3,99" gives none as 99 is above 10, and
    // "2,2" gives two to ID 2: 1 + 1 + 2 = 4.
    EXPECT_EQ(seen, "1:1 2:4 3:1 ") << (dense ? "dense" : "sparse");
  }
}

}  // namespace
