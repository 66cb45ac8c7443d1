// The rules for the columns of the ID fields of a data line: each field
// lies within the columns a line may use and is narrow enough for an ID,
// and the second begins to the right of the first. The data layout
// dialogue and the command line both test their columns here, and each says
// the faults in its own words.
#pragma once

// The two kinds of test, as the dialogue makes them.
inline constexpr int kOneIdColumns = 1;       // the start and end of one ID
inline constexpr int kSecondAfterFirst = 2;   // the second ID against the first

// The faults found; none is set for columns that pass.
struct IdColumnFaults {
  bool end_before_start = false;  // the ending column comes before the starting one
  bool outside_columns = false;   // the start below 1 or the end past kLastColumn
  bool too_wide = false;          // more than kMaxIdWidth columns
  bool overlap = false;           // the second ID does not begin after the first ends

  bool Any() const { return end_before_start || outside_columns || too_wide || overlap; }
};

// With kOneIdColumns: the columns start..end of one ID (other_start is not
// used); every fault is found, in the order above. With kSecondAfterFirst:
// whether the second ID, beginning at other_start, begins right of the
// first, which ends at end (start is not used). Works in int, so answers of
// any 16-bit value give no wrap-around.
IdColumnFaults CheckIdColumnRules(int start, int end, int kind, int other_start);
