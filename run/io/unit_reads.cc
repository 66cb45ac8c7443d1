#include "run/io/unit_reads.h"


#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "run/io/failure.h"
#include "run/io/records.h"
#include "run/io/unit_writes.h"
#include "run/io/units.h"

namespace {

// Switches a unit that was written last to reading.
void StartReading(Unit& unit) {
  WritePending(unit, kOpRead);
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
    if (unit.read_meter != nullptr) unit.read_meter->fetch_add(n, std::memory_order_relaxed);
    return static_cast<size_t>(n);
  }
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

bool PlaceReading(Unit& unit, int64_t at, int64_t data_end) {
  if (lseek(unit.fd, at, SEEK_SET) < 0) return false;
  unit.AtEnd = false;
  unit.begin = unit.end = 0;
  unit.file_pos = at;
  unit.data_end = data_end;
  unit.long_line.clear();
  return true;
}

namespace {

// ReadFileRecord, or with whole the line as it stands, its LF included.
bool ReadLine(Unit& unit, size_t block_size, size_t keep, bool whole, std::string_view& record) {
  // The line's data, or the whole line with its end.
  auto give = [whole](std::string_view line) { return whole ? line : LineData(line); };
  const size_t with_end = whole ? 1 : 0;
  // The common case: a whole line in the buffer.
  if (unit.begin < unit.end && !unit.WrittenLast) {
    const char* base = unit.buffer.data() + unit.begin;
    size_t avail = unit.end - unit.begin;
    if (const void* lf = std::memchr(base, '\n', avail)) {
      size_t len = static_cast<size_t>(static_cast<const char*>(lf) - base);
      unit.begin += len + 1;
      record = give(std::string_view(base, std::min(len + with_end, keep)));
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
        record = give(std::string_view(base, std::min(len + with_end, keep)));
      } else {
        gather(base, len + with_end);
        record = give(unit.long_line);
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
      record = give(unit.long_line);
      return true;
    }
  }
}

}  // namespace

bool ReadFileRecord(Unit& unit, size_t block_size, size_t keep, std::string_view& record) {
  return ReadLine(unit, block_size, keep, false, record);
}

bool ReadFileLine(Unit& unit, size_t block_size, std::string_view& line) {
  return ReadLine(unit, block_size, SIZE_MAX, true, line);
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
