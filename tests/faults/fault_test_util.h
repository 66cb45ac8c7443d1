// The rig of the fault tests: the program run with answers piped in (and
// through the fault wrapper), the answers of a whole run, generated data
// and the old contents of output files, and a writer for named pipes.
// What the files should hold comes from the reference renumbering.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/piped_run.h"
#include "tests/support/reference_renumbering.h"

// Runs the program in dir with the answers piped in; wrapper_args, when
// given, start it through the fault wrapper (a file size limit, a user).
PipedRunResult RunProgram(const std::filesystem::path& dir, const std::string& answers,
                          const std::vector<std::string>& wrapper_args = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The program as another user can start it: copied into dir, which is made
// open for every user to enter and read, since the build folder may lie where
// that user cannot reach (under a home folder of mode 700). path is empty
// when no copy can be made or the user cannot start it there, and why then
// says what stood in the way.
struct ProgramCopy {
  std::string path;
  std::string why;
};
ProgramCopy ProgramFor(const TempDir& dir, uid_t uid, gid_t gid);

// The first k answers, each ended by a line end.
std::string Joined(const std::vector<std::string>& lines, size_t k);
std::string Joined(const std::vector<std::string>& lines);

// The answers of a whole run, one per line, and where some of them stand.
struct Script {
  std::vector<std::string> lines;
  size_t highest_at = 0;        // the highest-ID answer: every file is named before it
  std::vector<size_t> kept_at;  // per data file, its kept-characters answer
};

// existing: the output files that exist before the run; each gets "y" to its
// "Okay?" confirmation.
Script AnswersFor(const std::vector<DataFile>& files, const std::string& print,
                  const Options& o, const std::set<std::string>& existing);

// A deterministic source of small numbers (the same on every platform).
struct Dice {
  std::mt19937 engine;
  explicit Dice(uint32_t seed) : engine(seed) {}
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine() % n); }
};

// length characters of lower-case letters, digits, blanks and "=.-".
std::string Words(Dice& dice, size_t length);

// A link line: IDs right-aligned in columns 1-5 and 7-11, then the rest.
std::string LinkLine(int a, int b, const std::string& rest);

// count IDs from first on, step apart.
std::vector<int> GappedIds(int count, int step, int first);

inline const std::string kOldTarget = "old target contents\r\n   99   98 keep me\r\n";
inline const std::string kOldPrint = "old print contents\r\n";

// One data file big enough to take the target over several blocks, with
// few distinct IDs so that the print file stays small.
struct BigRun {
  std::vector<DataFile> files;
  Options options;
  Expected expected;
};

BigRun MakeBigRun(int lines, int distinct_ids = 60);

// Writes bytes into a named pipe, `times` times over, on a thread of its
// own once a reader has opened it, then closes it; ends, when destroyed,
// also if no reader came.
class PipeWriter {
 public:
  PipeWriter(const std::filesystem::path& pipe, std::string bytes, size_t times = 1);
  ~PipeWriter();
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
