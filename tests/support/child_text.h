// Work done in a child process, for tests that need a setting of its own
// (a limit, another user, a mount namespace): the child gives its result
// back as text through a pipe.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "run/io/write_all.h"

// Runs f in a child process and returns the text f returns there; nullopt
// when the child did not end with status 0 (f ends it with _exit(n) when it
// cannot make its setting) or no pipe was to be had.
template <typename F>
std::optional<std::string> TextFromChild(F f) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string text = f();
    _exit(WriteAll(fds[1], text.data(), text.size()) == 0 ? 0 : 3);
  }
  close(fds[1]);
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}
