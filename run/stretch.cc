#include "run/stretch.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "run/failure.h"
#include "run/record_io.h"
#include "run/shaped_line.h"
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
  if (parts < 2) return bounds;
  const int64_t data_end = UnreadDataEnd(io, unit);
  if (data_end < 0 || data_end < static_cast<int64_t>(io.stretch_bytes)) return bounds;
  const int fd = FindUnit(io, unit)->fd;
  bounds.push_back(0);
  for (int i = 1; i < parts; ++i) {
    const int64_t start = LineStartFrom(fd, std::max<int64_t>(1, data_end / parts * i), data_end);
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

void OpenBlockQueue(IoState& io, int16_t unit, int composers, int64_t tail_at, int64_t end,
                    BlockQueue& q) {
  const Unit* u = FindUnit(io, unit);
  q.fd = u != nullptr ? u->fd : -1;
  q.composing = composers;
  q.ring.resize(2 * static_cast<size_t>(composers));
  q.tail_at = tail_at;
  q.tail.resize(static_cast<size_t>(end - tail_at));
}

int64_t UnitWriteOffset(IoState& io, int16_t unit) {
  Unit* u = FindUnit(io, unit);
  if (u == nullptr || u->kind != UnitKind::kFile || !u->has_identity || !u->can_write) {
    return -1;
  }
  BeginFileRecord(*u);
  // Records still held would move where the unit's blocks end.
  if (!u->out.empty()) return -1;
  AwaitWrites(io, unit);
  const off_t here = lseek(u->fd, 0, SEEK_CUR);
  return here < 0 ? -1 : static_cast<int64_t>(here);
}

void OpenStretchOutput(IoState& io, BlockQueue& q, int64_t at, const PreparedDescriptor& d,
                       int kept, StretchOutput& o) {
  o.queue = &q;
  o.pos = at;
  o.block = io.block_size;
  for (std::vector<char>& b : o.blocks) b.resize(o.block + ShapedLength(d.shape, kept) + 2 + kSlack);
  o.handed = {};
  o.filling = 0;
  o.used = 0;
}

namespace {

// Hands over the first `size` bytes of the block being filled and takes
// the other, once it is written, with the bytes after them.
void HandOver(StretchOutput& o, size_t size) {
  BlockQueue& q = *o.queue;
  const char* rest = o.blocks[static_cast<size_t>(o.filling)].data() + size;
  const size_t rest_size = o.used - size;
  std::unique_lock<std::mutex> lock(q.mutex);
  if (size > 0) {
    o.handed[static_cast<size_t>(o.filling)] = true;
    q.ring[(q.first + q.waiting++) % q.ring.size()] = {&o, o.filling, o.pos, size};
    q.handed.notify_one();
    o.pos += static_cast<int64_t>(size);
  }
  o.filling ^= 1;
  q.written.wait(lock, [&] { return !o.handed[static_cast<size_t>(o.filling)]; });
  lock.unlock();
  // The writer reads only the bytes handed over, not these.
  std::memcpy(o.blocks[static_cast<size_t>(o.filling)].data(), rest, rest_size);
  o.used = rest_size;
}

}  // namespace

bool WriteStretchLines(StretchOutput& o, const PreparedDescriptor& d, const DataLine* lines,
                       int count, int kept) {
  const PreparedDescriptor::Shape shape = d.shape;
  // Blocks end where the file's blocks do, so that each write fills whole
  // pages of it.
  const int64_t block = static_cast<int64_t>(o.block);
  size_t room = static_cast<size_t>((o.pos / block + 1) * block - o.pos);
  char* start = o.blocks[static_cast<size_t>(o.filling)].data();
  char* at = start + o.used;
  for (int i = 0; i < count; ++i) {
    at = PutShapedLine(at, shape, lines[i].ids.data(), kept, lines[i].kept_at);
    std::memcpy(at, "\r\n", 2);
    at += 2;
    if (static_cast<size_t>(at - start) >= room) {
      o.used = static_cast<size_t>(at - start);
      HandOver(o, room);
      room = o.block;
      start = o.blocks[static_cast<size_t>(o.filling)].data();
      at = start + o.used;
    }
  }
  o.used = static_cast<size_t>(at - start);
  return o.queue->failed_at.load(std::memory_order_relaxed) > o.pos;
}

void FinishStretchOutput(StretchOutput& o) {
  HandOver(o, o.used);
  HandOver(o, 0);
  BlockQueue& q = *o.queue;
  std::lock_guard<std::mutex> lock(q.mutex);
  --q.composing;
  q.handed.notify_one();
}

void WriteHandedBlocks(BlockQueue& q) {
  std::unique_lock<std::mutex> lock(q.mutex);
  for (;;) {
    q.handed.wait(lock, [&] { return q.waiting > 0 || q.composing == 0; });
    if (q.waiting == 0) return;
    const BlockQueue::Handed b = q.ring[q.first];
    q.first = (q.first + 1) % q.ring.size();
    --q.waiting;
    lock.unlock();
    const char* data = b.from->blocks[static_cast<size_t>(b.which)].data();
    // What lies at or after tail_at goes to the unit's buffer.
    size_t size = b.size;
    if (b.pos + static_cast<int64_t>(size) > q.tail_at) {
      const size_t below = static_cast<size_t>(std::max<int64_t>(0, q.tail_at - b.pos));
      const size_t into = static_cast<size_t>(b.pos + static_cast<int64_t>(below) - q.tail_at);
      std::memcpy(q.tail.data() + into, data + below, size - below);
      size = below;
    }
    size_t done = 0;
    while (done < size && b.pos + static_cast<int64_t>(done) < q.failed_at.load()) {
      const int64_t at = b.pos + static_cast<int64_t>(done);
      const ssize_t n = pwrite(q.fd, data + done, size - done, at);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        // Only the failure at the lowest offset counts: the file is cut
        // off there, as writing in order would have left it.
        const int error = n == 0 ? EIO : errno;
        lock.lock();
        if (at < q.failed_at.load()) {
          q.failed_at = at;
          q.error = error;
        }
        lock.unlock();
        break;
      }
    }
    lock.lock();
    b.from->handed[static_cast<size_t>(b.which)] = false;
    q.written.notify_all();
  }
}

void WriteUnitFrom(IoState& io, int16_t unit, int64_t at, std::string_view held) {
  WriteOutUnit(io, unit);
  Unit* u = FindUnit(io, unit);
  if (u == nullptr) return;
  if (lseek(u->fd, at, SEEK_SET) < 0) Fail(WriteError(errno), kOpWrite, u->name);
  u->out.assign(held);
}

void CutUnitAt(IoState& io, int16_t unit, int64_t at) {
  const Unit* u = FindUnit(io, unit);
  if (u == nullptr) return;
  if (at < 0) at = lseek(u->fd, 0, SEEK_CUR);
  // Best effort: the failure that led here is the one reported.
  if (at >= 0 && ftruncate(u->fd, at) != 0) return;
}

void FailQueuedWrite(IoState& io, int16_t unit, const BlockQueue& q) {
  CutUnitAt(io, unit, q.failed_at.load());
  Fail(WriteError(q.error), kOpWrite, UnitName(io, unit));
}
