#include "run/batch_run.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <exception>
#include <memory>
#include <string_view>

#include "run/state/id_map.h"
#include "run/state/id_tables.h"
#include "run/driver.h"
#include "run/help_text.h"
#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "run/io/line_counts.h"
#include "run/io/progress.h"
#include "run/temporary_outputs.h"
#include "run/io/units.h"
#include "run/io/write_all.h"
#include "run/output_checks.h"
#include "run/quoted_name.h"
#include "run/run_report.h"
#include "run/standard_streams.h"

namespace {

// Touches the next pages of the stack while memory can be had. Memory that
// runs out for the sparse map (a limit of the address space) is reported by
// unwinding to the run's top, which needs stack of its own: a stack that
// had to grow then could not, and the program would die of the signal.
// Only a run on the sparse map pays for the pages.
[[gnu::noinline]] void ReserveStack() {
  volatile char room[512 * 1024];
  for (size_t i = 0; i < sizeof room; i += 4096) room[i] = 0;
}

// Writes text whole; false when the write failed.
bool Say(int fd, std::string_view text) { return WriteAll(fd, text.data(), text.size()) == 0; }

// Opens a data file, by its whole name, on unit.
void OpenData(IoState& io, int16_t unit, const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) Fail(OpenError(errno), kOpOpen, name);
  OpenUnitOnDescriptor(io, unit, name, fd, false);
}

// Descriptors closed when the run is over, however it ends.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) close(fd);
  }
};

// The progress line's thread is ended, and the line cleared, before
// anything else is said on standard error, and at the latest when the run
// is over.
struct ProgressEnder {
  Progress& progress;
  ~ProgressEnder() { StopProgress(progress); }
};


// Reads standard input to its end into a file without a name in the
// temporary folder, for the data file named input.name. Returns an empty
// string, or the line that says why it cannot be kept, with status set.
std::string KeepStandardInput(const char* option, KeptInput& input, Progress* progress,
                              int& status) {
  input.folder = TemporaryFolder();
  input.fd = NamelessFile(input.folder);
  if (input.fd < 0) {
    status = 2;
    return Named(option, input.name) + ": standard input cannot be kept in the folder " +
           QuotedAlways(input.folder) + ": " + strerror(errno);
  }
  if (progress != nullptr) BeginProgressPass(*progress, "standard input", -1);
  bool reading = false;
  if (int error = CopyStream(STDIN_FILENO, input.fd, progress ? &progress->bytes : nullptr,
                             &reading)) {
    status = 1;
    return Named(option, input.name) +
           (reading ? ": standard input cannot be read: "
                    : ": standard input cannot be kept in the folder " +
                          QuotedAlways(input.folder) + ": ") +
           strerror(error);
  }
  input.bytes = lseek(input.fd, 0, SEEK_END);
  lseek(input.fd, 0, SEEK_SET);
  return {};
}

