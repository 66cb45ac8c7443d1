/*
 * Compares column numbers; any kind but kSecondAfterFirst gets the three one-ID tests.
 */
#include "run/layout/id_columns.h"

#include "run/layout/limits.h"

IdColumnFaults CheckIdColumnRules(int start, int end, int kind, int other_start) {
  IdColumnFaults faults;
  if (kind == kSecondAfterFirst) {
    faults.overlap = other_start <= end;
    return faults;
  }
  faults.end_before_start = end < start;
  faults.outside_columns = start < 1 || end > kLastColumn;
  // Both end columns count: 1..5 is 5 wide and passes, 1..6 does not.
  faults.too_wide = end - start + 1 > kMaxIdWidth;
  return faults;
}
