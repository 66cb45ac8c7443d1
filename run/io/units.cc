#include "run/io/units.h"


#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <span>

#include "run/io/console.h"
#include "run/io/failure.h"
#include "run/io/records.h"
#include "run/io/unit_reads.h"
#include "run/io/unit_writes.h"

namespace {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The name field with its leading and trailing blanks removed (blanks only;
// a TAB stays part of the name).
std::string_view TrimName(std::string_view field) {
  size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = field.find_last_not_of(' ');
  return field.substr(first, last - first + 1);
}

// Takes the name by the blank-name rule: the next unused command-line
// argument, else asks on the console until a name is typed. The typed line
// is a console read (its length, Ctrl-Z, the end of input) that writes
// nothing before it and leaves the flags alone; the name is its first 79
// characters, trimmed.
std::string NameForBlank(IoState& io, int16_t unit) {
  std::string name;
  if (io.args_used < io.args.size()) {
    name = std::string(TrimName(io.args[io.args_used++]));
  }
  while (name.empty()) {
    ConsoleCompleteLine(io);
    ConsoleSend(io, "File name missing or blank - please enter file name\r\nUNIT " +
                        std::to_string(unit) + "? ");
    std::string line;
    if (!TakeConsoleLine(io, line, "CON")) Fail(kErrEndOfData, kOpRead, "CON");
    line.resize(std::min<size_t>(line.size(), 79));
    name = std::string(TrimName(LineData(line)));
  }
  return name;
}

// Writes out and closes one unit. complete_line: a unit connected to the
// error output completes its pending line (not after a failure report,
// which is the last thing there).
void CloseUnit(Unit& unit, const char* op, IoState& io, bool complete_line) {
  std::optional<IoFailure> failure;
  // Also when the buffer is empty: a block may still be on the writer's
  // thread, and the file is closed only once it is written.
  if (unit.kind == UnitKind::kFile && unit.WrittenLast &&
      (!unit.out.empty() || unit.writer != nullptr)) {
    try {
      WritePending(unit, op);
    } catch (const IoFailure& f) {
      failure = f;
    }
  }
  if (unit.kind == UnitKind::kErrorOutput && io.err_flags.LineEndPending && complete_line) {
    io.err_flags.LineEndPending = false;
    // Best effort, as the report on the same output is.
    (void)WriteAll(io.err_fd, "\r\n", 2);
  }
  if (unit.fd >= 0) close(unit.fd);
  unit = Unit();
  if (failure) throw *failure;
}

// Closes every unit, then completes the console's pending line; the first
// failure is thrown once all are closed. After a failure report the error
// output gets nothing more.
void CloseAll(IoState& io, bool after_report) {
  std::optional<IoFailure> failure;
  for (Unit& u : io.units) {
    if (!u.connected) continue;
    try {
      CloseUnit(u, kOpClose, io, !after_report);
    } catch (const IoFailure& f) {
      if (!failure) failure = f;
    }
  }
  if (io.console.flags.LineEndPending) {
    io.console.flags.LineEndPending = false;
    try {
      ConsoleSend(io, "\r\n");
    } catch (const IoFailure& f) {
      if (!failure) failure = f;
    }
  }
  if (failure) throw *failure;
}

// The slot a unit being opened takes: one numbered 1..20 the slot of its
// number, so that finding it costs one look; else the first free one.
// nullptr when every slot is taken.
Unit* FreeSlot(IoState& io, int16_t unit) {
  if (unit >= 1 && unit <= kMaxUnits && !io.units[unit - 1].connected) {
    return &io.units[unit - 1];
  }
  for (Unit& u : io.units) {
    if (!u.connected) return &u;
  }
  return nullptr;
}

// Whether a unit is connected to the regular file st describes.
bool ConnectedTo(const IoState& io, const struct stat& st) {
  for (const Unit& other : io.units) {
    if (other.connected && other.has_identity && other.dev == st.st_dev &&
        other.ino == st.st_ino) {
      return true;
    }
  }
  return false;
}

void Open(IoState& io, int16_t unit, std::string_view name_field, bool as_new) {
  std::string name(TrimName(name_field));
  if (name.empty()) name = NameForBlank(io, unit);
  std::string device = DeviceOf(name);

  for (Unit& other : io.units) {
    if (other.connected && other.number != unit && device != "NUL" &&
        SameName(other.name, name)) {
      Fail(kErrAlreadyOpen, kOpOpen, name);
    }
  }
  if (Unit* self = FindUnit(io, unit)) {
    if (SameName(self->name, name)) return;
    CloseUnit(*self, kOpClose, io, true);
  }
  Unit* slot = FreeSlot(io, unit);
  if (slot == nullptr) Fail(kErrTooManyUnits, kOpOpen, name);

  Unit u;
  u.connected = true;
  u.number = unit;
  u.name = name;
  u.is_device = !device.empty();
  if (device == "CON" || device == "USER" || device == "ERR") {
    u.kind = device == "ERR" ? UnitKind::kErrorOutput : UnitKind::kConsole;
    u.can_read = u.kind == UnitKind::kConsole;
    u.can_write = true;
    *slot = std::move(u);
    return;
  }

  std::string path = device == "NUL" ? "/dev/null" : name;
  if (path.find('\0') != std::string::npos) Fail(kErrOpenInvalid, kOpOpen, name);
  struct stat st;
  const bool found = stat(path.c_str(), &st) == 0;
  if (found && S_ISDIR(st.st_mode)) Fail(kErrAccess, kOpOpen, name);
  int create = (as_new && device.empty()) ? O_CREAT | O_EXCL : 0;
  // A pipe is opened for reading only: opened for writing as well, the
  // program would be a writer of its own and never meet the end of the
  // data. Its open does not wait for a writer (the first read does), so a
  // pipe named as an output file is refused at its first record instead.
  const bool pipe = create == 0 && found && S_ISFIFO(st.st_mode);
  const int file_modes[] = {O_RDWR, O_RDONLY, O_WRONLY};
  const int pipe_modes[] = {O_RDONLY | O_NONBLOCK};
  int fd = -1;
  int error = 0;
  for (int mode : pipe ? std::span<const int>(pipe_modes) : std::span<const int>(file_modes)) {
    fd = open(path.c_str(), mode | create | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      u.can_read = (mode & O_ACCMODE) != O_WRONLY;
      u.can_write = (mode & O_ACCMODE) != O_RDONLY;
      break;
    }
    error = errno;
  }
  if (fd < 0) Fail(OpenError(error), kOpOpen, name);
  if (pipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    u.is_pipe = true;
  }

  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // One existing file is never connected to two units under two names.
    if (ConnectedTo(io, st)) {
      close(fd);
      Fail(kErrAlreadyOpen, kOpOpen, name);
    }
    u.has_identity = true;
    u.dev = st.st_dev;
    u.ino = st.st_ino;
  }
  u.fd = fd;
  u.WrittenLast = as_new && device.empty();
  *slot = std::move(u);
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  std::string da = DeviceOf(a);
  std::string db = DeviceOf(b);
  if (!da.empty() || !db.empty()) return da == db;
  return SameText(a, b);
}

int16_t OpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kErrNotFound;
    case EEXIST:
      return kErrExists;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return kErrAccess;
    case EMFILE:
    case ENFILE:
      return kErrNoHandles;
    default:
      return kErrOpenInvalid;
  }
}

