#include "run/io/io_state.h"

#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <thread>

int UsableCpus() {
  cpu_set_t usual;
  if (sched_getaffinity(0, sizeof usual, &usual) == 0) return std::max(CPU_COUNT(&usual), 1);
  // The mask may name more CPUs than a cpu_set_t holds: a larger set is
  // tried until it is large enough.
  for (int cpus = 2 * CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    const bool got = sched_getaffinity(0, size, set) == 0;
    const int count = got ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (got) return std::max(count, 1);
    if (error != EINVAL) break;
  }
  return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

// From two CPUs on, the most stretches: on two, four lanes and the
// target's thread took 0.30 s at 10M lines against 0.38 s with two and
// 0.42 s in one piece (bench/README.md); their large gathered writes cost
// less than the blocks of one piece. On one CPU one piece, no threads.
int StretchesFor(int cpus) { return cpus <= 1 ? 1 : kMaxStretches; }

IoState MakeIoState(int in_fd, int out_fd, int err_fd,
                    std::vector<std::string> args) {
  IoState io;
  io.console.in_fd = in_fd;
  io.console.out_fd = out_fd;
  io.console.input.fd = in_fd;
  io.console.out_is_terminal = isatty(out_fd) == 1;
  io.console.interactive = isatty(in_fd) == 1 && io.console.out_is_terminal;
  io.err_fd = err_fd;
  io.args = std::move(args);
  io.stretches = StretchesFor(UsableCpus());
  return io;
}

bool PlainPathAsked() {
  const char* plain = getenv("TALVIXOR_PLAIN");
  return plain != nullptr && *plain != '\0' && std::string_view(plain) != "0";
}
