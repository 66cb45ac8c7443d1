/*
 * Builds the state of the record layer from three descriptors, asking isatty about input and
 * output, so that a pipe on either side turns interactive off.
 */
#include "run/io/io_state.h"

#include <unistd.h>

IoState MakeIoState(int in_fd, int out_fd, int err_fd, std::vector<std::string> args,
                    DataPath path) {
  IoState io;
  io.console.in_fd = in_fd;
  io.console.out_fd = out_fd;
  io.console.input.fd = in_fd;
  io.console.out_is_terminal = isatty(out_fd) == 1;
  io.console.interactive = isatty(in_fd) == 1 && io.console.out_is_terminal;
  io.err_fd = err_fd;
  io.args = std::move(args);
  io.path = path;
  return io;
}
