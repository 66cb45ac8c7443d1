#include "run/batch_run.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include "dialogue/data_layout.h"
#include "run/state/id_tables.h"
#include "run/driver.h"
#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "run/io/line_counts.h"
#include "run/temporary_outputs.h"
#include "run/io/units.h"
#include "run/io/write_all.h"

namespace {

// Writes text whole; false when the write failed.
bool Say(int fd, std::string_view text) { return WriteAll(fd, text.data(), text.size()) == 0; }

// The folder a path lies in ("." for a bare name) and its last part.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string LastPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with its symbolic links resolved; empty when it cannot be.
std::string Resolved(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string resolved = real;
  free(real);
  return resolved;
}

std::string Named(const char* option, const std::string& name) {
  return std::string(option) + " '" + name + "'";
}

// A data file must be a regular file that can be read: it is read twice.
std::string CheckDataFile(const char* option, const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Named(option, name) + ": no such file";
    return Named(option, name) + ": " + strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) return Named(option, name) + ": is a folder, not a data file";
  if (!S_ISREG(st.st_mode)) {
    return Named(option, name) + ": not a regular file (a data file is read twice)";
  }
  if (access(name.c_str(), R_OK) != 0) return Named(option, name) + ": " + strerror(errno);
  return {};
}

// Where an output goes and whether it may: see CheckFiles.
std::string CheckOutput(const char* option, const std::string& name, bool force,
                        OutputFile& out) {
  out.name = name;
  if (LastPart(name).empty()) return Named(option, name) + ": not a file name";
  struct stat st;
  if (stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Named(option, name) + ": is a folder";
    if (!S_ISREG(st.st_mode)) return Named(option, name) + ": exists and is not a regular file";
    if (!force) return Named(option, name) + ": exists; give --force to replace it";
    if (access(name.c_str(), W_OK) != 0) return Named(option, name) + ": " + strerror(errno);
    out.path = Resolved(name);
    if (out.path.empty()) return Named(option, name) + ": " + strerror(errno);
    out.existed = true;
    out.mode = st.st_mode & 07777;
  } else {
    if (errno != ENOENT) return Named(option, name) + ": " + strerror(errno);
    struct stat link;
    if (lstat(name.c_str(), &link) == 0) {
      return Named(option, name) + ": a symbolic link to a file that does not exist";
    }
    out.path = name;
    const mode_t mask = umask(0);
    umask(mask);
    out.mode = 0666 & ~mask;
  }
  const std::string folder = FolderOf(out.path);
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Named(option, name) + ": no folder '" + folder + "'";
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return Named(option, name) + ": its folder '" + folder + "' cannot be written: " +
           strerror(errno);
  }
  return {};
}

// Two names of one file: the same name to the units (in any case, a device
// by the part before its last "."), one existing file, or one path once
// links are resolved.
bool SameFile(const std::string& a, const std::string& b) {
  if (SameName(a, b)) return true;
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  // Files yet to be made: the same name in the same folder.
  const std::string fa = Resolved(FolderOf(a));
  return !fa.empty() && fa == Resolved(FolderOf(b)) && LastPart(a) == LastPart(b);
}

// The line for a failure of the run. A bad data line names the file, the
// line and the columns, with the error number of the dialogue's report.
std::string FailureLine(const IoFailure& f) {
  const DataLineFault& fault = f.fault;
  if (fault.line_offset < 0 || fault.first_column == 0) {
    return "talvixor: run-time error F" + std::to_string(f.code) + ": " + f.op + "(" +
           f.unit_name + "): " + std::string(ErrorDescription(f.code)) + "\n";
  }
  // The line's number: one more than the line ends before it.
  int64_t line = 1;
  int fd = open(f.unit_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::array<char, 65536> buf;
    int64_t at = 0;
    while (at < fault.line_offset) {
      size_t want = static_cast<size_t>(std::min<int64_t>(buf.size(), fault.line_offset - at));
      ssize_t n = pread(fd, buf.data(), want, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) line += buf[static_cast<size_t>(i)] == '\n';
      at += n;
    }
    close(fd);
  }
  std::string_view text = fault.field;
  if (!text.empty() && text.back() == ',') text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::string shown;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    shown += (u < 32 || u == 127) ? '?' : c;
  }
  std::string columns = fault.first_column == fault.last_column
                            ? "column " + std::to_string(fault.first_column)
                            : "columns " + std::to_string(fault.first_column) + "-" +
                                  std::to_string(fault.last_column);
  std::string what = f.code == kErrValueRange ? "is out of range (-32768 to 32767)"
                                              : "is not a number";
  return f.unit_name + ":" + std::to_string(line) + ": " + columns + ": \"" + shown + "\" " +
         what + " (run-time error F" + std::to_string(f.code) + ")\n";
}

