#include "run/io/io_state.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <thread>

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
  io.stretches = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                            kMaxStretches);
  return io;
}

bool PlainPathAsked() {
  const char* plain = getenv("TALVIXOR_PLAIN");
  return plain != nullptr && *plain != '\0' && std::string_view(plain) != "0";
}
