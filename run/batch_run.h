// A run made from the command line: no dialogue, the same passes. Target
// and print files are written to temporary files in their own folders and
// renamed into place, all of them or none, only when the run has succeeded;
// a failure, SIGINT, SIGTERM, SIGHUP or SIGQUIT removes them and leaves
// every existing file as it was.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "run/io/data_path.h"

// An output of the run and where it is written.
struct OutputFile {
  int16_t unit = 0;
  std::string name;  // as given
  // The file that is replaced: the one a symbolic link names, for one that
  // exists; the name itself otherwise.
  std::string path;
  bool existed = false;
  mode_t mode = 0;  // of the file written: that of the old one, or 0666 less the umask
  uid_t uid = 0;    // the old one's owner and group
  gid_t gid = 0;
  const char* option = "";  // the option that names it
  // Standard output ("-", "/dev/stdout"): written to a file without a name
  // and copied out when the run has succeeded; path stays empty.
  bool to_stdout = false;
};

// The whole command line: parses it, then writes --help or --version to
// out_fd or makes the run on the data path given. A data file named "-"
// is read from standard input (descriptor 0), an output named "-" written
// to out_fd (run/standard_streams.h). Returns the exit status (2 for a
// usage error).
int RunCommandLine(int argc, char* const* argv, int out_fd, int err_fd, const DataPath& path);
