// The console files of the dialogue tests: a case whose bytes differ from
// its file, or whose file is missing, must fail, and the failure must show
// the bytes where they differ.
#include "dialogue/dialogue_test_util.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConsoleFilesTest, ADifferenceShowsWhereWithLineEndsAndBlankCounts) {
  struct Row {
    std::string expected, actual, shown;
  } rows[] = {
      {"a\r\nb", "a\r\nb", ""},
      {"ab\r\n", "ab\n",
       "expected 4 bytes, got 3; first difference at byte 2 in line 1\n"
       "  before:   |ab|\n"
       "  expected: |<CR><LF>|\n"
       "  actual:   |<LF>|\n"},
      {"a\r\nb\r\nc", "a\r\nb\r\nd",
       "expected 7 bytes, got 7; first difference at byte 6 in line 3\n"
       "  before:   ||\n"
       "  expected: |c|\n"
       "  actual:   |d|\n"},
      {"x" + std::string(69, ' ') + "Enter", "x" + std::string(70, ' ') + "Enter",
       "expected 75 bytes, got 76; first difference at byte 70 in line 1\n"
       "  before:   |<69 blanks>|\n"
       "  expected: |Enter|\n"
       "  actual:   | Enter|\n"},
      {"x", "x\r\n",
       "expected 1 bytes, got 3; first difference at byte 1 in line 1\n"
       "  before:   |x|\n"
       "  expected: (ends here)\n"
       "  actual:   |<CR><LF>|\n"},
      {"\f\b\x1b\t\xff  a", "",
       "expected 8 bytes, got 0; first difference at byte 0 in line 1\n"
       "  before:   ||\n"
       "  expected: |<FF><BS><1B><TAB><FF>  a|\n"
       "  actual:   (ends here)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ShowBytes(row.expected));
    EXPECT_EQ(DescribeConsoleDifference(row.expected, row.actual), row.shown);
  }
}

TEST(ConsoleFilesTest, ACaseFailsWhenItsBytesDifferOrItsFileIsMissing) {
  if (UpdatingConsoleFiles()) GTEST_SKIP() << "nothing is compared in update mode";
  // A file of the case table of AskOutputFile, compared with itself and
  // with one blank more at its start.
  const std::string bytes =
      ReadFile((kConsoleFilesDir / "ask_output_file" / "new_file.console").string());
  ASSERT_FALSE(bytes.empty());
  ExpectConsoleFile("ask_output_file", "new_file", bytes);
  EXPECT_NONFATAL_FAILURE(ExpectConsoleFile("ask_output_file", "new_file", " " + bytes),
                          "ask_output_file/new_file.console differs: expected");
  EXPECT_NONFATAL_FAILURE(ExpectConsoleFile("ask_output_file", "no_such_case", bytes),
                          "no_such_case.console\" is missing");
}

}  // namespace
