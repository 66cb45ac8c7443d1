// The command line for scripts: GNU-style options that make every choice of
// the dialogue and fill the same RunState. Every value is checked whole,
// against the limits the dialogue enforces, before any file is touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/state/run_state.h"

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion };
  Action action = Action::kRun;
  // The choices, as the dialogue would leave them; the five names are the
  // paths as given, used whole.
  RunState state;
  bool force = false;  // target and print files that exist may be replaced
  bool quiet = false;  // no summary on standard error
  bool lf_line_ends = false;  // the targets' lines end in LF, not CR LF
  std::string table_name;  // --table: the mapping for other tools; empty for none
};

// True when the arguments (argv[1] onward) are options: the first begins
// with "-" and is neither "-" alone nor "--". Otherwise they are the
// dialogue's names for blank answers.
bool UsesOptions(const std::vector<std::string>& args);

// The dialogue's names for blank answers: the arguments, after a first
// "--" when there is one.
std::vector<std::string> BlankNameArguments(std::vector<std::string> args);

// Parses argv[1..argc) as options into line; an option given again takes
// its last value. Returns an empty string, or what is wrong: one line
// (without the program's name or a line end) that names the option, the
// value and what is allowed, or a line for each option the run needs and
// was not given, joined by line ends. --help and --version end the parsing
// where they stand.
std::string ParseCommandLine(int argc, char* const* argv, CommandLine& line);

// What standard error shows of a usage error from ParseCommandLine: each
// line after "talvixor: ", then the line that points to --help.
std::string UsageMessage(std::string_view error);
