// Both passes over a delimited data file, on the ID map: the first counts
// the legal IDs of its data lines, the second writes each line to the
// target, a data line whose IDs are all legal and retained with its new IDs
// and every other byte as it was, header lines as they are, comment and
// blank lines as they are or not at all, and drops the other data lines.
// Delimited files are read only in runs with options: the passes write
// nothing to the console.
#pragma once

#include <cstdint>

#include "run/io/io_state.h"
#include "run/io/line_counts.h"
#include "run/layout/delimited.h"
#include "run/state/id_map.h"

// Counts every legal ID of the data lines (CountId) and, with count_links
// and two IDs a line, a link end at each ID of a line whose IDs are both
// legal (CountLinkEnds); a blank ID field counts nothing. Rewinds the file
// at the end.
void DelimitedFirstPass(IoState& io, IdMap& map, int16_t data_unit, const DelimitedLayout& layout,
                        bool count_links);

// Writes the data unit's lines to the target unit. counts, when given,
// grows by the lines read and written (every line, copied ones too) and the
// data lines dropped for the first of their IDs that keeps them out: a
// blank field, below the lowest, above the highest, not retained; and in
// counts->others the lines that are not data lines.
void DelimitedSecondPass(IoState& io, const IdMap& map, int16_t data_unit, int16_t target_unit,
                         const DelimitedLayout& layout, LineCounts* counts = nullptr);
