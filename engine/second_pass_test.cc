/*
 * Runs the second pass over small files made on the spot and compares the target byte for byte
 * with the expected text. The dense form comes first: which lines are written, how records are
 * laid out, the console message, and what a malformed line leaves behind. Two tests then chain
 * first pass, translation table and second pass on one set of tables, in that order, since each
 * step reads what the one before left there. The last tests do the same on the sparse ID map, over
 * two data paths, and check the line counts too.
 */
#include "engine/second_pass.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "run/state/id_map.h"
#include "engine/first_pass.h"
#include "engine/translation_table.h"
#include "run/io/line_counts.h"
#include "run/io/record_io.h"

namespace {

using Records = std::vector<std::string>;

// A data file on the primary unit, its target on the primary target unit
// and NewIdTable filled from a map.
struct PassRun {
  EngineRig rig;

  // An old ID missing from new_ids keeps the entry the table starts with, and the tests rely on
  // that entry meaning not retained.
  PassRun(const std::string& data, const std::map<int, int16_t>& new_ids) {
    rig.OpenData(kPrimaryDataUnit, "data.txt", data);
    rig.OpenOutput(kPrimaryTargetUnit, "target.txt");
    for (auto [old_id, new_id] : new_ids) rig.tables->NewIdTable[old_id] = new_id;
  }
  void Pass(int16_t ids_per_line, const std::string& descriptor, int16_t kept,
            int16_t highest) {
    SecondPass(rig.io, ids_per_line, rig.tables->NewIdTable, kPrimaryDataUnit,
               kPrimaryTargetUnit, Descriptor(descriptor), kept, highest);
  }
  // Closes the units before reading, so call it after the last Pass of a run.
  std::string Target() { return rig.CloseAndRead("target.txt"); }
};

// Each row isolates one reason for dropping a line, with the other ID good, so a check made on
// only one of the two fields would show. In "    532767" the fields are "    5" and "32767": the
// second fits 16 bits and is merely above 100, so the line is dropped without an error. In "8
// 5" the first field is "8    ", and its trailing blanks do not count as zeros.
TEST(SecondPassTest, WritesOnlyLinesWhoseIdsAreAllLegalAndRetained) {
  // HighestId 100; 5 became 1, 8 became 2, 9 and 100 not retained. Entries
  // 0 and 101 hold numbers, but lie outside 1..HighestId and must never be
  // looked at. Each line gives the target record it yields, or none when it
  // is dropped.
  struct Row {
    std::string line;
    std::optional<std::string> record;
  } rows[] = {
      {"    5    8", "    1    2"},
      {"    5    0", std::nullopt},   // second ID 0
      {"    5     ", std::nullopt},   // second ID blank
      {"    5   -3", std::nullopt},   // negative
      {"    5  101", std::nullopt},   // above HighestId
      {"    532767", std::nullopt},
      {"    5    9", std::nullopt},   // not retained
      {"    5  100", std::nullopt},   // legal, not retained
      {"    9    5", std::nullopt},
      {"    0    5", std::nullopt},
      {"   -5    5", std::nullopt},
      {"  101    5", std::nullopt},
      {"", std::nullopt},
      {"    8    8", "    2    2"},
      {"8    5", "    2    1"},      // the fields as the descriptor places them
      {"  8,5", "    2    1"},       // a comma ends the first field early
  };
  // All rows go through one pass as one file, so the comparison also covers the order of the
  // written lines and that a dropped line leaves no gap.
  std::vector<std::string> lines;
  Records written;
  for (const Row& row : rows) {
    lines.push_back(row.line);
    if (row.record) written.push_back(*row.record);
  }
  PassRun run(DataLines(lines), {{0, 7}, {5, 1}, {8, 2}, {101, 7}});
  run.Pass(2, "(I5,I5)", 0, 100);
  EXPECT_EQ(run.Target(), FileLines(written));
}

// In "(2X,I5,3X,I5,20A1)" the IDs stand in columns 3 to 7 and 11 to 15 and the kept characters
// start at 16. The skipped "ab" and "xyz" come out as blanks, so 40 and 12 become "      9" and "
// 3". The line that ends in column 14 gives a second field of "   1", read as 1 and not as 10,
// hence the new ID 4.
TEST(SecondPassTest, LaysOutTargetRecordsThroughTheDescriptor) {
  struct Row {
    const char* name;
    int16_t ids_per_line;
    std::string descriptor;
    // Caps the characters carried over, even where the descriptor has room for more: 3 of the 20
    // leaves " te" of " text".
    int16_t kept;
    std::string line;
    std::string record;
  } rows[] = {
      {"skips blank, kept characters carried, the rest not", 2,
       "(2X,I5,3X,I5,20A1)", 20,
       "ab   40xyz   12" "twenty characters.." "!" "TAIL",
       "      9       3" "twenty characters.." "!"},
      {"kept characters past the line end are blanks", 2,
       "(2X,I5,3X,I5,20A1)", 20, "ab   40xyz   12short",
       "      9       3short" + std::string(15, ' ')},
      {"a line ending inside the second ID field", 2, "(2X,I5,3X,I5,20A1)", 20,
       "     40      1", "      9       4" + std::string(20, ' ')},
      {"no kept characters: the record ends with the last ID field", 2,
       "(2X,I5,3X,I5,20A1)", 0, "ab   40xyz   12 text", "      9       3"},
      {"fewer kept characters than the descriptor holds", 2,
       "(2X,I5,3X,I5,20A1)", 3, "ab   40xyz   12 text", "      9       3 te"},
      {"one ID per line", 1, "(I5,4A1)", 4, "   12abcdef", "    3abcd"},
      {"one ID per line, only the first field read", 1, "(I5,I5)", 0,
       "   40   99", "    9"},
      {"blanks and tabs carried as they were read", 1, "(I3,5A1)", 5,
       " 12\t a \t", "  3\t a \t"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // 99 is left without a new ID on purpose: if the pass read the second field of the row with
    // one ID per line, that line would be dropped.
    PassRun run(DataLines({row.line}), {{40, 9}, {12, 3}, {1, 4}});
    run.Pass(row.ids_per_line, row.descriptor, row.kept, 100);
    EXPECT_EQ(run.Target(), FileLines({row.record}));
  }
}

// The wording of the message depends on the data unit, primary or secondary, so both pairs of
// units are run.
TEST(SecondPassTest, WritesItsMessageAndLeavesTheDataFileAtItsEnd) {
  struct Row {
    int16_t data_unit, target_unit;
    std::string console;
  } rows[] = {
      {kPrimaryDataUnit, kPrimaryTargetUnit,
       "\r\n    Pass two through primary data. Converting from old IDs to new IDs."},
      {kSecondaryDataUnit, kSecondaryTargetUnit,
       "\r\n    Pass two through secondary data. Converting from old IDs to new IDs."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data_unit);
    // A new rig for each row, as the console text is compared whole and must hold one message
    // only.
    EngineRig rig;
    rig.OpenData(row.data_unit, "data.txt", "    1\n");
    rig.OpenOutput(row.target_unit, "target.txt");
    rig.tables->NewIdTable[1] = 1;
    SecondPass(rig.io, 1, rig.tables->NewIdTable, row.data_unit, row.target_unit,
               Descriptor("(I5)"), 0, 10);
    EXPECT_EQ(rig.Console(), row.console);
    // Not rewound: the next read meets the end that was already met.
    std::string_view record;
    EXPECT_EQ(FailureOf([&] { ReadRecord(rig.io, row.data_unit, record); }).code,
              kErrReadAfterEnd);
    EXPECT_EQ(rig.CloseAndRead("target.txt"), FileLines({"    1"}));
  }
}

// Covers an empty data file and one whose lines fail in three ways: 7 has no new ID, 0 is below
// the legal range, and the last line is blank. The target must still exist, with no bytes in it.
TEST(SecondPassTest, AFileWhoseLinesAreAllDroppedWritesNothing) {
  for (const std::string data : {"", "    7\n    0\n\n"}) {
    SCOPED_TRACE(data);
    PassRun run(data, {{5, 1}});
    run.Pass(1, "(I5)", 0, 100);
    EXPECT_EQ(run.Target(), "");
  }
}

// An ID that cannot be read ends the pass, unlike an illegal one, which only drops its line. 40000
// and 99999 do not fit 16 bits and give kErrValueRange, whereas 32767 in the first test is
// readable and just too high.
TEST(SecondPassTest, AMalformedLineEndsThePassWithWhatWasWrittenBefore) {
  struct Row {
    std::string line;
    int16_t code;
  } rows[] = {
      {"    1    x", kErrBadInteger},
      {"    a    1", kErrBadInteger},
      {"40000    1", kErrValueRange},
      {"    199999", kErrValueRange},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    // The bad line stands fourth, after two lines that are written and one that is dropped, and
    // before a good one that must not reach the target.
    PassRun run(DataLines({"    1    2", "    9    1", "    2    2", row.line, "    1    1"}),
                {{1, 1}, {2, 2}});
    IoFailure f = FailureOf([&] { run.Pass(2, "(I5,I5)", 0, 100); });
    EXPECT_EQ(f.code, row.code);
    // The failure must name the reading of the data file, not the target being written at the
    // time.
    EXPECT_STREQ(f.op, kOpRead);
    EXPECT_EQ(f.unit_name, run.rig.Path("data.txt"));
    // At the end of the run the files are closed as after a failure report.
    CloseAllUnitsQuietly(run.rig.io);
    EXPECT_EQ(EngineRig::ReadBytes(run.rig.Path("target.txt")),
              FileLines({"    1    2", "    2    2"}));
  }
}

// The whole engine over data files: first passes, table, second passes.
TEST(SecondPassTest, RenumbersDataFilesThroughTheTranslationTable) {
  // Both data files go through one table, though their descriptors differ in width. Nothing here
  // rewinds the primary unit between its two passes: the passes see to that themselves.
  EngineRig rig;
  IdTables& t = *rig.tables;
  rig.OpenData(kPrimaryDataUnit, "primary.txt",
               DataLines({"    3    7 a", "    7    9 b", "    3    9 c", "   12    3 d",
                          "   12   15 e"}));
  rig.OpenData(kSecondaryDataUnit, "secondary.txt",
               DataLines({"   9 x", "  15 y", "  12 z", "  21 w"}));
  rig.OpenOutput(kPrimaryTargetUnit, "primary.out");
  rig.OpenOutput(kSecondaryTargetUnit, "secondary.out");
  rig.OpenOutput(kPrintUnit, "print.txt");
  const std::string primary = Descriptor("(I5,I5,2A1)");
  const std::string secondary = Descriptor("(I4,2A1)");
  // The list from the primary data only, HighestId 14: 15 is not legal, so
  // it gets no new number and its lines are dropped in both files.
  FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, 2, kPrimaryDataUnit,
            primary, 14, false);
  // Comes back as one more than the last new ID given: 3, 7, 9 and 12 become 1 to 4, so it ends at
  // 5.
  int16_t next_new_id = 0;
  BuildTranslationTable(rig.io, t.OccurrenceTable, t.NewIdTable, 14, false,
                        t.LinkCountTable, next_new_id, 0, 0);
  ASSERT_EQ(next_new_id, 5);
  SecondPass(rig.io, 2, t.NewIdTable, kPrimaryDataUnit, kPrimaryTargetUnit,
             primary, 2, 14);
  SecondPass(rig.io, 1, t.NewIdTable, kSecondaryDataUnit, kSecondaryTargetUnit,
             secondary, 2, 14);
  CloseAllUnits(rig.io);
  // The line with 12 and 15 is missing, since one illegal ID is enough to drop it.
  EXPECT_EQ(EngineRig::ReadBytes(rig.Path("primary.out")),
            FileLines({"    1    2 a", "    2    3 b", "    1    3 c", "    4    1 d"}));
  EXPECT_EQ(EngineRig::ReadBytes(rig.Path("secondary.out")),
            FileLines({"   3 x", "   4 z"}));
  // 12 is counted twice although one of its lines also holds the illegal 15: the first pass counts
  // the legal ID of a line that the second pass drops.
  EXPECT_EQ(EngineRig::ReadBytes(rig.Path("print.txt")),
            FileLines({"  NEW   OLD   COUNT", "      1     3    3", "      2     7    2",
                       "      3     9    2", "      4    12    2"}));
}

// An ID read more often than 32767 times keeps its number (its count does
// not wrap to a negative value).
TEST(SecondPassTest, AnIdOccurringFortyThousandTimesStaysRetained) {
  // 40000 in a signed 16-bit count would wrap to 40000 - 65536 = -25536, and the ID would look as
  // if it never occurred.
  std::string data;
  for (int i = 0; i < 40000; ++i) data += "30000\n";
  EngineRig rig;
  IdTables& t = *rig.tables;
  rig.OpenData(kPrimaryDataUnit, "data.txt", data);
  rig.OpenOutput(kPrimaryTargetUnit, "target.txt");
  rig.OpenOutput(kPrintUnit, "print.txt");
  const std::string layout = Descriptor("(I5)");
  FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, 1, kPrimaryDataUnit,
            layout, 30000, false);
  int16_t next_new_id = 0;
  BuildTranslationTable(rig.io, t.OccurrenceTable, t.NewIdTable, 30000, false,
                        t.LinkCountTable, next_new_id, 0, 0);
  ASSERT_EQ(next_new_id, 2);
  SecondPass(rig.io, 1, t.NewIdTable, kPrimaryDataUnit, kPrimaryTargetUnit,
             layout, 0, 30000);
  CloseAllUnits(rig.io);
  // The count fills all five of its columns, so 30000 and 40000 stand in the listing with no blank
  // between them.
  EXPECT_EQ(EngineRig::ReadBytes(rig.Path("print.txt")),
            FileLines({"  NEW   OLD   COUNT", "      1 3000040000"}));
  std::string target = EngineRig::ReadBytes(rig.Path("target.txt"));
  std::string expected;
  for (int i = 0; i < 40000; ++i) expected += "    1\r\n";
  EXPECT_EQ(target, expected);
}

