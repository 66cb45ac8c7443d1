#include "run/state/id_tables.h"

#include <algorithm>

void ClearIdTables(int16_t HighestId, NewIdTableType& NewIdTable,
                   CountTable& OccurrenceTable, CountTable& LinkCountTable) {
  // Entries above the highest legal ID are never used, so only 1..HighestId
  // is touched (and never more than the tables hold).
  const int last = TableHighest(HighestId);
  std::fill(NewIdTable.begin() + 1, NewIdTable.begin() + 1 + last, 0);
  std::fill(OccurrenceTable.begin() + 1, OccurrenceTable.begin() + 1 + last, 0);
  std::fill(LinkCountTable.begin() + 1, LinkCountTable.begin() + 1 + last, 0);
}
