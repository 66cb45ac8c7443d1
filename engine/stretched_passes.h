// The stretched forms of both passes: a large data file of the dialogue's
// shape read in parts on several threads at once (run/fast/stretch.h), leaving
// what reading it in one piece leaves. Each takes the data from their
// start up to the first line the field rules refuse (or one longer than a
// block), lines of other shapes among them, then leaves the unit to read on
// from there by the rule of its pass. Nothing happens to a file too small
// to split, nor where the data path reads in one piece (io.path.stretches
// 1, as on the plain path).
#pragma once

#include <cstdint>

#include "engine/first_pass.h"
#include "engine/second_pass.h"
#include "run/path/data_lines.h"
#include "run/fast/lanes.h"
#include "run/state/id_map.h"
#include "run/fast/stretch.h"
#include "run/io/io_state.h"

// Counts lines of the unit's data into the tables as CountLines counts
// them, one stretch on each thread; the counts of the stretches after one
// that ended early are dropped. A watch stops it once (StretchWatch).
void CountInStretches(IoState& io, int16_t unit, const PreparedLayout& layout,
                      const Counting& c, CountTable& OccurrenceTable,
                      CountTable& LinkCountTable, StretchWatch* watch = nullptr);

// Counts lines of the unit's data into the sparse form of the map as
// CountLinesInMap counts them, one stretch on each thread, all into the one
// map (engine/shared_counts.h); what the stretches after one that ended
// early counted is taken back. The map ends as counting the lines one after
// the other leaves it.
// In separated fields the same, where the file is no Matrix Market file
// and its header lines end within the first stretch and the first block;
// reading is then left where the unit reads on from.
void CountInStretchesIntoMap(IoState& io, int16_t unit, const PreparedLayout& layout,
                             bool two_ids, bool count_links, IdMap& map,
                             DelimitedReading& reading);

// Writes lines of the data unit to the target unit as TranslateLines and
// WriteDataLines do, in their order: chunks of the data are composed on the
// other threads while this one composes its own and writes them all in
// turn. The target is touched only when a line is written, and it is
// written in file order. The lines written are counted into t.counts, when
// given, as TranslateLines counts them. A failed write is F6421/F6422 on
// WRITE. A watch stops it after each chunk written (StretchWatch).
void WriteInStretches(IoState& io, int16_t DataUnit, int16_t TargetUnit,
                      const PreparedLayout& layout, const Translation& t, int kept,
                      StretchWatch* watch = nullptr);
// The same for lines of separated fields (kept unused), as far as
// CountInStretchesIntoMap reads them so; reading is left where the unit
// reads on from.
void WriteInStretches(IoState& io, int16_t DataUnit, int16_t TargetUnit,
                      const PreparedLayout& layout, const Translation& t,
                      DelimitedReading& reading, StretchWatch* watch = nullptr);