// New IDs from first in ascending old ID, to every ID that occurred.
void NumberInOldOrder(IdMap& map, int64_t first) {
  // SetNewId acts on the entry the walk gave last, so it has to follow each NextIdEntry; e itself
  // is only a copy.
  IdWalk walk;
  StartIdWalk(map, IdOrder::kOld, walk);
  for (IdEntry e; NextIdEntry(walk, e);) SetNewId(walk, first++);
}

// Eight lines: two comments, one empty line and five data lines. Among the data lines are one
// ending in CR LF, one with a negative ID, one with a blank first field, and a last one without a
// line end. 1099511627776 is 2 to the 40th, too large for a 32-bit ID.
const char kSnap[] =
    "# Nodes: 4 Edges: 5\n"
    "# FromNodeId\tToNodeId\n"
    "0\t5\n"
    "5\t1099511627776\r\n"
    "\n"
    "7\t-2\n"
    "\t5\n"
    "1099511627776\t7";

TEST(SecondPassTest, BothPassesOverASnapFileOnTheMap) {
  // With 0 as the lowest ID, the IDs 0, 5, 7 and 1099511627776 become 1 to 4. The line with -2 and
  // the one with the blank field are dropped, so 8 lines read leave 6 written, or 3 when the
  // comments and the empty line go too. With the range 1 to 10 no data line survives: two fail on
  // 0 and -2, two on the large ID.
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
    // Both data paths must give the same bytes and the same counts.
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
      FirstPass(rig.io, map, FieldsLayout(layout), 1, false);
      NumberInOldOrder(map, 1);
      LineCounts counts;
      SecondPass(rig.io, map, FieldsLayout(layout), 1, 2, &counts);
      const OtherLineCounts& others = counts.others;
      EXPECT_EQ(rig.CloseAndRead("edges.new"), r.target);
      // The data file itself must be left as it was.
      EXPECT_EQ(rig.ReadBytes(rig.Path("edges.tsv")), kSnap);
      EXPECT_EQ(counts.read, r.counts.read);
      EXPECT_EQ(counts.written, r.counts.written);
      // A data line with a blank ID field is counted here; the empty line is counted in
      // others.blank.
      EXPECT_EQ(counts.blank, r.counts.blank);
      EXPECT_EQ(counts.zero_or_below, r.counts.zero_or_below);
      EXPECT_EQ(counts.above_highest, r.counts.above_highest);
      EXPECT_EQ(counts.not_retained, r.counts.not_retained);
      EXPECT_EQ(others.header, r.header);
      // Both comment lines start with the same sign; when the first is declared a header line, it
      // is counted there and no longer as a comment.
      EXPECT_EQ(others.comments, 2 - r.header);
      EXPECT_EQ(others.blank, 1);
    }
  }
}