std::string N(int64_t n) { return std::to_string(n); }

std::string CountsLine(const std::string& name, const LineCounts& c, int highest) {
  return name + ": " + N(c.read) + " lines read, " + N(c.written) + " written, " +
         N(c.read - c.written) + " dropped (" + N(c.zero_or_below) +
         " with an ID of 0 or below, " + N(c.above_highest) + " with an ID above " +
         N(highest) + ", " + N(c.blank) + " blank, " + N(c.not_retained) + " not retained)\n";
}

// The summary: per data file the lines read, written and dropped, then the
// IDs renumbered and the isolates removed (IDs that occurred and received
// no new number).
std::string Summary(const RunState& state, const IdTables& tables,
                    const std::array<LineCounts, 2>& counts,
                    const std::vector<OutputFile>& outputs, const std::vector<bool>& kept) {
  std::string text;
  if (state.NextNewId >= 2) {
    text += CountsLine(state.PrimaryDataName, counts[0], state.HighestId);
    if (state.HaveSecondary) {
      text += CountsLine(state.SecondaryDataName, counts[1], state.HighestId);
    }
  } else if (!state.RemoveIsolates) {
    text += "no ID received a new number: there were no valid ID numbers in the data\n";
  } else {
    text += "no ID received a new number: all nodes had more than " + N(state.MaxLinks) +
            " links or less than " + N(state.MinLinks) + " links\n";
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (kept[i]) text += outputs[i].name + ": nothing written; it keeps its old contents\n";
  }
  int64_t removed = 0;
  for (int id = 1; state.RemoveIsolates && id <= state.HighestId; ++id) {
    removed += tables.OccurrenceTable[id] > 0 && tables.NewIdTable[id] == 0;
  }
  text += N(std::max(0, state.NextNewId - 1)) + " IDs renumbered, " + N(removed) +
          " isolates removed\n";
  return text;
}

// Opens a data file, by its whole name, on unit.
void OpenData(IoState& io, int16_t unit, const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) Fail(OpenError(errno), kOpOpen, name);
  OpenUnitOnDescriptor(io, unit, name, fd, false);
}

// Checks the files the command line names, before any is touched: the data
// files exist and are regular files that can be read; no two names are the
// same file (the same name to the units, or the same existing file); an
// output that exists is a regular file that can be written and is replaced
// only with --force, one that does not lies in a folder that can be
// written. Returns an empty string and the outputs in the order they are
// opened, or the one line that says what is wrong.
std::string CheckFiles(const CommandLine& line, std::vector<OutputFile>& outputs) {
  const RunState& s = line.state;
  struct Entry {
    const char* option;
    const std::string* name;
    int16_t unit;
  };
  std::vector<Entry> files = {{"--data", &s.PrimaryDataName, kPrimaryDataUnit},
                              {"--target", &s.PrimaryTargetName, kPrimaryTargetUnit},
                              {"--print", &s.PrintName, kPrintUnit}};
  if (s.HaveSecondary) {
    files.push_back({"--secondary", &s.SecondaryDataName, kSecondaryDataUnit});
    files.push_back({"--secondary-target", &s.SecondaryTargetName, kSecondaryTargetUnit});
  }
  for (const Entry& f : files) {
    if (f.unit == kPrimaryDataUnit || f.unit == kSecondaryDataUnit) {
      if (std::string error = CheckDataFile(f.option, *f.name); !error.empty()) return error;
    }
  }
  // In the order the files are opened, each against those before it.
  for (size_t j = 1; j < files.size(); ++j) {
    for (size_t i = 0; i < j; ++i) {
      if (SameFile(*files[i].name, *files[j].name)) {
        return Named(files[j].option, *files[j].name) + " and " +
               Named(files[i].option, *files[i].name) + " name the same file";
      }
    }
  }
  outputs.clear();
  for (const Entry& f : files) {
    if (f.unit == kPrimaryDataUnit || f.unit == kSecondaryDataUnit) continue;
    OutputFile out;
    out.unit = f.unit;
    if (std::string error = CheckOutput(f.option, *f.name, line.force, out); !error.empty()) {
      return error;
    }
    outputs.push_back(out);
  }
  return {};
}

