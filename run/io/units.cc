#include "run/io/units.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include "run/io/console.h"
#include "run/io/failure.h"
#include "run/io/records.h"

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

// Waits for the block the unit's writer has in flight. Its failure is
// reported as the write it was handed over in; the records not yet handed
// over are then dropped, as a failed write drops them.
void AwaitHandedBlock(Unit& unit) {
  if (unit.writer == nullptr) return;
  if (int error = AwaitBlock(*unit.writer)) {
    unit.out.clear();
    Fail(WriteError(error), kOpWrite, unit.name);
  }
}

// Writes the unit's pending records to its file, after the block in flight.
// A failure names op; what could not be written stays unwritten.
void WriteOut(Unit& unit, const char* op) {
  AwaitHandedBlock(unit);
  const int error = WriteAll(unit.fd, unit.out.data(), unit.out.size());
  unit.out.clear();
  if (error != 0) Fail(WriteError(error), op, unit.name);
}

// Switches a unit that was written last to reading.
void StartReading(Unit& unit) {
  WriteOut(unit, kOpRead);
  unit.WrittenLast = false;
  off_t here = lseek(unit.fd, 0, SEEK_CUR);
  unit.file_pos = here < 0 ? 0 : here;
  unit.begin = unit.end = 0;
  unit.data_end = -1;
}

// Waits until a pipe has bytes to read, or has had a writer and has none
// left: a pipe read before its first writer came would seem to be empty.
void WaitForWriter(int fd) {
  pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

// Fills the buffer after the bytes not yet taken. Returns the count read; 0
// at the end of the data.
size_t Refill(Unit& unit, size_t block_size) {
  if (unit.buffer.size() < block_size + kReadSlack) unit.buffer.resize(block_size + kReadSlack);
  if (unit.begin > 0) {
    std::memmove(unit.buffer.data(), unit.buffer.data() + unit.begin,
                 unit.end - unit.begin);
    unit.end -= unit.begin;
    unit.begin = 0;
  }
  size_t room = unit.buffer.size() - kReadSlack - unit.end;
  if (unit.data_end >= 0) {
    room = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(room),
                          std::max<int64_t>(0, unit.data_end - unit.file_pos)));
  }
  if (room == 0) return 0;
  if (unit.is_pipe) WaitForWriter(unit.fd);
  for (;;) {
    ssize_t n = read(unit.fd, unit.buffer.data() + unit.end, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(kErrReadFailed, kOpRead, unit.name);
    }
    unit.end += static_cast<size_t>(n);
    unit.file_pos += n;
    return static_cast<size_t>(n);
  }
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
      WriteOut(unit, op);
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

// Makes the unit read on from offset at of its file, as if the records
// before it had been read: nothing of the file is held, AtEnd is false and
// the data end at data_end (-1: not known yet). False when the file cannot
// be positioned there.
bool PlaceReading(Unit& unit, int64_t at, int64_t data_end) {
  if (lseek(unit.fd, at, SEEK_SET) < 0) return false;
  unit.AtEnd = false;
  unit.begin = unit.end = 0;
  unit.file_pos = at;
  unit.data_end = data_end;
  unit.long_line.clear();
  return true;
}

// Writes out a full buffer: the first blocks of a regular file at once, the
// later ones through the writer's thread where the data path has one.
void WriteOutBlock(const IoState& io, Unit& unit) {
  if (unit.writer == nullptr && io.path.writer && unit.has_identity &&
      unit.blocks_written == kBlocksBeforeWriter) {
    unit.writer = StartBlockWriter(unit.fd);
  }
  if (unit.writer == nullptr) {
    if (unit.blocks_written < kBlocksBeforeWriter) ++unit.blocks_written;
    WriteOut(unit, kOpWrite);
    return;
  }
  AwaitHandedBlock(unit);
  HandOverBlock(*unit.writer, unit.out);
}

