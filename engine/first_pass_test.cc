/*
 * Runs first passes over small data files and compares the ID tables with counts worked out by
 * hand. Each case opens its text on a unit of a rig, hands the rig's tables to FirstPass and then
 * reads the tables, the console or the data unit again. Most tests take the fixed-column pass; the
 * last one takes the ID map in both its forms. The passes only add to the tables, so a case that
 * expects counts from zero needs a rig of its own.
 */
#include "engine/first_pass.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "run/state/id_map.h"
#include "run/io/record_io.h"

namespace {

using Counts = std::map<int, int32_t>;

// Expects every entry 0..30000 of the table to be as listed, 0 elsewhere.
void ExpectCounts(const CountTable& table, const Counts& expected) {
  for (int i = 0; i <= kMaxId; ++i) {
    auto it = expected.find(i);
    // The assertion leaves this helper at the first wrong entry instead of reporting up to 30001
    // of them; the caller still goes on to its next table.
    ASSERT_EQ(table[i], it == expected.end() ? 0 : it->second) << "ID " << i;
  }
}

TEST(FirstPassTest, CountsOccurrencesAndLinksOfLegalIdsOnly) {
  struct Row {
    const char* name;
    // May lie above the table size: with 32767 the pass must still stop at 30000, so 30001 and
    // 32767 count nothing.
    int16_t highest;
    int16_t ids_per_line;
    std::string descriptor;
    bool count_links;
    // A record may be shorter than its descriptor: "  5" under (I5,I5) still counts ID 5, and its
    // missing second field counts neither an ID nor a link.
    std::vector<std::string> lines;
    Counts occurrences;
    Counts links;
  } rows[] = {
      {"empty file", 100, 2, "(I5,I5)", true, {}, {}, {}},
      {"second ID above HighestId", 100, 2, "(I5,I5)", true,
       {"    5  150"}, {{5, 1}}, {}},
      {"order and self links", 100, 2, "(I5,I5)", true,
       {"    3    4", "    4    3", "    3    3"},
       {{3, 4}, {4, 2}}, {{3, 4}, {4, 2}}},
      {"a link listed twice counts twice", 100, 2, "(I5,I5)", true,
       {"    7   12", "   12    7", "    7   12"},
       {{7, 3}, {12, 3}}, {{7, 3}, {12, 3}}},
      {"a line linking an ID to itself adds 2", 30000, 2, "(I5,I5)", true,
       {"3000030000"}, {{30000, 2}}, {{30000, 2}}},
      {"one legal and one illegal ID", 20, 2, "(I5,I5)", true,
       {"    0    9", "    9   -4", "   21    9", "32767    9"},
       {{9, 4}}, {}},
      {"links not counted", 100, 2, "(I5,I5)", false,
       {"    1    2", "    2    2"}, {{1, 1}, {2, 3}}, {}},
      {"one ID per line never counts links", 100, 1, "(I5)", true,
       {"    8", "    8    9", "    9"}, {{8, 2}, {9, 1}}, {}},
      {"only the first ID read with one per line", 100, 1, "(I5,I5)", true,
       {"    8    9"}, {{8, 1}}, {}},
      {"blank, zero, negative and short lines", 100, 2, "(I5,I5)", true,
       {"", "     ", "    0    0", "   -1   -1", "  5", "    6  7"},
       {{5, 1}, {6, 1}, {7, 1}}, {{6, 1}, {7, 1}}},
      {"HighestId 1", 1, 2, "(I5,I5)", true,
       {"    1    1", "    1    2", "    2    1"}, {{1, 4}}, {{1, 2}}},
      {"a HighestId beyond the tables never reaches past them", 32767, 2,
       "(I5,I5)", true, {"3000030001", "32767    1"}, {{30000, 1}, {1, 1}}, {}},
      {"skipped columns and kept characters are not read", 100, 2,
       "(2X,I3,1X,I3,20A1)", true,
       {"ab 17x 18 then letters", "zz  3x  4"}, {{17, 1}, {18, 1}, {3, 1}, {4, 1}},
       {{17, 1}, {18, 1}, {3, 1}, {4, 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EngineRig rig;
    rig.OpenData(kPrimaryDataUnit, "data.txt", DataLines(row.lines));
    IdTables& t = *rig.tables;
    FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, row.ids_per_line,
              kPrimaryDataUnit, Descriptor(row.descriptor), row.highest,
              row.count_links);
    ExpectCounts(t.OccurrenceTable, row.occurrences);
    ExpectCounts(t.LinkCountTable, row.links);
  }
}

TEST(FirstPassTest, WritesItsMessageAndRewindsTheDataFile) {
  struct Row {
    int16_t unit;
    // The pass writes five blanks before its text, while the console is expected to show four
    // after one line break.
    std::string console;
  } rows[] = {
      {kPrimaryDataUnit,
       "\r\n    First pass through primary data. Making a list of ID numbers."},
      {kSecondaryDataUnit,
       "\r\n    First pass through secondary data. Making a list of ID numbers."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.unit);
    EngineRig rig;
    rig.OpenData(row.unit, "data.txt", "   11\n   22\n");
    IdTables& t = *rig.tables;
    FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, 1, row.unit,
              Descriptor("(I5)"), 100, false);
    EXPECT_EQ(rig.Console(), row.console);
    std::string_view record;
    // The pass has read to the end of the data, so getting the first record here shows that the
    // unit was rewound.
    ASSERT_TRUE(ReadRecord(rig.io, row.unit, record));
    EXPECT_EQ(record, "   11");
  }
}

// With no lines the first batch read returns 0 and the counting loop never runs, but the rewind
// after it still has to happen.
TEST(FirstPassTest, AnEmptyFileIsRewoundToo) {
  EngineRig rig;
  rig.OpenData(kPrimaryDataUnit, "data.txt", "");
  IdTables& t = *rig.tables;
  FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, 2, kPrimaryDataUnit,
            Descriptor("(I5,I5)"), 100, true);
  // A read after the end without a rewind would be F6405.
  std::string_view record;
  EXPECT_FALSE(ReadRecord(rig.io, kPrimaryDataUnit, record));
}

TEST(FirstPassTest, CountsOfTwoPassesAddUp) {
  EngineRig rig;
  rig.OpenData(kPrimaryDataUnit, "primary.txt", DataLines({"    9    4", "    4    4"}));
  rig.OpenData(kSecondaryDataUnit, "secondary.txt", DataLines({"  9", "  5"}));
  IdTables& t = *rig.tables;
  t.OccurrenceTable[4] = 10;  // the pass adds; it never clears
  FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, 2, kPrimaryDataUnit,
            Descriptor("(I5,I5)"), 100, true);
  // One ID a line without links: ID 9 goes from 1 to 2 occurrences, while its link count stays at
  // 1.
  FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, 1, kSecondaryDataUnit,
            Descriptor("(I3)"), 100, false);
  ExpectCounts(t.OccurrenceTable, {{4, 13}, {5, 1}, {9, 2}});
  ExpectCounts(t.LinkCountTable, {{4, 3}, {9, 1}});
}