// Makes the run the command line describes, its diagnostics and summary
// written to err_fd. Returns the exit status: 0, 1 when the run failed (a
// bad data line, a file that could not be read or written), 2 when a file
// check failed.
int RunBatch(const CommandLine& line, int err_fd, const DataPath& path) {
  std::vector<OutputFile> outputs;
  if (std::string error = CheckFiles(line, outputs); !error.empty()) {
    Say(err_fd, "talvixor: " + error + "\n");
    return 2;
  }
  RunState state = line.state;
  auto tables = std::make_unique<IdTables>();
  std::array<LineCounts, 2> counts;
  TemporaryOutputs temporaries;
  // The console is the null device: the passes' messages are not shown,
  // and nothing is read.
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  IoState io = MakeIoState(null_fd, null_fd, err_fd, {}, path);
  std::string failed;  // the line that says why the run failed
  try {
    if (null_fd < 0) Fail(OpenError(errno), kOpOpen, "/dev/null");
    std::vector<int> temporary(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
      temporary[i] = temporaries.Create(outputs[i].path, outputs[i].mode);
      if (temporary[i] < 0) Fail(OpenError(errno), kOpOpen, outputs[i].name);
    }
    // In the dialogue's order: primary data, primary target, print, then
    // the secondary data and target.
    auto open_output = [&](size_t i) {
      TemporaryFile& file = temporaries.File(temporary[i]);
      int fd = file.fd;
      file.fd = -1;  // the unit closes it
      OpenUnitOnDescriptor(io, outputs[i].unit, outputs[i].name, fd, true);
    };
    OpenData(io, kPrimaryDataUnit, state.PrimaryDataName);
    open_output(0);
    open_output(1);
    if (state.HaveSecondary) {
      OpenData(io, kSecondaryDataUnit, state.SecondaryDataName);
      open_output(2);
    }
    WriteBanner(io, state.PrintUnit);
    WriteLayoutRecord(io);
    if (state.HaveSecondary) WriteLayoutRecord(io);
    ClearIdTables(state.HighestId, tables->NewIdTable, tables->OccurrenceTable,
                  tables->LinkCountTable);
    RunPasses(io, state, *tables, counts.data());
    CloseAllUnits(io);
  } catch (const IoFailure& failure) {
    failed = FailureLine(failure);
  } catch (const std::exception& e) {
    failed = std::string("talvixor: ") + e.what() + "\n";
  }
  if (!failed.empty()) {
    CloseAllUnitsQuietly(io);
    if (null_fd >= 0) close(null_fd);
    Say(err_fd, failed);
    return 1;
  }
  close(null_fd);

  // A target into which nothing was written keeps its old contents, as in
  // the dialogue.
  std::vector<bool> kept(outputs.size(), false);
  for (size_t i = 0; i < outputs.size(); ++i) {
    const OutputFile& out = outputs[i];
    const LineCounts& c = counts[out.unit == kSecondaryTargetUnit ? 1 : 0];
    kept[i] = out.existed && out.unit != kPrintUnit && (state.NextNewId < 2 || c.written == 0);
  }
  if (std::string error = temporaries.Commit(kept); !error.empty()) {
    Say(err_fd, "talvixor: " + error + "\n");
    return 1;
  }
  if (!line.quiet) Say(err_fd, Summary(state, *tables, counts, outputs, kept));
  return 0;
}

}  // namespace

int RunCommandLine(int argc, char* const* argv, int out_fd, int err_fd, const DataPath& path) {
  CommandLine line;
  if (std::string error = ParseCommandLine(argc, argv, line); !error.empty()) {
    Say(err_fd, "talvixor: " + error + "\n");
    return 2;
  }
  if (line.action == CommandLine::Action::kRun) return RunBatch(line, err_fd, path);
  const std::string text =
      line.action == CommandLine::Action::kHelp ? HelpText() : VersionText();
  if (Say(out_fd, text)) return 0;
  Say(err_fd, std::string("talvixor: cannot write the text: ") + strerror(errno) + "\n");
  return 1;
}