TEST(SecondPassTest, OneFileInColumnsOrInFieldsTakesTheSamePassesOnTheMap) {
  // The same links in fixed columns and in separated fields: the same IDs
  // counted, the same lines written and dropped for the same reasons.
  DataFileLayout columns;
  columns.LayoutDescriptor = "(I5,1X,I5)";
  columns.IdsPerLine = 2;
  struct Row {
    DataFileLayout layout;
    std::string data;
    // The line ends differ by layout: fixed columns write CR LF even though the data has bare LF,
    // while separated fields keep the line end each line came with.
    std::string target;
  } rows[] = {
      {columns, "    0     5\n    5    77\n          5\n    7    -2\n    5     7\n",
       "    1     2\r\n    2     3\r\n"},
      {FieldsLayout(DelimitedLayout{}), "0\t5\n5\t77\n\t5\n7\t-2\n5\t7\n", "1\t2\n2\t3\n"},
  };
  for (const Row& r : rows) {
    for (const DataPath& path : {kPlainPath, DataPath{}}) {
      SCOPED_TRACE(r.data);
      EngineRig rig;
      rig.io.path = path;
      rig.OpenData(1, "links", r.data);
      rig.OpenOutput(2, "links.new");
      SparseIdMap sparse;
      IdMap map{{0, 10, false, 1, IdOrder::kOld}, nullptr, &sparse};
      FirstPass(rig.io, map, r.layout, 1, false);
      // 0, 5 and 7. 77 and -2 lie outside 0 to 10 and never enter the map.
      EXPECT_EQ(DistinctIds(map), 3);
      NumberInOldOrder(map, 1);
      LineCounts counts;
      SecondPass(rig.io, map, r.layout, 1, 2, &counts);
      EXPECT_EQ(rig.CloseAndRead("links.new"), r.target);
      // The five lines add up: two written, and one each dropped for 77, for the blank field and
      // for -2.
      EXPECT_EQ(counts.read, 5);
      EXPECT_EQ(counts.written, 2);
      EXPECT_EQ(counts.above_highest, 1);
      EXPECT_EQ(counts.blank, 1);
      EXPECT_EQ(counts.zero_or_below, 1);
    }
  }
}

}  // namespace
