/*
 * Runs the string form of DropCarriageReturns over a table of inputs and compares the whole
 * result.
 */
#include "run/io/line_ends.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// The rows cover an empty input, CRs side by side, a CR as the last byte and 70000 bytes before
// the first CR.
TEST(LineEndsTest, DropsEveryCarriageReturnAndKeepsTheRestInOrder) {
  struct Row {
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"", ""},
      {"no line end", "no line end"},
      {"    1     2\r\n    3     4\r\n", "    1     2\n    3     4\n"},
      {"\r", ""},
      {"\r\r\r\n", "\n"},
      {"\n\r\n", "\n\n"},
      {"a block cut between CR\r", "a block cut between CR"},
      {"\nand LF", "\nand LF"},
      {std::string(70000, 'x') + "\r\n" + std::string(3, 'y'),
       std::string(70000, 'x') + "\n" + std::string(3, 'y')},
  };
  for (const Row& row : rows) {
    std::string bytes = row.in;
    DropCarriageReturns(bytes);
    EXPECT_EQ(bytes, row.out) << row.in.substr(0, 40);
  }
}

}  // namespace