// Where the unit's data stop: before the trailing run of Ctrl-Z and NUL of a
// regular file; -1 (not known) for anything else.
int64_t FindDataEnd(const Unit& unit) {
  if (!unit.has_identity) return -1;
  struct stat st;
  if (fstat(unit.fd, &st) != 0) return -1;
  int64_t end = st.st_size;
  char buf[4096];
  while (end > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(end, sizeof buf));
    ssize_t n = pread(unit.fd, buf, want, end - static_cast<int64_t>(want));
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(want)) return -1;
    for (size_t i = want; i > 0; --i) {
      if (buf[i - 1] != '\x1a' && buf[i - 1] != '\0') {
        return end - static_cast<int64_t>(want) + static_cast<int64_t>(i);
      }
    }
    end -= static_cast<int64_t>(want);
  }
  return 0;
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
    WriteOut(*u, kOpRewind);
    u->WrittenLast = false;
  }
  if (!PlaceReading(*u, 0, -1)) Fail(kErrRewindDevice, kOpRewind, u->name);
}

bool ReadFileRecord(Unit& unit, size_t block_size, size_t keep, std::string_view& record) {
  // The common case: a whole line in the buffer.
  if (unit.begin < unit.end && !unit.WrittenLast) {
    const char* base = unit.buffer.data() + unit.begin;
    size_t avail = unit.end - unit.begin;
    if (const void* lf = std::memchr(base, '\n', avail)) {
      size_t len = static_cast<size_t>(static_cast<const char*>(lf) - base);
      unit.begin += len + 1;
      record = LineData(std::string_view(base, std::min(len, keep)));
      return true;
    }
  }
  if (unit.AtEnd) Fail(kErrReadAfterEnd, kOpRead, unit.name);
  if (unit.WrittenLast) StartReading(unit);
  if (!unit.can_read) Fail(kErrReadFailed, kOpRead, unit.name);
  if (unit.data_end < 0 && unit.begin == unit.end && unit.file_pos == 0) {
    unit.data_end = FindDataEnd(unit);
  }
  // A line longer than the buffer: its first keep characters are gathered
  // in long_line as the buffer is refilled, the rest only looked through.
  unit.long_line.clear();
  bool gathered = false;
  auto gather = [&](const char* from, size_t n) {
    gathered = true;
    const size_t room = keep - std::min(keep, unit.long_line.size());
    try {
      unit.long_line.append(from, std::min(n, room));
    } catch (const std::bad_alloc&) {
      Fail(kErrReadFailed, kOpRead, unit.name);
    }
  };
  for (;;) {
    const char* base = unit.buffer.data() + unit.begin;
    size_t avail = unit.end - unit.begin;
    const void* lf = avail ? std::memchr(base, '\n', avail) : nullptr;
    if (lf != nullptr) {
      size_t len = static_cast<const char*>(lf) - base;
      unit.begin += len + 1;
      if (!gathered) {
        record = LineData(std::string_view(base, std::min(len, keep)));
      } else {
        gather(base, len);
        record = LineData(unit.long_line);
      }
      return true;
    }
    if (avail == unit.buffer.size() - kReadSlack && avail > 0) {
      // The buffer is full and holds no line end: keep what is needed of it
      // and read on.
      gather(base, avail);
      unit.begin = unit.end = 0;
    }
    if (Refill(unit, block_size) == 0) {
      avail = unit.end - unit.begin;
      if (avail == 0 && !gathered) {
        unit.AtEnd = true;
        return false;
      }
      // The last line has no line end: it is still a record.
      gather(unit.buffer.data() + unit.begin, avail);
      unit.begin = unit.end;
      record = LineData(unit.long_line);
      return true;
    }
  }
}

int64_t ReadOffset(const Unit& unit) {
  return unit.file_pos - static_cast<int64_t>(unit.end - unit.begin);
}

HeldBytes HeldBytesOf(IoState& io, int16_t unit) {
  Unit* u = FindUnit(io, unit);
  if (u == nullptr || u->kind != UnitKind::kFile || u->WrittenLast || u->begin >= u->end) {
    return {};
  }
  return {u->buffer.data(), &u->begin, u->end};
}

