// The checks of a run with options, made before any file is touched: the
// data files can be read twice, no two names are one file, and every output
// may be written and put in place by a rename.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run/command_line.h"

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

// The table file's mark among the outputs: it is no unit of the run, but
// written at its end straight to its temporary file.
constexpr int16_t kTableUnit = -1;

// The option and the name it was given, as a message names a file:
// "--target 'out.dat'" (the name always quoted).
std::string Named(const char* option, const std::string& name);

// Checks the files the command line names, before any is touched: the data
// files exist and are regular files that can be read; no two names are the
// same file (the same name to the units, or the same existing file); an
// output that exists is a regular file that can be written and is replaced
// only with --force, one that does not lies in a folder that can be
// written. Returns an empty string and the outputs in the order they are
// opened, or the one line that says what is wrong.
std::string CheckFiles(const CommandLine& line, std::vector<OutputFile>& outputs);
