// The translation table: gives each retained ID its new number (1, 2, 3, ...
// in ascending order of the old IDs), writes the table "  NEW   OLD   COUNT"
// to the print file and, with isolate removal, the isolates report.
#pragma once

#include <cstdint>

#include "run/state/id_tables.h"
#include "run/io/io_state.h"

void BuildTranslationTable(IoState& io, const CountTable& OccurrenceTable,
                           NewIdTableType& NewIdTable, int16_t HighestId,
                           bool RemoveIsolates,
                           const CountTable& LinkCountTable,
                           int16_t& NextNewId, int16_t MinLinks,
                           int16_t MaxLinks);
