/*
 * Starts a program with three pipes in place of its standard streams and serves them from one poll
 * loop, so that input and output move together. RunPiped forks, feeds the input while collecting
 * both outputs, leaves the loop once both outputs have ended or the time is up, then reaps the
 * child and turns its raw status into a number. RunPipedIn fills in the options for it.
 */
#include "tests/support/piped_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "tests/support/exec_args.h"

namespace {

using Clock = std::chrono::steady_clock;

int StatusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

PipedRunResult RunPiped(const PipedRunOptions& options) {
  PipedRunResult result;
  // A program that stops reading must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  int in[2], out[2], err[2];
  // Close-on-exec drops the pipe ends at execv; the copies dup2 makes on 0, 1 and 2 do not carry
  // the flag and stay open.
  if (pipe2(in, O_CLOEXEC) != 0) return result;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]), close(in[1]);
    return result;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    return result;
  }

  std::vector<std::string> argv_strings = CommandOf(options.program, options.args);
  std::vector<char*> argv = NullEnded(argv_strings);

  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    return result;
  }
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across execv, so the default is put back for the program.
    signal(SIGPIPE, SIG_DFL);
    execv(options.program.c_str(), argv.data());
    _exit(127);
  }
  // If the parent kept its own write ends of out and err, read would not report their end and the
  // loop would run to the timeout.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A blocking write of a large input could stall here while the child waits for its output to be
  // read.
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  int in_fd = in[1];
  size_t written = 0;
  if (options.input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  int out_fd = out[0];
  int err_fd = err[0];
  auto deadline = Clock::now() + options.timeout;

  while (out_fd >= 0 || err_fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    int in_slot = -1, out_slot = -1, err_slot = -1;
    if (in_fd >= 0) in_slot = n, fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) out_slot = n, fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) err_slot = n, fds[n++] = {err_fd, POLLIN, 0};
    // Waits at most a second at a time; the loop then works out the time left anew.
    int ready = poll(fds, n, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;

    if (in_slot >= 0 && fds[in_slot].revents != 0) {
      ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    for (auto [slot, fd, sink] : {std::tuple{out_slot, &out_fd, &result.out},
                                  std::tuple{err_slot, &err_fd, &result.err}}) {
      // A hang-up also sets revents; read then returns what is left, and 0 at the end.
      if (slot < 0 || fds[slot].revents == 0) continue;
      char buf[65536];
      ssize_t r = read(*fd, buf, sizeof buf);
      if (r > 0) {
        sink->append(buf, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(*fd);
        *fd = -1;
      }
    }
  }
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) close(fd);
  }
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  result.status = result.timed_out ? -1 : StatusOf(raw);
  return result;
}

PipedRunResult RunPipedIn(const std::string& program, const std::string& dir,
                          std::vector<std::string> args, std::string input) {
  PipedRunOptions options;
  options.program = program;
  options.args = std::move(args);
  options.working_dir = dir;
  options.input = std::move(input);
  return RunPiped(options);
}
