/*
 * Checks data lines read and written through prepared descriptors, first on plain strings and then
 * through units over files in a temporary directory. The string tests are mostly tables of
 * descriptor, input and expected result, given to ParseDataLine, ComposeDataLine and the ID field
 * functions. The unit tests share a fixture that holds the IoState; they open units, read with
 * ReadDataLine, and two of them also write with WriteDataLine and compare the target's bytes once
 * the units are closed. The test of long lines uses ParseDataLine on the whole line as its
 * measure.
 */
#include "run/layout/data_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run/io/failure.h"
#include "run/io/record_io.h"
#include "run/io/records.h"
#include "tests/support/scripted_console.h"
#include "run/io/units.h"

namespace {

std::string Kept(const DataLine& line, int k) { return std::string(line.kept.data(), k); }

// Fills a descriptor with blanks to exactly 100 characters, so the tests also cover blanks after
// the closing parenthesis. A longer text would be cut.
std::string Padded(const std::string& text) {
  std::string d = text;
  d.resize(100, ' ');
  return d;
}

TEST(DataLineTest, WorkedExampleTwoIdsAndKeptCharacters) {
  PreparedDescriptor d = PrepareDescriptor(Padded("(2X,I5,3X,I5,20A1)"));
  DataLine line;
  // Columns 3 to 7 hold 12345 and columns 11 to 15 hold "678  ", whose trailing blanks do not
  // count as zeros. The kept characters start at column 16; the record has 12 of them, and 8
  // blanks fill up the rest.
  ASSERT_EQ(ParseDataLine("  12345   678  rest of line", d, 2, 20, line), 0);
  EXPECT_EQ(line.ids[0], 12345);
  EXPECT_EQ(line.ids[1], 678);
  EXPECT_EQ(Kept(line, 20), "rest of line        ");

  std::string out;
  int64_t ids[2] = {17, 3};
  ASSERT_EQ(ComposeDataLine(out, d, 2, ids, 20, line.kept.data()), 0);
  EXPECT_EQ(out, "     17       3rest of line        ");
  // 2 + 5 + 3 + 5 + 20 columns. The 8 blanks at the end are kept characters and so are written,
  // unlike the blanks of a trailing skip.
  EXPECT_EQ(out.size(), 35u);

  // The first pass reads the IDs only.
  DataLine ids_only;
  ASSERT_EQ(ParseDataLine("  12345   678  rest of line", d, 2, 0, ids_only), 0);
  EXPECT_EQ(ids_only.ids[1], 678);
}

TEST(DataLineTest, ReadingCases) {
  // Each row asks for n IDs and k kept characters. An error is expected only where the walk meets
  // it: (I5,Q) is good for one ID, and fails for two.
  struct Row {
    std::string descriptor;
    std::string record;
    int n;
    int k;
    int16_t error;
    int16_t id1;
    int16_t id2;
    std::string kept;
  } rows[] = {
      {"(I5)", "   42 xyz", 1, 0, 0, 42, 0, ""},
      {"(I5,I5)", "", 2, 0, 0, 0, 0, ""},                 // empty line
      {"(I5,I5,3A1)", "   1", 2, 3, 0, 1, 0, "   "},      // short line
      {"(2X,I5,I5)", "xx  7", 2, 0, 0, 7, 0, ""},         // field partly past the end
      {"(I5,1X,I5)", "1,  2  3", 2, 0, 0, 1, 23, ""},     // comma ends the first field
      {"(I5)", "  1a ", 1, 0, 6101, 0, 0, ""},
      {"(I5)", "40000", 1, 0, 6100, 0, 0, ""},
      {"(I5,I5)", "    1    2", 1, 0, 0, 1, 0, ""},       // only the IDs asked for
      {"(I2,2X,3A1)", "12abXYZ", 1, 3, 0, 12, 0, "XYZ"},
      {"(I2,3A2)", "12aXbYcZ", 1, 3, 0, 12, 0, "XYZ"},    // width 2: first column passed
      {"(I2,2A1)", "12ab", 1, 5, 0, 12, 0, "ab   "},      // pieces run out: blanks
      {"(I5)", "    5", 2, 0, 0, 5, 0, ""},              // pieces run out: 0
      {"(I5,Q)", "    5    6", 1, 0, 0, 5, 0, ""},        // faulty place never reached
      {"(I5,Q)", "    5    6", 2, 0, 6989, 5, 0, ""},     // ... and reached
      {"(2X)", "    5", 1, 0, 0, 0, 0, ""},
      {"I5", "    5", 1, 0, 6981, 0, 0, ""},
      {"(I5,20A1)", "    5\tx", 1, 2, 0, 5, 0, "\tx"},    // kept characters as they are
  };
  for (const Row& r : rows) {
    PreparedDescriptor d = PrepareDescriptor(r.descriptor);
    DataLine line;
    int16_t error = ParseDataLine(r.record, d, r.n, r.k, line);
    EXPECT_EQ(error, r.error) << r.descriptor << " '" << r.record << "'";
    // After an error the values are not compared, so the IDs in such rows have no effect.
    if (error != 0 || r.error != 0) continue;
    EXPECT_EQ(line.ids[0], r.id1) << r.descriptor << " '" << r.record << "'";
    EXPECT_EQ(line.ids[1], r.id2) << r.descriptor << " '" << r.record << "'";
    EXPECT_EQ(Kept(line, r.k), r.kept) << r.descriptor << " '" << r.record << "'";
  }
}

// A number too wide for its field is no error: 123 in an I2 field is written as two stars.
TEST(DataLineTest, WritingCases) {
  struct Row {
    std::string descriptor;
    int n;
    int16_t id1;
    int16_t id2;
    std::string kept;
    int16_t error;
    std::string line;
  } rows[] = {
      {"(I5)", 1, 1, 0, "", 0, "    1"},
      {"(I5,I5)", 2, 1, 2, "", 0, "    1    2"},
      {"(I1,I1)", 2, 1, 2, "", 0, "12"},
      {"(I4,1X,I4,1A1)", 2, 10, 3, "z", 0, "  10    3z"},
      {"(I2)", 1, 123, 0, "", 0, "**"},
      {"(I5,3X)", 1, 7, 0, "", 0, "    7"},              // trailing skip adds nothing
      {"(2X,I3,5A1)", 1, -5, 0, "ab   ", 0, "   -5ab   "},
      {"(I3,2A3)", 1, 1, 0, "xy", 0, "  1  x  y"},
      {"(I5,Q)", 2, 1, 2, "", 6989, ""},
      {"(I5,Q)", 1, 1, 0, "", 0, "    1"},
      {"(1A1,2X,1A1)", 1, 0, 0, "x", 0, "x"},  // no blanks when nothing follows
  };
  for (const Row& r : rows) {
    PreparedDescriptor d = PrepareDescriptor(r.descriptor);
    std::string out;
    int64_t ids[2] = {r.id1, r.id2};
    // The number of kept characters is the length of the row's text, so "ab   " counts as five,
    // its blanks included.
    EXPECT_EQ(ComposeDataLine(out, d, r.n, ids, static_cast<int>(r.kept.size()),
                              r.kept.data()),
              r.error)
        << r.descriptor;
    // ComposeDataLine does not take back what it appended before an error: for (I5,Q) with two IDs
    // the first number is already in out. Only good lines are compared.
    if (r.error == 0) {
      EXPECT_EQ(out, r.line) << r.descriptor;
    }
  }
}

// The order of the members matters: console is built from dir, and io refers into console, so each
// must be declared after the one it uses.
class DataUnitTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScriptedConsole console{dir, ""};
  IoState& io = console.io;
};

