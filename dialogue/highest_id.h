// The highest legal ID question.
#pragma once

#include <cstdint>

#include "run/io/io_state.h"
#include "run/state/id_tables.h"

// Asks " What is the highest legal ID number? " at (5, 21) until the answer
// is 1..30000 (" The maximum is 30000." at (5, 22) otherwise), stores it and
// clears the tables for 1..HighestId.
void AskHighestId(IoState& io, int16_t& HighestId, NewIdTableType& NewIdTable,
                  CountTable& OccurrenceTable, CountTable& LinkCountTable);
