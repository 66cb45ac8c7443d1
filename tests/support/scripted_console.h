// An IoState for in-process tests whose console reads a script of answers
// and writes to files, and the failure a call throws.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "run/io/units.h"
#include "tests/support/files.h"

// An IoState whose console input is `answers` and whose console output and
// error output go to files in dir (read back with ConsoleOut / ErrorOut).
// The console is redirected: neither side is a terminal.
struct ScriptedConsole {
  std::string out_path;
  std::string err_path;
  IoState io;

  ScriptedConsole(const TempDir& dir, const std::string& answers) {
    std::string in_path = dir / ".answers";
    out_path = dir / ".console";
    err_path = dir / ".errors";
    WriteFile(in_path, answers);
    int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    io = MakeIoState(in, out, err);
  }
  ~ScriptedConsole() {
    CloseAllUnitsQuietly(io);
    close(io.console.in_fd);
    close(io.console.out_fd);
    close(io.err_fd);
  }
  ScriptedConsole(const ScriptedConsole&) = delete;
  ScriptedConsole& operator=(const ScriptedConsole&) = delete;
  std::string ConsoleOut() const { return ReadFile(out_path); }
  std::string ErrorOut() const { return ReadFile(err_path); }
};

// The failure f throws, or a failure with code 0 when it throws none.
template <typename F>
IoFailure FailureOf(F f) {
  try {
    f();
  } catch (const IoFailure& failure) {
    return failure;
  }
  return IoFailure{0, "", ""};
}