TEST_F(DataUnitTest, ReadAndWriteThroughUnits) {
  // The first record ends in CR LF and the second in LF alone; the target is expected to have CR
  // LF after both.
  WriteFile(dir / "data", "  12345   678  rest of line\r\n    1    2\n");
  OpenExistingFile(io, 1, dir / "data");
  OpenNewFile(io, 2, dir / "target");
  PreparedDescriptor d = PrepareDescriptor(Padded("(2X,I5,3X,I5,20A1)"));
  DataLine line;
  int written = 0;
  while (ReadDataLine(io, 1, d, 2, 20, line)) {
    // Changes the first ID on the way, 12345 to 45, so the target shows that the numbers were
    // written anew and not copied from the record.
    int64_t ids[2] = {static_cast<int16_t>(line.ids[0] % 100), line.ids[1]};
    WriteDataLine(io, 2, d, 2, ids, 20, line.kept.data());
    ++written;
  }
  EXPECT_EQ(written, 2);
  // Records may still wait in the unit's buffer, so the target is compared only after the units
  // are closed.
  CloseAllUnits(io);
  // In the second line the 2 stands in column 10, which the 3X passes over. The second ID field
  // then lies past the end of the record and reads as 0.
  EXPECT_EQ(ReadFile(dir / "target"),
            "     45     678rest of line        \r\n"
            "      1       0" + std::string(20, ' ') + "\r\n");
}

