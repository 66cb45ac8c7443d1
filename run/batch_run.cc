#include "run/batch_run.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include "run/state/id_map.h"
#include "run/state/id_tables.h"
#include "run/driver.h"
#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "run/io/line_counts.h"
#include "run/io/shown_byte.h"
#include "run/temporary_outputs.h"
#include "run/io/units.h"
#include "run/io/write_all.h"
#include "run/quoted_name.h"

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
  return std::string(option) + " " + QuotedAlways(name);
}

// Whether the file is mounted on its name (a bind mount): no rename can
// replace it.
bool MountedOn(const std::string& file, const std::string& folder) {
  struct statx a, b;
  if (statx(AT_FDCWD, file.c_str(), 0, STATX_MNT_ID, &a) != 0 ||
      statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &b) != 0) {
    return false;
  }
  if ((a.stx_mask & b.stx_mask & STATX_MNT_ID) != 0) return a.stx_mnt_id != b.stx_mnt_id;
  return a.stx_dev_major != b.stx_dev_major || a.stx_dev_minor != b.stx_dev_minor;
}

// Whether the file is append-only: it may be written, but no rename takes
// its name away (for a folder, no name is taken out of it). An immutable
// one cannot be written at all, and access() tells. Not told when the file
// cannot be opened to read its attributes.
bool AppendOnly(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool append = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
  close(fd);
  return append;
}

// Whether the process may replace a file of another user in a sticky
// folder (mode 1777, as /tmp) that is not its own: only with CAP_FOWNER.
bool MayReplaceFilesOfOthers() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
  return (data[CAP_FOWNER / 32].effective >> (CAP_FOWNER % 32) & 1) != 0;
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
    out.uid = st.st_uid;
    out.gid = st.st_gid;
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
  struct stat in;
  if (stat(folder.c_str(), &in) != 0 || !S_ISDIR(in.st_mode)) {
    return Named(option, name) + ": no folder " + QuotedAlways(folder);
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return Named(option, name) + ": its folder " + QuotedAlways(folder) +
           " cannot be written: " + strerror(errno);
  }
  // What the rename onto an existing file needs besides a folder that can
  // be written: no file mounted on its name, no append-only file or folder,
  // and in a sticky folder the file's or the folder's owner; and a name the
  // file system takes.
  if (out.existed && MountedOn(name, folder)) {
    return Named(option, name) + ": is a mount point; it cannot be replaced";
  }
  if (out.existed && AppendOnly(out.path)) {
    return Named(option, name) + ": is append-only; it cannot be replaced";
  }
  if (AppendOnly(folder)) {
    return Named(option, name) + ": its folder " + QuotedAlways(folder) +
           " is append-only: no file in it can be replaced or renamed";
  }
  if (out.existed && (in.st_mode & S_ISVTX) != 0 && st.st_uid != geteuid() &&
      in.st_uid != geteuid() && !MayReplaceFilesOfOthers()) {
    return Named(option, name) + ": cannot be replaced: its folder " + QuotedAlways(folder) +
           " is sticky and the file belongs to another user";
  }
  const size_t limit = NameLimitBeside(out.path);
  if (LastPart(out.path).size() > limit) {
    return Named(option, name) + ": the name is longer than the " + std::to_string(limit) +
           " bytes its file system takes";
  }
  return {};
}

