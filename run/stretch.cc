#include "run/stretch.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "run/failure.h"
#include "run/units.h"

namespace {

// Bytes looked through for the line end that closes a stretch; a split
// point with no line end this near is left out.
constexpr int64_t kSplitSearch = 64 * 1024;

// The line start at or after offset from, found within kSplitSearch bytes
// before limit; -1 when there is none.
int64_t LineStartFrom(int fd, int64_t from, int64_t limit) {
  char buf[4096];
  const int64_t last = std::min(limit, from + kSplitSearch);
  // A line starts at from when the byte before it ends a line.
  int64_t at = from - 1;
  while (at < last) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(sizeof buf, last - at));
    const ssize_t n = pread(fd, buf, want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    if (const void* lf = std::memchr(buf, '\n', static_cast<size_t>(n))) {
      const int64_t start = at + (static_cast<const char*>(lf) - buf) + 1;
      return start < limit ? start : -1;
    }
    at += n;
  }
  return -1;
}

}  // namespace

std::vector<int64_t> SplitIntoStretches(IoState& io, int16_t unit, int parts) {
  std::vector<int64_t> bounds;
  Unit* u = FindUnit(io, unit);
  if (parts < 2 || u == nullptr || u->kind != UnitKind::kFile || !u->has_identity ||
      !u->can_read || u->WrittenLast || u->AtEnd || u->file_pos != 0 || u->begin != u->end ||
      !u->long_line.empty()) {
    return bounds;
  }
  const int64_t data_end = FindDataEnd(*u);
  if (data_end < 0 || data_end < static_cast<int64_t>(io.stretch_bytes)) return bounds;
  bounds.push_back(0);
  for (int i = 1; i < parts; ++i) {
    const int64_t start = LineStartFrom(u->fd, std::max<int64_t>(1, data_end / parts * i), data_end);
    if (start > bounds.back()) bounds.push_back(start);
  }
  bounds.push_back(data_end);
  return bounds;
}

void OpenStretch(IoState& io, int16_t unit, int64_t from, int64_t to, Stretch& s) {
  const Unit* u = FindUnit(io, unit);
  s.fd = u != nullptr ? u->fd : -1;
  s.pos = from;
  s.stop = to;
  s.buffer.resize(io.block_size + kReadSlack);
  s.begin = s.end = 0;
  s.ended = s.fd < 0;
}

int ReadStretchLines(Stretch& s, const PreparedDescriptor& d, int kept, DataLine* lines,
                     int max) {
  const size_t block = s.buffer.size() - kReadSlack;
  while (!s.ended) {
    if (s.begin < s.end) {
      if (int n = TakeShapedLines(s.buffer.data(), s.begin, s.end, d, kept, lines, max)) {
        return n;
      }
      // Nothing taken: the next line is for the field rules, or its end is
      // not in the buffer yet.
      if (std::memchr(s.buffer.data() + s.begin, '\n', s.end - s.begin) != nullptr) break;
    }
    if (s.pos == s.stop || (s.begin == 0 && s.end == block)) break;
    if (s.begin > 0) {
      std::memmove(s.buffer.data(), s.buffer.data() + s.begin, s.end - s.begin);
      s.end -= s.begin;
      s.begin = 0;
    }
    const size_t room = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(block - s.end), s.stop - s.pos));
    const ssize_t n = pread(s.fd, s.buffer.data() + s.end, room, s.pos);
    if (n < 0 && errno == EINTR) continue;
    // A failure or a file that got shorter is for the unit to meet and report.
    if (n <= 0) break;
    s.end += static_cast<size_t>(n);
    s.pos += n;
  }
  s.ended = true;
  return 0;
}

void ReadUnitFrom(IoState& io, int16_t unit, int64_t at, int64_t data_end) {
  Unit* u = FindUnit(io, unit);
  if (u == nullptr) return;
  if (lseek(u->fd, at, SEEK_SET) < 0) Fail(kErrReadFailed, kOpRead, u->name);
  u->AtEnd = false;
  u->begin = u->end = 0;
  u->file_pos = at;
  u->data_end = data_end;
  u->long_line.clear();
}