TEST(FirstPassTest, CountsPastThe16BitRangeAndSaturatesAtTheTop) {
  // 40000 lines of one ID: the count is true, not wrapped.
  std::string data;
  // Each line names ID 7 twice, so 20000 lines add 40000 to both counts, beyond the 32767 a signed
  // 16-bit count could hold.
  for (int i = 0; i < 20000; ++i) data += "  7  7\n";
  EngineRig rig;
  rig.OpenData(kPrimaryDataUnit, "data.txt", data);
  IdTables& t = *rig.tables;
  // One below the top: the first of the four 9s read later reaches the limit and the other three
  // must leave it there.
  t.OccurrenceTable[9] = INT32_MAX - 1;
  FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, 2, kPrimaryDataUnit,
            Descriptor("(I3,I3)"), 100, true);
  EXPECT_EQ(t.OccurrenceTable[7], 40000);
  EXPECT_EQ(t.LinkCountTable[7], 40000);

  // In columns of two the first field is "9 ", which must read as 9 and not as 90 for the link
  // count to reach 4.
  rig.OpenData(kSecondaryDataUnit, "more.txt", "9 9\n9 9\n");
  FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, 2, kSecondaryDataUnit,
            Descriptor("(I2,I2)"), 100, true);
  EXPECT_EQ(t.OccurrenceTable[9], INT32_MAX);
  EXPECT_EQ(t.LinkCountTable[9], 4);
}

TEST(FirstPassTest, AMalformedIdFieldEndsTheRunNamingTheDataFile) {
  struct Row {
    // The fields are cut by column: "    299999" is 2 and then 99999, so there the second field is
    // the one out of range.
    std::string line;
    int16_t code;
  } rows[] = {
      {"    1    a", kErrBadInteger},
      {"   1a    2", kErrBadInteger},
      {"40000    2", kErrValueRange},
      {"    299999", kErrValueRange},
      {"  1#1    2", kErrBadRadix},
      {"16#1#    2", kErrSecondHash},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EngineRig rig;
    rig.OpenData(kPrimaryDataUnit, "data.txt", DataLines({"    3    4", row.line, "    5    6"}));
    IdTables& t = *rig.tables;
    // FirstPass catches nothing, so the failure of the read comes out of it unchanged, before the
    // rewind.
    IoFailure f = FailureOf([&] {
      FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, 2, kPrimaryDataUnit,
                Descriptor("(I5,I5)"), 100, true);
    });
    EXPECT_EQ(f.code, row.code);
    EXPECT_STREQ(f.op, kOpRead);
    EXPECT_EQ(f.unit_name, rig.Path("data.txt"));
  }
}

TEST(FirstPassTest, LinkEndsOfSeparatedFieldsOnTheDenseFormToo) {
  // With links counted, an ID counts its link ends; a line whose other ID
  // is not legal gives none.
  EngineRig rig;
  rig.OpenData(1, "e.csv", "1,2\n2,3\n3,99\n2,2\n");
  // Both rounds read the same open unit, which works because the first pass rewinds it.
  for (bool dense : {true, false}) {
    DelimitedLayout layout;
    ParseSeparator("comma", layout);
    SparseIdMap sparse;
    // One form is set at a time. Separated fields keep even the dense form off the fixed-column
    // pass, so both rounds go through the map's own counting.
    IdMap map{{1, 10, true, 1, IdOrder::kOld}, dense ? rig.tables.get() : nullptr,
              dense ? nullptr : &sparse};
    FirstPass(rig.io, map, FieldsLayout(layout), 1, true);
    IdWalk walk;
    StartIdWalk(map, IdOrder::kOld, walk);
    std::string seen;
    for (IdEntry e; NextIdEntry(walk, e);) {
      seen += std::to_string(e.old_id) + ":" + std::to_string(e.count) + " ";
    }
    EXPECT_EQ(seen, "1:1 2:4 3:1 ") << (dense ? "dense" : "sparse");
  }
}

}  // namespace
