#include "dialogue/data_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dialogue/dialogue_test_util.h"
#include "run/io/record_io.h"

namespace {

using namespace std::string_literals;

const std::string kEndBeforeStart =
    "  The ending column must not come before the starting column.";
const std::string kOutOfRange = " The ID number must be between columns 1 and 200.";
const std::string kTooWide = "  ID numbers cannot be wider than 5 columns.";
const std::string kOverlap = " The first and second ID numbers cannot overlap.";

// A descriptor text filled with blanks to its 100 characters.
std::string Descriptor(const std::string& text) {
  return text + std::string(100 - text.size(), ' ');
}

const std::string kData1 = "    12    34 first line of the primary data file, longer than fifty";
const std::string kData2 = "   56   78";

TEST(AskDataLayoutTest, AsksChecksAndBuildsTheDescriptor) {
  // Each case's console bytes are in testdata/ask_data_layout/<name>.console.
  struct Row {
    const char* name;
    const char* what;
    int16_t file_number;
    std::string answers;
    int16_t ids;
    int16_t kept;
    std::string descriptor;
  } rows[] = {
      {"one_id", "one ID in columns 1 to 5, nothing kept", 1, "\n1\n1\n5\n0\n", 1, 0, "(I5)"},
      {"id_counts_refused", "0, -1 and 3 IDs per line are refused", 1,
       "\n0\n-1\n3\n2\n1\n4\n6\n9\n1\n", 2, 1, "(I4,1X,I4,1A1)"},
      {"first_id_refused", "first ID columns refused: 7-3, 0-3, 198-203, 1-6, x-y", 1,
       "\n1\n7\n3\n0\n3\n198\n203\n1\n6\nx\ny\n3\n7\n20\n", 1, 20, "(2X,I5,20A1)"},
      // The second ID in 10 to 20 (too wide), in 7 to 9 and left of the
      // first (overlaps), then accepted; 101 and 65535 kept are refused.
      {"second_id_refused", "a refused second ID asks both IDs again", 1,
       "\n2\n3\n7\n10\n20\n3\n7\n7\n9\n3\n7\n1\n2\n3\n7\n11\n15\n101\n65535\n20\n", 2, 20,
       "(2X,I5,3X,I5,20A1)"},
      {"single_column_ids", "two single-column IDs side by side", 1, "\n2\n1\n1\n2\n2\n0\n", 2, 0,
       "(I1,I1)"},
      {"secondary", "the secondary data file", 2, "\n1\n150\n154\n100\n", 1, 100,
       "(149X,I5,100A1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DialogueRig rig(row.answers);
    WriteFile("data1", kData1 + "\n" + kData2 + "\nthird line\n");
    WriteFile("data2", "second\n");
    OpenExistingFile(rig.io, 1, "data1");
    OpenExistingFile(rig.io, 3, "data2");
    OpenNewFile(rig.io, 5, "print");
    std::string descriptor = "unchanged";
    int16_t ids = -7;
    int16_t kept = -7;
    AskDataLayout(rig.io, row.file_number, descriptor, ids, kept);
    EXPECT_EQ(ids, row.ids);
    EXPECT_EQ(kept, row.kept);
    EXPECT_EQ(descriptor, Descriptor(row.descriptor));
    ExpectConsoleFile("ask_data_layout", row.name, rig.Console());
    // The file shown is rewound: its first line comes next.
    std::string_view record;
    ASSERT_TRUE(ReadRecord(rig.io, row.file_number == 1 ? 1 : 3, record));
    EXPECT_EQ(record, row.file_number == 1 ? kData1 : "second");
    EXPECT_EQ(rig.CloseAndRead("print"), " (i6,i6,i5)\r\n");
  }
  std::set<std::string> names;
  for (const Row& row : rows) names.insert(row.name);
  ExpectOnlyConsoleFiles("ask_data_layout", names);
}

TEST(AskDataLayoutTest, EndOfConsoleInputAtAnyQuestionIsF6501) {
  for (const std::string answers :
       {"", "\n", "\n3\n", "\n1\n1\n", "\n2\n1\n5\n6\n", "\n1\n1\n5\n101\n"}) {
    SCOPED_TRACE(answers);
    DialogueRig rig(answers);
    WriteFile("data1", "1\n2\n");
    OpenExistingFile(rig.io, 1, "data1");
    OpenNewFile(rig.io, 5, "print");
    std::string descriptor;
    int16_t ids = 0;
    int16_t kept = 0;
    IoFailure f = FailureOf([&] { AskDataLayout(rig.io, 1, descriptor, ids, kept); });
    EXPECT_EQ(f.code, kErrEndOfData);
    EXPECT_STREQ(f.op, kOpRead);
    EXPECT_EQ(f.unit_name, "CON");
  }
}

TEST(ShowFirstTwoLinesTest, ShowsTwoLinesUnderTheRulerAndRewinds) {
  // Each case's console bytes are in testdata/show_first_two_lines/<name>.console.
  struct Row {
    const char* name;
    const char* what;
    int16_t file_number;
    std::string data;
    std::string first_again;  // the line a read after the preview gives
  } rows[] = {
      {"long_and_short_lines", "60 characters are cut to 50, 2 filled to 50", 1,
       std::string(60, 'x') + "\nab\nthird\n", std::string(60, 'x')},
      {"cr_lf", "CR LF line ends, a CR inside a line ends its data", 1, "12\r34\r\nlast\r\n", "12"},
      {"secondary", "the secondary file is unit 3", 2, "sec1\nsec2\n", "sec1"},
      // Fewer than two lines: blanks for the lines missing, no second read
      // after the end of the data, and the file is rewound.
      {"empty_file", "an empty file", 1, "", ""},
      {"one_line", "a one-line file", 1, "only\n", "only"},
      {"one_line_without_line_end", "a one-line file without its line end", 1, "only", "only"},
      {"trailing_ctrl_z", "trailing Ctrl-Z is not data", 1, "ab\n\x1a\x1a", "ab"},
      // Control characters would move the cursor or change the terminal:
      // each shows as one "?", so the columns stay under the ruler.
      {"control_characters", "control characters", 1, "\x1b[2J\tA\bB\x7f" "C\x01\n\x07\0Z\n"s,
       "\x1b[2J\tA\bB\x7f" "C\x01"},
  };
  std::set<std::string> names;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    names.insert(row.name);
    DialogueRig rig("");
    WriteFile("data1", row.file_number == 1 ? row.data : "primary\n");
    WriteFile("data2", row.data);
    OpenExistingFile(rig.io, 1, "data1");
    OpenExistingFile(rig.io, 3, "data2");
    ShowFirstTwoLines(rig.io, row.file_number);
    ExpectConsoleFile("show_first_two_lines", row.name, rig.Console());
    int16_t unit = row.file_number == 1 ? 1 : 3;
    std::string_view record;
    bool got = ReadRecord(rig.io, unit, record);
    EXPECT_EQ(got, !row.data.empty());
    if (got) {
      EXPECT_EQ(record, row.first_again);
    }
  }
  ExpectOnlyConsoleFiles("show_first_two_lines", names);
}

TEST(CheckIdColumnsTest, WritesItsMessagesOnRow21AndSaysWhetherTheColumnsHold) {
  // The wipe of row 21 is the first record on a fresh console: its first
  // blank is carriage control, so 69 of its 70 blanks show. The messages
  // continue that prompt record and show all their characters, one after
  // the other with no line end between them.
  const std::string kWipeOnAFreshConsole(69, ' ');
  struct Row {
    int16_t start, end, kind, other;
    std::vector<std::string> messages;
  } rows[] = {
      {1, 5, 1, 0, {}},
      {200, 200, 1, 0, {}},
      {196, 200, 1, 0, {}},
      {7, 3, 1, 0, {kEndBeforeStart}},
      {0, 3, 1, 0, {kOutOfRange}},
      {198, 203, 1, 0, {kOutOfRange, kTooWide}},
      {1, 6, 1, 0, {kTooWide}},
      {0, -2, 1, 0, {kEndBeforeStart, kOutOfRange}},
      {-32768, 32767, 1, 0, {kOutOfRange, kTooWide}},
      {30000, -30000, 1, 0, {kEndBeforeStart}},
      // Kind 2: the second ID, starting at `other`, against the first's end.
      {1, 5, 2, 6, {}},
      {1, 5, 2, 5, {kOverlap}},
      {10, 14, 2, 2, {kOverlap}},
      {900, 7, 2, 8, {}},  // kind 2 looks only at the end column
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.start) + ".." + std::to_string(row.end) + " kind " +
                 std::to_string(row.kind));
    DialogueRig rig("");
    bool ok = !row.messages.empty();
    CheckIdColumns(rig.io, row.start, row.end, row.kind, row.other, ok);
    EXPECT_EQ(ok, row.messages.empty());
    std::string expected = kWipeOnAFreshConsole;
    for (const std::string& message : row.messages) expected += message;
    EXPECT_EQ(rig.Console(), expected);
  }
}