// Two names of one file: the same name to the units (in any case, a device
// by the part before its last "."), one existing file, or the same name in
// one folder (the same folder however it is reached: a link, a bind mount).
bool SameFile(const std::string& a, const std::string& b) {
  if (SameName(a, b)) return true;
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  // Files yet to be made.
  if (LastPart(a) != LastPart(b)) return false;
  return stat(FolderOf(a).c_str(), &sa) == 0 && stat(FolderOf(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The line for a failure of the run. A bad data line names the file, the
// line and the columns, with the error number of the dialogue's report; a
// write refused for the file size limit says so, where the dialogue's
// report has the description of a full disk.
std::string FailureLine(const IoFailure& f, bool wide) {
  const DataLineFault& fault = f.fault;
  if (fault.line_offset < 0 || fault.first_column == 0) {
    const std::string what = f.system_error == EFBIG ? "the file grew past the file size limit"
                                                     : std::string(ErrorDescription(f.code));
    return "talvixor: run-time error F" + std::to_string(f.code) + ": " + f.op + "(" +
           QuotedIfNeeded(f.unit_name) + "): " + what + "\n";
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
  for (char c : text) shown += ShownByte(c);
  std::string columns = fault.first_column == fault.last_column
                            ? "column " + std::to_string(fault.first_column)
                            : "columns " + std::to_string(fault.first_column) + "-" +
                                  std::to_string(fault.last_column);
  std::string what = f.code != kErrValueRange ? "is not a number"
                     : wide ? "is out of range (-9223372036854775808 to 9223372036854775807)"
                            : "is out of range (-32768 to 32767)";
  return "talvixor: " + QuotedIfNeeded(f.unit_name) + ":" + std::to_string(line) + ": " + columns +
         ": \"" + shown + "\" " + what + " (run-time error F" + std::to_string(f.code) + ")\n";
}

std::string N(int64_t n) { return std::to_string(n); }

// A data file's lines, in three lines that fit 80 columns for a name of
// up to 25 characters.
std::string CountsLines(const std::string& name, const LineCounts& c, int64_t highest,
                        int64_t lowest) {
  const std::string below = lowest == 1 ? " with an ID of 0 or below, "
                                        : " with an ID below " + N(lowest) + ", ";
  return QuotedIfNeeded(name) + ": " + N(c.read) + " lines read, " + N(c.written) + " written, " +
         N(c.read - c.written) + " dropped:\n  " + N(c.zero_or_below) + below +
         N(c.above_highest) + " with an ID above " + N(highest) + ",\n  " + N(c.blank) +
         " with a blank ID field, " + N(c.not_retained) + " with an ID not retained\n";
}

// The summary: per data file the lines read, written and dropped, then the
// IDs renumbered and the isolates removed (IDs that occurred and received
// no new number), below the fewest links and above the most. Every line
// fits 80 columns, but for a long file name.
std::string Summary(const RunState& state, const IdTables& tables,
                    const std::array<LineCounts, 2>& counts) {
  std::string text;
  const WideChoices& wide = state.WideRun;
  const int64_t highest = wide.Wide ? wide.HighestId : state.HighestId;
  const int64_t lowest = wide.Wide ? wide.LowestId : 1;
  const int64_t min_links = wide.Wide ? wide.MinLinks : state.MinLinks;
  const int64_t max_links = wide.Wide ? wide.MaxLinks : state.MaxLinks;
  if (state.NextNewId >= 2) {
    text += CountsLines(state.PrimaryDataName, counts[0], highest, lowest);
    if (state.HaveSecondary) {
      text += CountsLines(state.SecondaryDataName, counts[1], highest, lowest);
    }
  } else if (!state.RemoveIsolates) {
    text += "no ID received a new number: there were no valid ID numbers in the data\n";
  } else {
    text += "no ID received a new number: every node had fewer than " + N(min_links) +
            " links\n  or more than " + N(max_links) + " links\n";
  }
  text += N(wide.Wide ? wide.Retained : std::max(0, state.NextNewId - 1)) + " IDs renumbered, ";
  if (!state.RemoveIsolates) return text + "0 isolates removed\n";
  int64_t below = wide.RemovedBelow, above = wide.RemovedAbove;
  for (int id = 1; !wide.Wide && id <= state.HighestId; ++id) {
    if (tables.OccurrenceTable[id] == 0 || tables.NewIdTable[id] != 0) continue;
    below += tables.LinkCountTable[id] < state.MinLinks;
    above += tables.LinkCountTable[id] > state.MaxLinks;
  }
  return text + N(below + above) + " isolates removed:\n  " + N(below) + " with fewer than " +
         N(min_links) + " links, " + N(above) + " with more than " + N(max_links) +
         " links\n";
}

// The files beside the outputs that have the form of their temporary files:
// left by a run that was killed (SIGKILL cannot be caught), or being written
// by a run still going on. They are named, never removed.
std::string LeftBehind(const std::vector<OutputFile>& outputs) {
  std::string text;
  for (const OutputFile& out : outputs) {
    for (const std::string& path : LeftTemporaries(out.path)) {
      text += QuotedIfNeeded(path) + ": a temporary file left beside " + QuotedIfNeeded(out.name) +
              "\n  by a run that was killed, or by one still going on; it is not removed\n";
    }
  }
  return text;
}

// The table file's mark among the outputs: it is no unit of the run, but
// written at its end straight to its temporary file.
constexpr int16_t kTableUnit = -1;

// Writes the table for other tools: a header line, then a line per ID that
// occurred, in ascending old ID: old ID, new ID (empty for an ID that was
// removed) and count, separated by TABs, each ended by LF. False with errno
// set when a write failed.
bool WriteIdTable(int fd, IdMap& map) {
  std::string out = "old\tnew\tcount\n";
  IdWalk walk;
  StartIdWalk(map, IdOrder::kOld, walk);
  for (IdEntry e; NextIdEntry(walk, e);) {
    out += std::to_string(e.old_id);
    out += '\t';
    if (e.new_id != kNotRetained) out += std::to_string(e.new_id);
    out += '\t';
    out += std::to_string(e.count);
    out += '\n';
    if (out.size() >= (1 << 20)) {
      if (WriteAll(fd, out.data(), out.size()) != 0) return false;
      out.clear();
    }
  }
  return WriteAll(fd, out.data(), out.size()) == 0;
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
  if (!line.table_name.empty()) {
    files.push_back({"--table", &line.table_name, kTableUnit});
    for (size_t i = 0; i + 1 < files.size(); ++i) {
      if (SameFile(*files[i].name, line.table_name)) {
        return Named("--table", line.table_name) + " and " +
               Named(files[i].option, *files[i].name) + " name the same file";
      }
    }
  }
  outputs.clear();
  for (const Entry& f : files) {
    if (f.unit == kPrimaryDataUnit || f.unit == kSecondaryDataUnit) continue;
    OutputFile out;
    out.unit = f.unit;
    out.option = f.option;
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
  SparseIdMap sparse;
  SpanIdMap span;
  IdMap map{{}, tables.get()};
  std::array<LineCounts, 2> counts;
  TemporaryOutputs temporaries;
  // The last check: each output's folder takes its temporary file (a name
  // the file system refuses, a file system that can take no more files).
  std::vector<int> temporary(outputs.size());
  for (size_t i = 0; i < outputs.size(); ++i) {
    const FileOwner owner = {outputs[i].uid, outputs[i].gid};
    temporary[i] = temporaries.Create(outputs[i].path, outputs[i].mode,
                                      outputs[i].existed ? &owner : nullptr);
    if (temporary[i] < 0) {
      Say(err_fd, "talvixor: " + Named(outputs[i].option, outputs[i].name) +
                      ": its temporary file cannot be made: " + strerror(errno) + "\n");
      return 2;
    }
  }
  // The console is the null device: the passes' messages are not shown,
  // and nothing is read.
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  IoState io = MakeIoState(null_fd, null_fd, err_fd, {}, path);
  std::string failed;  // the line that says why the run failed
  try {
    if (null_fd < 0) Fail(OpenError(errno), kOpOpen, "/dev/null");
    map = MapOfRun(state, *tables, sparse, span);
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
    RunChosen(io, state, map, counts.data());
    CloseAllUnits(io);
    if (!line.table_name.empty() && !WriteIdTable(temporaries.File(temporary.back()).fd, map)) {
      failed = "talvixor: " + Named("--table", line.table_name) + ": cannot be written: " +
               strerror(errno) + "\n";
    }
  } catch (const IoFailure& failure) {
    failed = FailureLine(failure, IsWide(map));
  } catch (const std::bad_alloc&) {
    failed = "talvixor: not enough memory for the IDs of the run (" +
             std::to_string(DistinctIds(map)) + " distinct IDs held); no output was replaced\n";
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

  // Every output is what this run wrote: a target into which no line was
  // written is empty, also where it replaces a file.
  if (CommitFailure failure; !temporaries.Commit(failure)) {
    Say(err_fd, "talvixor: " + Named(outputs[failure.index].option, outputs[failure.index].name) +
                    ": cannot be put in place: " + strerror(failure.error) +
                    "; no output was replaced\n");
    return 1;
  }
  if (!line.quiet) Say(err_fd, Summary(state, *tables, counts) + LeftBehind(outputs));
  return 0;
}

}  // namespace

int RunCommandLine(int argc, char* const* argv, int out_fd, int err_fd, const DataPath& path) {
  CommandLine line;
  if (std::string error = ParseCommandLine(argc, argv, line); !error.empty()) {
    Say(err_fd, UsageMessage(error));
    return 2;
  }
  if (line.action == CommandLine::Action::kRun) return RunBatch(line, err_fd, path);
  const std::string text =
      line.action == CommandLine::Action::kHelp ? HelpText() : VersionText();
  if (Say(out_fd, text)) return 0;
  Say(err_fd, std::string("talvixor: cannot write the text: ") + strerror(errno) + "\n");
  return 1;
}
