// TALVIXOR: gives the nodes of network data files new consecutive ID numbers.
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "run/driver.h"
#include "run/io/io_state.h"

int main(int argc, char** argv) {
  // Write failures (a closed pipe, a file size limit) are reported as
  // failures of the write, not as signals.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  IoState io = MakeIoState(0, 1, 2, std::move(args));
  // TALVIXOR_PLAIN=1 reads and writes every data line by the field rules
  // alone, one at a time: the same bytes, more slowly. For telling a fault
  // of the quick forms from one of the rules.
  const char* plain = getenv("TALVIXOR_PLAIN");
  io.plain = plain != nullptr && *plain != '\0' && std::string(plain) != "0";
  return RunAndFinish(io);
}
