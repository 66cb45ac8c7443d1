// The run driver: one run from the banner to the end, in its fixed order.
#pragma once

#include "run/state/id_map.h"
#include "run/state/id_tables.h"
#include "run/io/line_counts.h"
#include "run/io/io_state.h"
#include "run/state/run_state.h"

// Writes the banner (ten records) to unit.
void WriteBanner(IoState& io, int16_t unit);

// The run after its questions: the screen reset, the first passes the list
// source asks for, the translation table, then the second passes or the
// closing message. The files must be open and state filled. counts, when
// given, are those of the primary and the secondary data file's lines, which
// the second passes count.
void RunPasses(IoState& io, RunState& state, IdTables& tables, LineCounts* counts = nullptr);
// The same on the ID map: the dense form as above; the sparse form (a wide
// run, state.WideRun) by its own translation and the 64-bit field rules.
void RunPasses(IoState& io, RunState& state, IdMap& map, LineCounts* counts);

// The ID map of the run's choices: the dense form on tables; for a wide run
// the span form on span where its tables need no more than kSpanAllowance
// (the sparse form could need as much for a few IDs), else the sparse form
// on sparse. std::bad_alloc when the span form's memory cannot be had.
inline constexpr uint64_t kSpanAllowance = uint64_t{64} << 20;
IdMap MapOfRun(const RunState& state, IdTables& tables, SparseIdMap& sparse, SpanIdMap& span);

// The run whose choices were all made before it (the options): what the
// dialogue writes to the print file while it asks (the banner, one layout
// record for each data file), the ID tables cleared, then RunPasses with
// counts. The files must be open and state filled.
void RunChosen(IoState& io, RunState& state, IdTables& tables, LineCounts* counts = nullptr);
void RunChosen(IoState& io, RunState& state, IdMap& map, LineCounts* counts);

// One whole run with the dialogues. Failures propagate as IoFailure.
void Run(IoState& io, RunState& state, IdTables& tables);

// Runs Run and ends it: on a failure writes the report to the error output,
// closes the files and returns 1; otherwise closes the files (a failure then
// is reported the same way) and returns 0.
int RunAndFinish(IoState& io);
