// What a run with options says on standard error: the line for a failure,
// and for a run that succeeded the summary of its lines and IDs, the
// temporary files left beside its outputs and where standard input was
// kept.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "run/io/failure.h"
#include "run/io/line_counts.h"
#include "run/output_checks.h"
#include "run/state/id_tables.h"
#include "run/state/run_state.h"

// Standard input as a data file: the name it was given, and the file it
// was kept in (-1: none).
struct KeptInput {
  std::string name;
  int fd = -1;
  int64_t bytes = 0;
  std::string folder;
};

// The line for a failure of the run. A bad data line names the file, the
// line and the columns (or the field), with the error number of the
// dialogue's report; a write refused for the file size limit says so,
// where the dialogue's report has the description of a full disk. A line
// of standard input is named by the name given ("-").
std::string FailureLine(const IoFailure& f, const KeptInput& input, bool wide);

// The summary: per data file the lines read, written and dropped, then the
// IDs renumbered and the isolates removed (IDs that occurred and received
// no new number), below the fewest links and above the most. Every line
// fits 80 columns, but for a long file name.
std::string Summary(const RunState& state, const IdTables& tables,
                    const std::array<LineCounts, 2>& counts);

// The files beside the outputs that have the form of their temporary files:
// left by a run that was killed (SIGKILL cannot be caught), or being written
// by a run still going on. They are named, never removed.
std::string LeftBehind(const std::vector<OutputFile>& outputs);

// The line that says standard input was kept for the second pass, and
// where.
std::string KeptInputLine(const KeptInput& input);