// Lines many blocks long, with and without a line end: the IDs and kept characters are those of the whole line, wherever
// in it the descriptor reaches, and the unit keeps no more of a line than
// the columns the descriptor reads.
TEST_F(DataUnitTest, LongLinesNeedOnlyTheColumnsRead) {
  // With blocks of 64 bytes the tail of 20000 characters runs over more than 300 blocks, so each
  // line crosses many reads of the buffer.
  io.block_size = 64;
  std::string tail;
  for (int i = 0; i < 20000; ++i) tail += static_cast<char>('a' + i % 26);
  // The ID takes columns 9991 to 9995, right after the columns that 9990X skips, so it too stands
  // many blocks into the line.
  const std::string far = std::string(9990, '-') + "  321" + tail;
  struct Row {
    const char* descriptor;
    int ids;
    int kept;
    std::string bytes;
  } rows[] = {
      {"(2X,I5,3X,I5,20A1)", 2, 20,
       "  " "   12" "   " "   34" + tail + "\n  " "   56" "   " "    7" + tail +
           "\r\n    8   9\n" "  " "   10" "   " "   11" + tail},
      {"(I5,1X,I5,100A1)", 2, 100, "   12    34 \r" + tail + "\n   12    34 " + tail + "\r\n"},
      {"(9990X,I5)", 1, 0, far + "\n" + far},
      {"(9990X,I5,30A1)", 1, 30, far + "\n" + far + "\r\n"},
  };
  int16_t unit = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.descriptor);
    // A fresh slot also keeps the capacity checked below from being one that an earlier row made
    // grow.
    ++unit;  // a slot of its own, with memory of its own
    WriteFile(dir / "data", r.bytes);
    OpenExistingFile(io, unit, dir / "data");
    const PreparedDescriptor d = PrepareDescriptor(r.descriptor);
    std::vector<std::string> lines;
    // Cuts the expected lines at each LF, or at the end of the bytes for a last line without one.
    // A CR before the LF stays on the line here; LineData is applied before the parse below.
    for (size_t at = 0; at < r.bytes.size();) {
      size_t lf = std::min(r.bytes.find('\n', at), r.bytes.size());
      lines.push_back(r.bytes.substr(at, lf - at));
      at = lf + 1;
    }
    size_t read = 0;
    DataLine batch[1];
    int n = 0;
    // Gives false at the end of data, where ReadDataLine leaves 0 in n, and also after a failure,
    // which the check reports with the number of lines read so far.
    auto next = [&] {
      IoFailure f = FailureOf([&] { n = ReadDataLine(io, unit, d, r.ids, r.kept, batch[0]); });
      EXPECT_EQ(f.code, 0) << "after line " << read;
      return f.code == 0 && n > 0;
    };
    while (next()) {
      for (int i = 0; i < n; ++i, ++read) {
        ASSERT_LT(read, lines.size());
        DataLine expected;
        ASSERT_EQ(ParseDataLine(LineData(lines[read]), d, r.ids, r.kept, expected), 0);
        EXPECT_EQ(batch[i].ids, expected.ids) << "line " << read;
        if (r.kept > 0) {
          // The characters are compared through kept_at, the place where a caller has to look for
          // them whether or not they were copied into kept.
          ASSERT_NE(batch[i].kept_at, nullptr);
          EXPECT_EQ(std::string(batch[i].kept_at, r.kept), Kept(expected, r.kept))
              << "line " << read;
        }
      }
      // The limit follows line_bound and the block size, not the length of the line.
      EXPECT_LT(FindUnit(io, unit)->long_line.capacity(),
                4 * (static_cast<size_t>(d.line_bound) + io.block_size));
    }
    // Catches a loop that ended too early, since the checks inside it see only the lines that were
    // returned.
    EXPECT_EQ(read, lines.size());
    CloseAllUnits(io);
  }
}

