// The command line for scripts: GNU-style options that make every choice of
// the dialogue and fill the same RunState. Every value is checked whole,
// against the limits the dialogue enforces, before any file is touched.
#pragma once

#include <string>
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
};

// True when the arguments (argv[1] onward) are options: the first begins
// with "-" and is neither "-" alone nor "--". Otherwise they are the
// dialogue's names for blank answers.
bool UsesOptions(const std::vector<std::string>& args);

// The dialogue's names for blank answers: the arguments, after a first
// "--" when there is one.
std::vector<std::string> BlankNameArguments(std::vector<std::string> args);

// Parses argv[1..argc) as options into line. Returns an empty string, or
// one line (without the program's name or a line end) that names the
// option, the value and what is allowed. --help and --version end the
// parsing where they stand.
std::string ParseCommandLine(int argc, char* const* argv, CommandLine& line);

// The text --help prints: every option with its range and default, the
// exit statuses and one example.
std::string HelpText();
// The text --version prints: "TALVIXOR 3.0" and this build's line.
std::string VersionText();