void OpenUnitOnDescriptor(IoState& io, int16_t unit, std::string_view name, int fd,
                          bool is_new) {
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  auto refuse = [&](int16_t code) {
    close(fd);
    Fail(code, kOpOpen, name);
  };
  for (const Unit& other : io.units) {
    if (other.connected && SameText(other.name, name)) refuse(kErrAlreadyOpen);
  }
  if (regular && ConnectedTo(io, st)) refuse(kErrAlreadyOpen);
  if (FindUnit(io, unit) != nullptr) refuse(kErrAlreadyOpen);
  Unit* slot = FreeSlot(io, unit);
  if (slot == nullptr) refuse(kErrTooManyUnits);
  const int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
  Unit u;
  u.connected = true;
  u.number = unit;
  u.name = std::string(name);
  u.fd = fd;
  u.can_read = mode != O_WRONLY;
  u.can_write = mode != O_RDONLY;
  u.has_identity = regular;
  u.dev = regular ? st.st_dev : 0;
  u.ino = regular ? st.st_ino : 0;
  u.WrittenLast = is_new;
  *slot = std::move(u);
}

std::string DeviceOf(std::string_view name) {
  size_t dot = name.rfind('.');
  std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  for (const char* device : {"CON", "USER", "ERR", "NUL"}) {
    if (SameText(base, device)) return device;
  }
  return {};
}

bool FileExists(IoState& io, std::string_view name_field) {
  std::string name(TrimName(name_field));
  if (name.empty()) return false;
  for (const Unit& u : io.units) {
    if (u.connected && SameName(u.name, name)) return true;
  }
  struct stat st;
  if (name.find('\0') == std::string::npos && stat(name.c_str(), &st) == 0) {
    return true;
  }
  return !DeviceOf(name).empty();
}

void OpenExistingFile(IoState& io, int16_t unit, std::string_view name_field) {
  Open(io, unit, name_field, false);
}

void OpenNewFile(IoState& io, int16_t unit, std::string_view name_field) {
  Open(io, unit, name_field, true);
}

Unit* FindUnit(IoState& io, int16_t unit) {
  if (unit >= 1 && unit <= kMaxUnits) {
    Unit& own = io.units[unit - 1];
    if (own.connected && own.number == unit) return &own;
  }
  for (Unit& u : io.units) {
    if (u.connected && u.number == unit) return &u;
  }
  return nullptr;
}

const Unit* FindUnit(const IoState& io, int16_t unit) {
  return FindUnit(const_cast<IoState&>(io), unit);
}

void RewindUnit(IoState& io, int16_t unit) {
  Unit* u = FindUnit(io, unit);
  if (u == nullptr) return;
  if (u->is_device) Fail(kErrRewindDevice, kOpRewind, u->name);
  if (u->WrittenLast) {
    WritePending(*u, kOpRewind);
    u->WrittenLast = false;
  }
  if (!PlaceReading(*u, 0, -1)) Fail(kErrRewindDevice, kOpRewind, u->name);
}

void CloseAllUnits(IoState& io) { CloseAll(io, false); }

void CloseAllUnitsQuietly(IoState& io) {
  try {
    CloseAll(io, true);
  } catch (const IoFailure&) {
  }
}
