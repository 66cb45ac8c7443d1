#include "dialogue/highest_id.h"

#include <algorithm>
#include <string>

#include "dialogue/read_number.h"
#include "run/io/record_io.h"
#include "run/io/screen.h"

void AskHighestId(IoState& io, int16_t& HighestId, NewIdTableType& NewIdTable,
                  CountTable& OccurrenceTable, CountTable& LinkCountTable) {
  WipeRow(io, 5, 22);
  int16_t answer = 0;
  for (;;) {
    // The question row is wiped each time, so a refused answer does not
    // stay on the screen; the message on row 22 stays until an answer is
    // accepted.
    WipeRow(io, 5, 21);
    SetCursor(io, 5, 21);
    WritePromptRecord(io, kConsoleUnit, " What is the highest legal ID number? ");
    answer = ReadNumber(io);
    if (answer >= 1 && answer <= kMaxId) break;
    SetCursor(io, 5, 22);
    WritePromptRecord(io, kConsoleUnit, " The maximum is " + std::to_string(kMaxId) + ".");
  }
  WipeRow(io, 5, 22);
  HighestId = answer;
  ClearIdTables(HighestId, NewIdTable, OccurrenceTable, LinkCountTable);
}