// Makes the run the command line describes, its diagnostics and summary
// written to err_fd and an output named "-" to out_fd. Returns the exit
// status: 0, 1 when the run failed (a bad data line, a file that could not
// be read or written), 2 when a file check failed.
int RunBatch(const CommandLine& line, int out_fd, int err_fd, const DataPath& path,
             const UnitSizes& sizes) {
  std::vector<OutputFile> outputs;
  if (std::string error = CheckFiles(line, outputs); !error.empty()) {
    Say(err_fd, "talvixor: " + error + "\n");
    return 2;
  }
  RunState state = line.state;
  auto tables = std::make_unique<IdTables>();
  SparseIdMap sparse;
  SpanIdMap span;
  IdMap map{{}, tables.get()};
  std::array<LineCounts, 2> counts;
  TemporaryOutputs temporaries;
  // The last check: each output's folder takes its temporary file (a name
  // the file system refuses, a file system that can take no more files).
  // Standard output's is in the temporary folder, and has no name.
  std::vector<int> temporary(outputs.size(), -1);
  // The outputs' descriptors not yet taken by a unit are closed at the end.
  struct Unopened {
    std::vector<int>& fds;
    ~Unopened() {
      for (int fd : fds) {
        if (fd >= 0) close(fd);
      }
    }
  } unopened{temporary};
  OwnedFd stdout_file;  // what standard output gets, read from here
  std::vector<size_t> output_of;  // the output of each temporary file
  for (size_t i = 0; i < outputs.size(); ++i) {
    const OutputFile& out = outputs[i];
    if (out.to_stdout) {
      const std::string folder = TemporaryFolder();
      temporary[i] = NamelessFile(folder);
      if (temporary[i] < 0 || (stdout_file.fd = fcntl(temporary[i], F_DUPFD_CLOEXEC, 0)) < 0) {
        Say(err_fd, "talvixor: " + Named(out.option, out.name) +
                        ": standard output's temporary file cannot be made in " +
                        QuotedAlways(folder) + ": " + strerror(errno) + "\n");
        return 2;
      }
      continue;
    }
    const FileOwner owner = {out.uid, out.gid};
    temporary[i] = temporaries.Create(out.path, out.mode, out.existed ? &owner : nullptr);
    if (temporary[i] < 0) {
      Say(err_fd, "talvixor: " + Named(out.option, out.name) +
                      ": its temporary file cannot be made: " + strerror(errno) + "\n");
      return 2;
    }
    output_of.push_back(i);
    // The descriptor is the unit's from now on.
    TemporaryFile& file = temporaries.File(temporary[i]);
    temporary[i] = file.fd;
    file.fd = -1;
  }
  Progress progress;
  const ProgressEnder ender{progress};
  Progress* shown = nullptr;
  if (!line.quiet && isatty(err_fd) == 1) {
    StartProgress(progress, err_fd, std::chrono::milliseconds(path.progress_after_ms));
    shown = &progress;
  }
  KeptInput input;
  OwnedFd kept;  // the file standard input was kept in, for a bad line's number
  const bool primary_in = NamesStandardInput(state.PrimaryDataName);
  if (primary_in || (state.HaveSecondary && NamesStandardInput(state.SecondaryDataName))) {
    input.name = primary_in ? state.PrimaryDataName : state.SecondaryDataName;
    int status = 0;
    const std::string error =
        KeepStandardInput(primary_in ? "--data" : "--secondary", input, shown, status);
    kept.fd = input.fd;
    if (!error.empty()) {
      StopProgress(progress);
      Say(err_fd, "talvixor: " + error + "\n");
      return status;
    }
  }

  // The console is the null device: the passes' messages are not shown,
  // and nothing is read.
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  IoState io = MakeIoState(null_fd, null_fd, err_fd, {}, path);
  io.block_size = sizes.block_size;
  io.stretch_bytes = sizes.stretch_bytes;
  io.progress = shown;
  std::string failed;  // the line that says why the run failed
  try {
    if (null_fd < 0) Fail(OpenError(errno), kOpOpen, "/dev/null");
    map = MapOfRun(state, *tables, sparse, span);
    if (map.sparse != nullptr) {
      ReserveStack();
      io.path = OnTheMap(io.path);
      map.threads = io.path.stretches;
    }
    auto open_data = [&](int16_t unit, const std::string& name) {
      if (!NamesStandardInput(name)) return OpenData(io, unit, name);
      const int fd = fcntl(input.fd, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) Fail(OpenError(errno), kOpOpen, name);
      OpenUnitOnDescriptor(io, unit, name, fd, false);
    };
    // A print file left out is written to the null device.
    auto open_output = [&](int16_t unit) {
      for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].unit != unit) continue;
        const int fd = temporary[i];
        temporary[i] = -1;
        OpenUnitOnDescriptor(io, unit, outputs[i].to_stdout ? "/dev/stdout" : outputs[i].name, fd,
                             true);
        // A target of separated fields keeps each line's own end.
        const bool delimited = unit == kSecondaryTargetUnit ? state.Secondary.Delimited
                                                            : state.Primary.Delimited;
        FindUnit(io, unit)->lf_line_ends =
            line.lf_line_ends && unit != kPrintUnit && !delimited;
        return;
      }
      const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (fd < 0) Fail(OpenError(errno), kOpOpen, "/dev/null");
      OpenUnitOnDescriptor(io, unit, "/dev/null", fd, true);
      FindUnit(io, unit)->unread = true;
    };
    // In the dialogue's order: primary data, primary target, print, then
    // the secondary data and target.
    open_data(kPrimaryDataUnit, state.PrimaryDataName);
    open_output(kPrimaryTargetUnit);
    open_output(kPrintUnit);
    if (state.HaveSecondary) {
      open_data(kSecondaryDataUnit, state.SecondaryDataName);
      open_output(kSecondaryTargetUnit);
    }
    // The passes write the table between them (run/driver.cc).
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (outputs[i].unit == kTableUnit) state.WideRun.TableFd = temporary[i];
    }
    RunChosen(io, state, map, counts.data());
    CloseAllUnits(io);
    if (state.WideRun.TableError != 0) {
      failed = "talvixor: " + Named("--table", line.table_name) + ": cannot be written: " +
               strerror(state.WideRun.TableError) + "\n";
    }
  } catch (const IoFailure& failure) {
    failed = FailureLine(failure, input, IsWide(map));
  } catch (const std::bad_alloc&) {
    failed = "talvixor: not enough memory for the IDs of the run (" +
             std::to_string(DistinctIds(map)) + " distinct IDs held); no output was replaced\n";
  } catch (const std::exception& e) {
    failed = std::string("talvixor: ") + e.what() + "\n";
  }
  StopProgress(progress);
  if (!failed.empty()) {
    CloseAllUnitsQuietly(io);
    if (null_fd >= 0) close(null_fd);
    Say(err_fd, failed);
    return 1;
  }
  close(null_fd);

  // Standard output gets its output first: a failure there (a reader that
  // went away) leaves every file as it was.
  for (const OutputFile& out : outputs) {
    if (!out.to_stdout) continue;
    bool reading = false;
    if (int error = CopyFileTo(stdout_file.fd, out_fd, &reading)) {
      Say(err_fd, "talvixor: " + Named(out.option, out.name) +
                      (reading ? ": its temporary file cannot be read: "
                               : ": standard output cannot be written: ") +
                      strerror(error) + "; no output was replaced\n");
      return 1;
    }
  }
  // Every output is what this run wrote: a target into which no line was
  // written is empty, also where it replaces a file.
  if (CommitFailure failure; !temporaries.Commit(failure)) {
    const OutputFile* out = &outputs[output_of[failure.index]];
    Say(err_fd, "talvixor: " + Named(out->option, out->name) + ": cannot be put in place: " +
                    strerror(failure.error) + "; no output was replaced\n");
    return 1;
  }
  if (!line.quiet) {
    Say(err_fd, (input.fd >= 0 ? KeptInputLine(input) : "") + Summary(state, *tables, counts) +
                    LeftBehind(outputs));
  }
  return 0;
}

}  // namespace

int RunCommandLine(int argc, char* const* argv, int out_fd, int err_fd, const DataPath& path,
                   const UnitSizes& sizes) {
  CommandLine line;
  if (std::string error = ParseCommandLine(argc, argv, line); !error.empty()) {
    Say(err_fd, UsageMessage(error));
    return 2;
  }
  if (line.action == CommandLine::Action::kRun) {
    return RunBatch(line, out_fd, err_fd, path, sizes);
  }
  const std::string text =
      line.action == CommandLine::Action::kHelp ? HelpText() : VersionText();
  if (Say(out_fd, text)) return 0;
  Say(err_fd, std::string("talvixor: cannot write the text: ") + strerror(errno) + "\n");
  return 1;
}