std::string& BeginFileRecord(Unit& unit) {
  if (!unit.WrittenLast) {
    if (!unit.can_write) Fail(kErrWriteRefused, kOpWrite, unit.name);
    if (unit.has_identity) {
      // Cut the file off at the unit's position: after the last record read.
      const int64_t pos = ReadOffset(unit);
      if (ftruncate(unit.fd, pos) != 0 || lseek(unit.fd, pos, SEEK_SET) < 0) {
        Fail(WriteError(errno), kOpWrite, unit.name);
      }
      unit.file_pos = pos;
    }
    unit.begin = unit.end = 0;
    unit.data_end = -1;
    unit.WrittenLast = true;
  }
  return unit.out;
}

void EndFileRecord(IoState& io, Unit& unit) {
  unit.out.append("\r\n", 2);
  if (unit.out.size() >= io.block_size) WriteOutBlock(io, unit);
}

void FlushFullBlocks(IoState& io, Unit& unit) {
  if (unit.out.size() >= io.block_size) WriteOutBlock(io, unit);
}

void AwaitWrites(IoState& io, int16_t unit) {
  if (Unit* u = FindUnit(io, unit)) AwaitHandedBlock(*u);
}

void WriteOutUnit(IoState& io, int16_t unit) {
  Unit* u = FindUnit(io, unit);
  if (u != nullptr && u->kind == UnitKind::kFile && u->WrittenLast) WriteOut(*u, kOpWrite);
}

void CloseAllUnits(IoState& io) { CloseAll(io, false); }

void CloseAllUnitsQuietly(IoState& io) {
  try {
    CloseAll(io, true);
  } catch (const IoFailure&) {
  }
}

int64_t UnreadDataEnd(IoState& io, int16_t unit) {
  const Unit* u = FindUnit(io, unit);
  if (u == nullptr || u->kind != UnitKind::kFile || !u->has_identity || !u->can_read ||
      u->WrittenLast || u->AtEnd || u->file_pos != 0 || u->begin != u->end ||
      !u->long_line.empty()) {
    return -1;
  }
  return FindDataEnd(*u);
}

void ReadUnitFrom(IoState& io, int16_t unit, int64_t at, int64_t data_end) {
  Unit* u = FindUnit(io, unit);
  if (u != nullptr && !PlaceReading(*u, at, data_end)) Fail(kErrReadFailed, kOpRead, u->name);
}

void WriteRecordPieces(IoState& io, int16_t unit, const std::string_view* pieces, size_t count,
                       size_t record_length) {
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) bytes += pieces[i].size();
  Unit* u = FindUnit(io, unit);
  if (u == nullptr || bytes == 0) return;
  std::string& out = BeginFileRecord(*u);
  // The unit writes out its buffer after each record that makes it hold a
  // block: after `first` of these records, then after every `every` more.
  const size_t block = io.block_size;
  const size_t room = out.size() < block ? block - out.size() : 0;
  const size_t first = std::max<size_t>(1, (room + record_length - 1) / record_length);
  const size_t every = std::max<size_t>(1, (block + record_length - 1) / record_length);
  const size_t records = bytes / record_length;
  const size_t written = records < first ? 0 : first + (records - first) / every * every;
  // pieces[i][from] is the first byte not written now.
  size_t i = 0;
  size_t from = 0;
  if (written > 0) {
    AwaitHandedBlock(*u);
    // What the buffer holds goes first, then the pieces, in as few calls as
    // the system takes.
    std::vector<iovec> iov;
    if (!out.empty()) iov.push_back({out.data(), out.size()});
    for (size_t left = written * record_length; left > 0;) {
      const size_t take = std::min(left, pieces[i].size() - from);
      if (take > 0) iov.push_back({const_cast<char*>(pieces[i].data()) + from, take});
      left -= take;
      from += take;
      if (from == pieces[i].size()) {
        ++i;
        from = 0;
      }
    }
    const int error = WriteAllPieces(u->fd, iov.data(), iov.size());
    out.clear();
    if (error != 0) Fail(WriteError(error), kOpWrite, u->name);
  }
  // The rest stays with the unit, as the records it still holds: less
  // than a block and a record, for which room is made once.
  out.reserve(block + record_length);
  for (; i < count; ++i, from = 0) out.append(pieces[i].substr(from));
}
