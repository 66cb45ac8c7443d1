// What the tests of the unit table, of reading and of writing share: the
// failure a call throws as its number, word and name, a call made in a child
// process (as the unprivileged user nobody where asked), the records of a
// unit, and a fixture with a redirected console and a scratch folder.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "run/io/failure.h"
#include "run/io/record_io.h"
#include "tests/support/scripted_console.h"

namespace units_test {

// The error number of an IoFailure thrown by f (0 when none), with its
// statement word and unit name.
struct Outcome {
  int16_t code = 0;
  std::string op;
  std::string name;
};

template <typename F>
Outcome FailureOf(F f) {
  try {
    f();
  } catch (const IoFailure& failure) {
    return {failure.code, failure.op, failure.unit_name};
  }
  return {};
}

// Runs f in a child process as the unprivileged user nobody (and with the
// limits set_limits gives) and returns the error number it failed with.
template <typename F>
int InChild(bool as_nobody, F f) {
  pid_t pid = fork();
  if (pid == 0) {
    if (as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(255);
    int16_t code = FailureOf(f).code;
    _exit(code == 0 ? 0 : code - 6400);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 254;
  return code == 0 ? 0 : code >= 254 ? -code : code + 6400;
}

// Runs write in a child process whose files may grow to `limit` bytes (a
// write past it fails, with no signal) and returns the error number it
// failed with.
template <typename F>
int InChildUnderSizeLimit(size_t limit, F write) {
  return InChild(false, [&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit r = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    write();
  });
}

inline std::vector<std::string> ReadAll(IoState& io, int16_t unit) {
  std::vector<std::string> records;
  std::string_view record;
  while (ReadRecord(io, unit, record)) records.emplace_back(record);
  return records;
}

class UnitsTest : public ::testing::Test {
 protected:
  // Large files' blocks go to a writer's thread, whatever CPUs the tests
  // run on.
  UnitsTest() { io.path.writer = true; }
  TempDir dir;
  ScriptedConsole console{dir, ""};
  IoState& io = console.io;
  std::string Path(const std::string& name) { return dir / name; }
};

}  // namespace units_test
