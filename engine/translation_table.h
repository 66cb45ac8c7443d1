// The translation table: gives each retained ID its new number (1, 2, 3, ...
// in ascending order of the old IDs), writes the table "  NEW   OLD   COUNT"
// to the print file and, with isolate removal, the isolates report.
#pragma once

#include <cstdint>

#include "run/state/id_map.h"
#include "run/state/id_tables.h"
#include "run/state/run_state.h"
#include "run/io/io_state.h"

void BuildTranslationTable(IoState& io, const CountTable& OccurrenceTable,
                           NewIdTableType& NewIdTable, int16_t HighestId,
                           bool RemoveIsolates,
                           const CountTable& LinkCountTable,
                           int16_t& NextNewId, int16_t MinLinks,
                           int16_t MaxLinks);

// The translation of a wide run, on the sparse form of the ID map: the
// retained IDs (those that occurred; with RemoveIsolates, those whose link
// count lies in wide.MinLinks..wide.MaxLinks) get new IDs from
// wide.FirstNewId on in wide.Order. The print file gets a format line
// describing the table's fields, widened to fit the run's largest new ID,
// old ID and count, the heading and one record per retained ID in
// ascending new ID; with isolate removal and an ID retained, the report of
// the IDs that occurred and were removed, in ascending old ID, and how
// many. Sets wide's Retained, RemovedBelow, RemovedAbove and LargestNewId.
// New IDs that would pass 2^63-1 end the run (std::overflow_error).
void BuildWideTranslationTable(IoState& io, IdMap& map, bool RemoveIsolates, WideChoices& wide);
