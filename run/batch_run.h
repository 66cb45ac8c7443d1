// A run made from the command line: no dialogue, the same passes. Target
// and print files are written to temporary files in their own folders and
// renamed into place, all of them or none, only when the run has succeeded;
// a failure, SIGINT, SIGTERM, SIGHUP or SIGQUIT removes them and leaves
// every existing file as it was.
#pragma once

#include "run/command_line.h"
#include "run/io/data_path.h"
#include "run/io/io_state.h"

// The whole command line: parses it, then writes --help or --version to
// out_fd or makes the run on the data path given. A data file named "-"
// is read from standard input (descriptor 0), an output named "-" written
// to out_fd (run/standard_streams.h). Returns the exit status (2 for a
// usage error). sizes are the sizes its units read in, small in tests, so
// that small files are read in blocks and stretches as large ones are.
int RunCommandLine(int argc, char* const* argv, int out_fd, int err_fd, const DataPath& path,
                   const UnitSizes& sizes = {});
