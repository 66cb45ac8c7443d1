// TALVIXOR: gives the nodes of network data files new consecutive ID numbers.
#include <signal.h>

#include <string>
#include <vector>

#include "run/batch_run.h"
#include "run/command_line.h"
#include "run/driver.h"
#include "run/io/data_path.h"
#include "run/io/io_state.h"

int main(int argc, char** argv) {
  // Write failures (a closed pipe, a file size limit) are reported as
  // failures of the write, not as signals.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  // The quick forms of the data path, decided here once for the whole run.
  const DataPath path = DataPathOfThisProcess();
  // Options make the run without a question; anything else starts the
  // dialogue, the arguments (after a first "--") naming blank answers.
  if (UsesOptions(args)) return RunCommandLine(argc, argv, 1, 2, path);
  IoState io = MakeIoState(0, 1, 2, BlankNameArguments(std::move(args)), path);
  return RunAndFinish(io);
}
