// The stretched forms of both passes: a large data file of the dialogue's
// shape read in parts on several threads at once (run/stretch.h), leaving
// what reading it in one piece leaves. Each takes the data from their
// start as far as the parts are of that shape, then leaves the unit to read
// on from there by the rule of its pass. Nothing happens to a file too
// small to split, nor when io.plain is set.
#pragma once

#include <cstdint>

#include "engine/first_pass.h"
#include "engine/second_pass.h"
#include "run/descriptor.h"
#include "run/io_state.h"

// Counts lines of the unit's data into the tables as CountLines counts
// them, one stretch on each thread; the counts of the stretches after one
// that ended early are dropped.
void CountInStretches(IoState& io, int16_t unit, const PreparedDescriptor& d,
                      const Counting& c, CountTable& OccurrenceTable,
                      CountTable& LinkCountTable);

// Writes lines of the data unit to the target unit as TranslateLines and
// WriteDataLines do: first each stretch counts the lines it will write,
// which tells where in the target its lines go; then each composes them
// for there. A data file that changed in between is rewritten from its
// start.
void WriteInStretches(IoState& io, int16_t DataUnit, int16_t TargetUnit,
                      const PreparedDescriptor& d, const Translation& t, int kept);
