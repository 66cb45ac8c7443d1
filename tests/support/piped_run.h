// Runs a program with its standard input fed from a string through a pipe
// and its standard output and standard error captured separately, neither
// of them a terminal: the way a run is driven from a file of answers.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct PipedRunResult {
  std::string out;  // every byte written to standard output
  std::string err;  // every byte written to standard error
  // The exit status (0..255), 128 + signal number after a signal, -1 when
  // the program could not be started.
  int status = -1;
  // The program did not end in time and was killed.
  bool timed_out = false;
};

struct PipedRunOptions {
  std::string program;
  std::vector<std::string> args;  // argv[1] onward
  std::string working_dir;        // empty: the test's own directory
  std::string input;              // fed to standard input, then it is closed
  std::chrono::milliseconds timeout{60000};
};

// Runs the program to its end. Input the program does not read is dropped
// when it ends (a closed pipe is not an error here).
PipedRunResult RunPiped(const PipedRunOptions& options);

// RunPiped of program with args, in dir, input fed to it.
PipedRunResult RunPipedIn(const std::string& program, const std::string& dir,
                          std::vector<std::string> args, std::string input = {});
