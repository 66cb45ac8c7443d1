// The tests' own description of a difference, since a wrong one would hide
// faults: where the bytes differ, with line ends and blank counts.
#include "tests/support/byte_difference.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row goes through DescribeDifference and the whole text is compared. In the row of 69
// against 70 blanks, x and 69 blanks agree, so the offset is 70; the window would open at byte 10
// but moves back over the blanks to byte 1, which gives <69 blanks> and not <60 blanks>.
TEST(ByteDifference, ShowsWhereWithLineEndsAndBlankCounts) {
  struct Row {
    // shown is the exact text for the pair, empty when both are equal. The strings come from
    // literals, which are read up to the first NUL, so a row with a NUL byte would need an
    // explicit length.
    std::string expected, actual, shown;
  } rows[] = {
      {"a\r\nb", "a\r\nb", ""},
      {"a\r\nb\r\n", "a\r\nb\r\n", ""},
      {"ab\r\n", "ab\n",
       "expected 4 bytes, got 3; first difference at byte 2 in line 1\n"
       "  before:   |ab|\n"
       "  expected: |<CR><LF>|\n"
       "  actual:   |<LF>|\n"},
      {"a\r\nb\r\n", "a\r\nb\n",
       "expected 6 bytes, got 5; first difference at byte 4 in line 2\n"
       "  before:   |b|\n"
       "  expected: |<CR><LF>|\n"
       "  actual:   |<LF>|\n"},
      {"a\r\nb\r\nc", "a\r\nb\r\nd",
       "expected 7 bytes, got 7; first difference at byte 6 in line 3\n"
       "  before:   ||\n"
       "  expected: |c|\n"
       "  actual:   |d|\n"},
      {"x \r\n", "x\r\n",
       "expected 4 bytes, got 3; first difference at byte 1 in line 1\n"
       "  before:   |x|\n"
       "  expected: | <CR><LF>|\n"
       "  actual:   |<CR><LF>|\n"},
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
      {"a\n", "a\nb",
       "expected 2 bytes, got 3; first difference at byte 2 in line 2\n"
       "  before:   ||\n"
       "  expected: (ends here)\n"
       "  actual:   |b|\n"},
      {"\t\x1a\xff", "",
       "expected 3 bytes, got 0; first difference at byte 0 in line 1\n"
       "  before:   ||\n"
       "  expected: |<TAB><1A><FF>|\n"
       "  actual:   (ends here)\n"},
      {"\f\b\x1b\t\xff  a", "",
       "expected 8 bytes, got 0; first difference at byte 0 in line 1\n"
       "  before:   ||\n"
       "  expected: |<FF><BS><1B><TAB><FF>  a|\n"
       "  actual:   (ends here)\n"},
  };
  for (const Row& row : rows) {
    // Names the row in a failure by its expected bytes; EXPECT_EQ goes on after a failure, so one
    // run reports every wrong row.
    SCOPED_TRACE(ShowBytes(row.expected));
    EXPECT_EQ(DescribeDifference(row.expected, row.actual), row.shown);
  }
}

}  // namespace