TEST(LayoutDescriptorTest, TheTextForEveryLayout) {
  struct Row {
    int ids, first_start, first_end, second_start, second_end, kept;
    std::string text;
  } rows[] = {
      {1, 1, 5, 0, 0, 0, "(I5)"},
      {1, 3, 7, 0, 0, 20, "(2X,I5,20A1)"},
      {1, 12, 14, 0, 0, 100, "(11X,I3,100A1)"},
      {1, 150, 154, 0, 0, 0, "(149X,I5)"},
      {2, 1, 5, 6, 10, 0, "(I5,I5)"},
      {2, 1, 4, 6, 9, 1, "(I4,1X,I4,1A1)"},
      {2, 3, 7, 11, 15, 20, "(2X,I5,3X,I5,20A1)"},
      {2, 1, 1, 2, 2, 0, "(I1,I1)"},
      {1, 1, 5, 90, 99, 0, "(I5)"},  // one ID: the second's columns are ignored
      {1, 200, 200, 0, 0, 0, "(199X,I1)"},
      {1, 196, 200, 0, 0, 0, "(195X,I5)"},
      {2, 1, 2, 200, 200, 100, "(I2,197X,I1,100A1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(BuildLayoutDescriptor(row.ids, row.first_start, row.first_end, row.second_start,
                                    row.second_end, row.kept),
              Descriptor(row.text));
  }
}

TEST(LayoutDescriptorTest, PiecesAppendAtTheWritePosition) {
  struct Row {
    int count, width;
    std::string appended;
  } rows[] = {
      {0, 5, "I5,"}, {149, 5, "149X,I5,"}, {20, 0, "20X,"}, {0, 0, ""}, {-3, -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.appended);
    std::string descriptor(10, '.');
    int position = 1;
    AppendDescriptorPiece(row.count, row.width, descriptor, position);
    EXPECT_EQ(position, 1 + static_cast<int>(row.appended.size()));
    EXPECT_EQ(descriptor.substr(1, row.appended.size()), row.appended);
    EXPECT_EQ(descriptor[0], '.');
  }
  std::string descriptor(3, ' ');
  int position = 0;
  AppendDescriptorChar(descriptor, position, '(');
  AppendDescriptorChar(descriptor, position, 'I');
  EXPECT_EQ(position, 2);
  EXPECT_EQ(descriptor, "(I ");
}

}  // namespace
