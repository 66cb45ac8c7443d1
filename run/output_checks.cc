#include "run/output_checks.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "run/io/units.h"
#include "run/quoted_name.h"
#include "run/standard_streams.h"
#include "run/temporary_outputs.h"

namespace {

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

}  // namespace

std::string Named(const char* option, const std::string& name) {
  return std::string(option) + " " + QuotedAlways(name);
}

std::string CheckFiles(const CommandLine& line, std::vector<OutputFile>& outputs) {
  const RunState& s = line.state;
  struct Entry {
    const char* option;
    const std::string* name;
    int16_t unit;
  };
  std::vector<Entry> files = {{"--data", &s.PrimaryDataName, kPrimaryDataUnit},
                              {"--target", &s.PrimaryTargetName, kPrimaryTargetUnit}};
  if (!s.PrintName.empty()) files.push_back({"--print", &s.PrintName, kPrintUnit});
  if (s.HaveSecondary) {
    files.push_back({"--secondary", &s.SecondaryDataName, kSecondaryDataUnit});
    files.push_back({"--secondary-target", &s.SecondaryTargetName, kSecondaryTargetUnit});
  }
  auto is_data = [](const Entry& f) {
    return f.unit == kPrimaryDataUnit || f.unit == kSecondaryDataUnit;
  };
  // Standard input or output: no file of the folders, and none of them.
  auto is_stream = [&](const Entry& f) {
    return is_data(f) ? NamesStandardInput(*f.name) : NamesStandardOutput(*f.name);
  };
  for (const Entry& f : files) {
    if (is_data(f) && !is_stream(f)) {
      if (std::string error = CheckDataFile(f.option, *f.name); !error.empty()) return error;
    }
  }
  // In the order the files are opened, each against those before it.
  for (size_t j = 1; j < files.size(); ++j) {
    for (size_t i = 0; i < j; ++i) {
      if (is_stream(files[i]) || is_stream(files[j])) continue;
      if (SameFile(*files[i].name, *files[j].name)) {
        return Named(files[j].option, *files[j].name) + " and " +
               Named(files[i].option, *files[i].name) + " name the same file";
      }
    }
  }
  if (!line.table_name.empty()) {
    files.push_back({"--table", &line.table_name, kTableUnit});
    for (size_t i = 0; i + 1 < files.size(); ++i) {
      if (is_stream(files[i]) || is_stream(files.back())) continue;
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
    if (is_stream(f)) {
      out.name = *f.name;
      out.to_stdout = true;
      outputs.push_back(out);
      continue;
    }
    if (std::string error = CheckOutput(f.option, *f.name, line.force, out); !error.empty()) {
      return error;
    }
    outputs.push_back(out);
  }
  return {};
}
