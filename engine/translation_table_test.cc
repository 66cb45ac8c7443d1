/*
 * Runs the two table builders on known counts and compares the print file, character for
 * character, and the new IDs with what the counts call for. The narrow tests go through TableRun:
 * counts are put into the rig's tables, by hand or by FirstPass, Build numbers the IDs, and Print
 * closes the print unit and reads the file back, so it comes last. The wide test has no expected
 * text; it takes the one-thread result as the standard for 2 and 7 threads.
 */
#include "engine/translation_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "engine/first_pass.h"

namespace {

using Counts = std::map<int, int32_t>;
using Records = std::vector<std::string>;

const std::string kHeading = "  NEW   OLD   COUNT";

// The report heading records for these limits, as the print file holds them.
Records ReportHeading(const std::string& limits) {
  // The caller supplies the limits with their padding, each number right-aligned in three columns:
  // "  5 or more than  12" for 5..12.
  return {"", "", "", "  Here are the nodes with less than" + limits + " links.",
          "  They will not be included in the new list of ID numbers or",
          "  in the new data files.", "", "", "  Old ID#   no. links"};
}

// Takes a by value, so the caller's records stay as they are and calls can be nested to put
// heading, table and report together.
Records Join(Records a, const Records& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds the table over the given counts, the print file open on its unit.
struct TableRun {
  EngineRig rig;
  // No row expects -1, so a build that failed to set the next new ID would show.
  int16_t next_new_id = -1;

  TableRun() { rig.OpenOutput(kPrintUnit, "print.txt"); }
  // The limits count only with remove_isolates; the rows without it pass 0, 0 and still retain IDs
  // that occurred 3 times.
  void Build(int16_t highest, bool remove_isolates, int16_t min_links,
             int16_t max_links) {
    IdTables& t = *rig.tables;
    BuildTranslationTable(rig.io, t.OccurrenceTable, t.NewIdTable, highest,
                          remove_isolates, t.LinkCountTable, next_new_id,
                          min_links, max_links);
  }
  // Closes the print unit before reading, so nothing more can be built into this file afterwards.
  std::string Print() { return rig.CloseAndRead("print.txt"); }
};

TEST(TranslationTableTest, RetainsNumbersAndReportsAsTheCountsSay) {
  struct Row {
    const char* name;
    int16_t highest;
    bool remove_isolates;
    int16_t min_links, max_links;
    // Only the IDs a row cares about are listed. Without isolate removal the COUNT column shows
    // occurrences, with it the links: ID 2 with 2 links gives "      1     2    2".
    Counts occurrences, links;
    Counts new_ids;
    int16_t next_new_id;
    // Table records have fields of 7, 6 and 5 columns with no blank forced between them, so ID 7
    // with count 40000 reads "740000", and 100000, a digit too wide, becomes "*****".
    Records print;
  } rows[] = {
      {"occurrences decide without isolate removal", 20, false, 0, 0,
       {{3, 3}, {7, 2}, {9, 2}, {12, 1}}, {{5, 4}},
       {{3, 1}, {7, 2}, {9, 3}, {12, 4}}, 5,
       {kHeading, "      1     3    3", "      2     7    2", "      3     9    2",
        "      4    12    1"}},
      {"no legal ID in the data", 100, false, 0, 0, {}, {}, {}, 1, {kHeading}},
      {"HighestId 1", 1, false, 0, 0, {{1, 1}}, {}, {{1, 1}}, 2,
       {kHeading, "      1     1    1"}},
      {"links 1..4 against limits 2..3; occurrences not consulted", 6, true, 2, 3,
       {{1, 5}, {5, 9}}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}},
       {{2, 1}, {3, 2}}, 3,
       Join({kHeading, "      1     2    2", "      2     3    3"},
            Join(ReportHeading("  2 or more than   3"),
                 {" #      1       1", " #      4       4", " #      5       0",
                  " #      6       0"}))},
      {"limit fields of 3 and 4 columns", 2, true, 5, 12, {}, {{1, 5}, {2, 13}},
       {{1, 1}}, 2,
       Join({kHeading, "      1     1    5"},
            Join(ReportHeading("  5 or more than  12"), {" #      2      13"}))},
      {"every ID dropped for its links: no report", 5, true, 2, 3,
       {{1, 1}, {2, 1}, {3, 1}}, {{1, 1}, {2, 4}}, {}, 1, {kHeading}},
      {"counts past 16 bits shown true, asterisks past 5 columns", 10, false, 0, 0,
       {{7, 40000}, {8, 99999}, {9, 100000}, {10, INT32_MAX}}, {},
       {{7, 1}, {8, 2}, {9, 3}, {10, 4}}, 5,
       {kHeading, "      1     740000", "      2     899999", "      3     9*****",
        "      4    10*****"}},
      {"link counts past 16 bits in the report", 3, true, 1, 999, {},
       {{1, 40000}, {2, 999}, {3, 123456789}}, {{2, 1}}, 2,
       Join({kHeading, "      1     2  999"},
            Join(ReportHeading("  1 or more than 999"),
                 {" #      1   40000", " #      3********"}))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TableRun run;
    IdTables& t = *run.rig.tables;
    for (auto [id, n] : row.occurrences) t.OccurrenceTable[id] = n;
    for (auto [id, n] : row.links) t.LinkCountTable[id] = n;
    run.Build(row.highest, row.remove_isolates, row.min_links, row.max_links);
    EXPECT_EQ(run.next_new_id, row.next_new_id);
    // Goes on to kMaxId, past the row's highest, so a new ID given to an ID outside the run is
    // caught too.
    for (int i = 0; i <= kMaxId; ++i) {
      auto it = row.new_ids.find(i);
      ASSERT_EQ(t.NewIdTable[i], it == row.new_ids.end() ? 0 : it->second) << "ID " << i;
    }
    EXPECT_EQ(run.Print(), FileLines(row.print));
  }
}

TEST(TranslationTableTest, WritesItsMessageToTheConsole) {
  TableRun run;
  run.Build(10, false, 0, 0);
  // The line break comes before the text and none follows it.
  EXPECT_EQ(run.rig.Console(),
            "\r\n    Making a translation table    OLD ID# <----> NEW ID#");
}

TEST(TranslationTableTest, TableAndReportNameEveryIdOnceUpToThirtyThousand) {
  TableRun run;
  IdTables& t = *run.rig.tables;
  // With limits 2..3, IDs 100 and 200 are retained, while 30000 has one link too few and must end
  // the report.
  t.LinkCountTable[100] = 2;
  t.LinkCountTable[200] = 3;
  t.LinkCountTable[30000] = 1;
  run.Build(30000, true, 2, 3);
  EXPECT_EQ(run.next_new_id, 3);

  std::string print = run.Print();
  Records lines;
  for (size_t start = 0; start < print.size();) {
    size_t end = print.find("\r\n", start);
    // Must stop the test: npos + 2 wraps round to 1, and the loop would start over near the front
    // of the file.
    ASSERT_NE(end, std::string::npos);
    lines.push_back(print.substr(start, end - start));
    start = end + 2;
  }
  Records head = Join({kHeading, "      1   100    2", "      2   200    3"},
                      ReportHeading("  2 or more than   3"));
  // Of 30000 IDs two are in the table, which leaves 29998 for the report. Checked first because
  // the next line steps head.size() records into lines.
  ASSERT_EQ(lines.size(), head.size() + 29998);
  EXPECT_EQ(Records(lines.begin(), lines.begin() + head.size()), head);
  EXPECT_EQ(lines[head.size()], " #      1       0");
  EXPECT_EQ(lines.back(), " #  30000       1");

  // Every report record names the next ID not in the table, with 0 links.
  int expected_id = 1;
  for (size_t i = head.size(); i < lines.size(); ++i, ++expected_id) {
    // One step is enough, since 100 and 200 are not neighbours.
    if (expected_id == 100 || expected_id == 200) ++expected_id;
    // " #", an ID in 7 columns and a count in 8 make 17. The length is settled before the substr
    // calls, which throw when they start past the end.
    ASSERT_EQ(lines[i].size(), 17u) << lines[i];
    ASSERT_EQ(lines[i].substr(0, 3), " # ");
    ASSERT_EQ(std::stoi(lines[i].substr(3, 6)), expected_id) << lines[i];
    ASSERT_EQ(std::stoi(lines[i].substr(9)), expected_id == 30000 ? 1 : 0) << lines[i];
  }
  // 29998 records and two skipped IDs, counted from 1, end one past 30000.
  EXPECT_EQ(expected_id, 30001);
}

// The first passes and the table together, from data files.
TEST(TranslationTableTest, FromDataFiles) {
  struct Row {
    const char* name;
    std::vector<std::string> primary, secondary;
    Records print;
    int16_t next_new_id;
  } rows[] = {
      {"pairs 3-7, 7-9, 3-9, 12-3",
       {"    3    7", "    7    9", "    3    9", "   12    3"}, {},
       {kHeading, "      1     3    3", "      2     7    2", "      3     9    2",
        "      4    12    1"},
       5},
      {"an ID read once in each file counts 2",
       {"    5    0"}, {"    0    5", "    6   99"},
       {kHeading, "      1     5    2", "      2     6    1"}, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TableRun run;
    IdTables& t = *run.rig.tables;
    run.rig.OpenData(kPrimaryDataUnit, "primary.txt", DataLines(row.primary));
    // The highest ID is 20, so the 99 in "    6   99" leaves no record in the table, nor does the
    // 0 beside an ID.
    FirstPass(run.rig.io, t.OccurrenceTable, t.LinkCountTable, 2, kPrimaryDataUnit,
              Descriptor("(I5,I5)"), 20, false);
    if (!row.secondary.empty()) {
      run.rig.OpenData(kSecondaryDataUnit, "secondary.txt", DataLines(row.secondary));
      // Adds to the same tables as the first pass without clearing them, which is how ID 5, read
      // once in each file, comes to a count of 2.
      FirstPass(run.rig.io, t.OccurrenceTable, t.LinkCountTable, 2,
                kSecondaryDataUnit, Descriptor("(I5,I5)"), 20, false);
    }
    run.Build(20, false, 0, 0);
    EXPECT_EQ(run.next_new_id, row.next_new_id);
    EXPECT_EQ(run.Print(), FileLines(row.print));
  }
}

}  // namespace

namespace {

// A sparse map of many IDs (many windows of the walk, in sub-tables of
// uneven sizes), counts that tie often and reach past the report's limits,
// a few far past.
void FillWideMap(SparseIdMap& map, bool first_seen) {
  map.keep_order = first_seen;
  // The fixed seed makes every call draw the same numbers, so each thread count starts from an
  // equal map.
  std::mt19937_64 random(5);
  for (int i = 0; i < 300000; ++i) {
    // The shift leaves 40 bits, so IDs run from -1000 to 2^40 - 1001, far beyond what the narrow
    // tables index.
    const int64_t id = static_cast<int64_t>(random() >> 24) - 1000;
    // Drops about three in four of the IDs that fall in sub-tables 32 and up, which makes the
    // sizes uneven.
    if (SubTableOf(IdHash(id)) >= 32 && random() % 4 != 0) continue;
    // Now and then a count far above the others, for the fields' widths.
    FindOrAddId(map, id).count += static_cast<int64_t>(random() % 6) + (i % 9973 == 0 ? i : 0);
  }
}

}  // namespace

// On the map's threads, in windows of the walk, the table, its report and
// what the translation finds are those of the one-thread rule, for every
// order, with and without isolate removal; every ID gets the same new ID.
TEST(TranslationTableTest, WideTableOnThreadsAsOnOne) {
  for (IdOrder by :
       {IdOrder::kOld, IdOrder::kDegreeDesc, IdOrder::kDegreeAsc, IdOrder::kFirstSeen}) {
    for (bool isolates : {false, true}) {
      std::string print[2];
      WideChoices found[2];
      std::vector<int64_t> new_ids[2];
      // One thread must come first: its results go to slot 0, and the later runs each overwrite
      // slot 1 and are compared with it.
      for (int threads : {1, 2, 7}) {
        SCOPED_TRACE(testing::Message() << "order " << static_cast<int>(by) << ", isolates "
                                        << isolates << ", " << threads << " threads");
        EngineRig rig;
        rig.OpenOutput(kPrintUnit, "print.txt");
        SparseIdMap sparse;
        FillWideMap(sparse, by == IdOrder::kFirstSeen);
        // The isolates flag, the first new ID 3 and the order are given here and again in wide
        // below; change them together.
        IdMap map{{INT64_MIN, kNoHighest, isolates, 3, by}, nullptr, &sparse, nullptr, threads};
        WideChoices wide;
        wide.Wide = true;
        wide.FirstNewId = 3;
        wide.Order = by;
        wide.MinLinks = 1;
        wide.MaxLinks = 4;
        BuildWideTranslationTable(rig.io, map, isolates, wide);
        const int k = threads == 1 ? 0 : 1;
        print[k] = rig.CloseAndRead("print.txt");
        found[k] = wide;
        new_ids[k].clear();
        // Same seed and formula for every thread count, so the lists of new IDs line up place by
        // place.
        std::mt19937_64 random(5);
        for (int i = 0; i < 300000; ++i) {
          const int64_t id = static_cast<int64_t>(random() >> 24) - 1000;
          if (i % 7 == 0) new_ids[k].push_back(NewIdOf(map, id));
        }
        if (k == 0) continue;
        // Where they part, not the whole files: they are large.
        const size_t at = static_cast<size_t>(
            std::mismatch(print[0].begin(), print[0].end(), print[1].begin(), print[1].end())
                .first -
            print[0].begin());
        // Equality here shows only that the first file is a prefix of the second; the size check
        // after it catches extra text at the end.
        EXPECT_EQ(at, print[0].size()) << print[0].substr(at > 40 ? at - 40 : 0, 80) << "\n"
                                       << print[1].substr(at > 40 ? at - 40 : 0, 80);
        EXPECT_EQ(print[1].size(), print[0].size());
        EXPECT_EQ(found[1].Retained, found[0].Retained);
        EXPECT_EQ(found[1].RemovedBelow, found[0].RemovedBelow);
        EXPECT_EQ(found[1].RemovedAbove, found[0].RemovedAbove);
        EXPECT_EQ(found[1].LargestNewId, found[0].LargestNewId);
        EXPECT_EQ(new_ids[1], new_ids[0]);
      }
      // Two empty tables would agree as well, so the map has to yield a large one for the
      // comparison to mean anything.
      EXPECT_GT(found[0].Retained, 8192 * 3);
      if (isolates) {
        // Likewise for the report, which needs many removed IDs.
        EXPECT_GT(found[0].RemovedBelow + found[0].RemovedAbove, 8192);
      }
    }
  }
}