TEST_F(DataUnitTest, BadFieldNamesTheDataFileAndBadPlaceTheTarget) {
  WriteFile(dir / "data", "    1\n   1a\n");
  OpenExistingFile(io, 1, dir / "data");
  OpenNewFile(io, 2, dir / "target");
  PreparedDescriptor d = PrepareDescriptor("(I5)");
  DataLine line;
  ASSERT_TRUE(ReadDataLine(io, 1, d, 1, 0, line));
  // This record is in the target before either failure, so the last check can tell a line cut off
  // cleanly from a buffer thrown away as a whole.
  WriteDataLine(io, 2, d, 1, line.ids.data(), 0, nullptr);
  try {
    ReadDataLine(io, 1, d, 1, 0, line);
    FAIL() << "no failure";
  } catch (const IoFailure& f) {
    EXPECT_EQ(f.code, kErrBadInteger);
    EXPECT_EQ(std::string(f.op), "READ");
    EXPECT_EQ(f.unit_name, dir / "data");
  }
  // With two IDs the first number is composed into the unit's buffer before the walk reaches the
  // faulty place. That puts the cut back to the line's start in WriteDataLine to the test.
  PreparedDescriptor bad = PrepareDescriptor("(I5,Q)");
  int64_t ids[2] = {1, 2};
  try {
    WriteDataLine(io, 2, bad, 2, ids, 0, nullptr);
    FAIL() << "no failure";
  } catch (const IoFailure& f) {
    EXPECT_EQ(f.code, kErrBadChar);
    EXPECT_EQ(std::string(f.op), "WRITE");
    EXPECT_EQ(f.unit_name, dir / "target");
  }
  CloseAllUnitsQuietly(io);
  // The record written before the failures is there; nothing of the line
  // that failed is.
  EXPECT_EQ(ReadFile(dir / "target"), "    1\r\n");
}

TEST(DataLineTest, IdFieldsAsTheFieldRulesTakeThem) {
  // Each row gives the field's text, its first column from 1, and whether it counts as blank. A
  // skip stops at the record's end: for "   12" with (I5,1X,I5) the second field is reported at
  // column 6, not 7.
  struct Row {
    const char* record;
    const char* descriptor;
    int index;
    const char* text;
    int64_t column;
    bool blank;
  } rows[] = {
      {"   12   34 x", "(I5,I5)", 0, "   12", 1, false},
      {"   12   34 x", "(I5,I5)", 1, "   34", 6, false},
      {"  12,   34", "(I5,I5)", 1, "   34", 6, false},  // the comma ends the first early
      {"  12,   34", "(I5,I5)", 0, "  12,", 1, false},
      {"1,,", "(I5,I5)", 1, ",", 3, true},
      {"   12", "(I5,1X,I5)", 1, "", 6, true},          // past the record's end
      {"   12 \t   ", "(I5,1X,I5)", 1, "\t   ", 7, true},
      {"", "(2X,I5)", 0, "", 1, true},
      {"abcdefgh  0", "(6X,I5)", 0, "gh  0", 7, false},
      {"   12", "(I5)", 1, "", 6, true},                // no such field
  };
  for (const Row& r : rows) {
    PreparedDescriptor d = PrepareDescriptor(r.descriptor);
    int64_t column = 0;
    EXPECT_EQ(IdFieldText(r.record, d, r.index, column), r.text) << r.record << " " << r.index;
    EXPECT_EQ(column, r.column) << r.record << " " << r.index;
    EXPECT_EQ(IdFieldBlank(r.record, d, r.index), r.blank) << r.record << " " << r.index;
  }
}

}  // namespace
