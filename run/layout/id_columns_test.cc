#include "run/layout/id_columns.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The faults as letters: e end before start, c outside the columns, w too
// wide, o overlap.
std::string Letters(const IdColumnFaults& f) {
  std::string s;
  if (f.end_before_start) s += 'e';
  if (f.outside_columns) s += 'c';
  if (f.too_wide) s += 'w';
  if (f.overlap) s += 'o';
  return s;
}

TEST(IdColumnRulesTest, EveryFaultOfOneIdAndTheSecondAgainstTheFirst) {
  struct Row {
    int start, end, kind, other_start;
    const char* faults;
  } rows[] = {
      {1, 5, kOneIdColumns, 0, ""},
      {1, 1, kOneIdColumns, 0, ""},
      {196, 200, kOneIdColumns, 0, ""},
      {1, 6, kOneIdColumns, 0, "w"},
      {7, 3, kOneIdColumns, 0, "e"},
      {0, 3, kOneIdColumns, 0, "c"},
      {197, 201, kOneIdColumns, 0, "c"},
      {198, 203, kOneIdColumns, 0, "cw"},
      {0, -1, kOneIdColumns, 0, "ec"},
      // 16-bit answers far apart: no wrap-around makes them narrow.
      {-30000, 30000, kOneIdColumns, 0, "cw"},
      {32767, -32768, kOneIdColumns, 0, "e"},
      // The second ID must begin after the first ID's end.
      {1, 5, kSecondAfterFirst, 6, ""},
      {1, 5, kSecondAfterFirst, 5, "o"},
      {6, 7, kSecondAfterFirst, 1, "o"},
      {0, 32767, kSecondAfterFirst, -32768, "o"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Letters(CheckIdColumnRules(row.start, row.end, row.kind, row.other_start)),
              row.faults)
        << row.start << ".." << row.end << " kind " << row.kind << " other " << row.other_start;
    EXPECT_EQ(CheckIdColumnRules(row.start, row.end, row.kind, row.other_start).Any(),
              row.faults[0] != '\0');
  }
}

}  // namespace
