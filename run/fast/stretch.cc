#include "run/fast/stretch.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "run/fast/delimited_sweeps.h"
#include "run/io/records.h"
#include "run/io/unit_reads.h"
#include "run/io/units.h"

namespace {

// Bytes looked through for the line end that closes a stretch; a split
// point with no line end this near is left out.
constexpr int64_t kSplitSearch = 64 * 1024;

// The line start at or after offset from, found within search bytes before
// limit; -1 when there is none.
int64_t LineStartFrom(int fd, int64_t from, int64_t limit, int64_t search) {
  char buf[4096];
  const int64_t last = std::min(limit, from + search);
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
    const int64_t start =
        LineStartFrom(fd, std::max<int64_t>(1, data_end / parts * i), data_end, kSplitSearch);
    if (start > bounds.back()) bounds.push_back(start);
  }
  bounds.push_back(data_end);
  return bounds;
}

void OpenStretch(IoState& io, int16_t unit, int64_t from, int64_t to, Stretch& s) {
  const Unit* u = FindUnit(io, unit);
  s.fd = u != nullptr ? u->fd : -1;
  s.from = from;
  s.pos = from;
  s.stop = to;
  s.buffer.resize(io.block_size + kReadSlack);
  s.begin = s.end = 0;
  s.ended = s.fd < 0 || to < from;
  s.lines = 0;
  s.meter = u != nullptr ? u->read_meter : nullptr;
}

namespace {

// Reads more of the stretch into its buffer, after what it holds; false at
// the stretch's stop, for a line longer than a block, and where the file
// cannot be read or got shorter (for the unit to meet and report).
bool FillStretch(Stretch& s) {
  const size_t block = s.buffer.size() - kReadSlack;
  for (;;) {
    if (s.pos >= s.stop || (s.begin == 0 && s.end == block)) return false;
    if (s.begin > 0) {
      std::memmove(s.buffer.data(), s.buffer.data() + s.begin, s.end - s.begin);
      s.end -= s.begin;
      s.begin = 0;
    }
    const size_t room = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(block - s.end), s.stop - s.pos));
    const ssize_t n = pread(s.fd, s.buffer.data() + s.end, room, s.pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.end += static_cast<size_t>(n);
    s.pos += n;
    if (s.meter != nullptr) s.meter->fetch_add(n, std::memory_order_relaxed);
    return true;
  }
}

// ReadStretchLines for a layout of separated fields.
int ReadStretchFieldLines(Stretch& s, const PreparedLayout& layout, DataLine* lines, int max) {
  constexpr int kAtOnce = 64;
  const DelimitedLayout& fields = layout.fields;
  DelimitedLine read[kAtOnce];
  int taken = 0;
  while (!s.ended && taken < max) {
    if (s.begin < s.end) {
      const char* at = s.buffer.data() + s.begin;
      const bool header = s.from == 0 && s.lines < fields.header;
      if (!header) {
        const int want = std::min(kAtOnce, max - taken);
        const int n =
            TakeDelimitedLines(layout.kernel, s.buffer.data(), s.begin, s.end, fields, read, want);
        for (int i = 0; i < n; ++i) FieldLineRecord(read[i], lines[taken + i]);
        taken += n;
        s.lines += n;
        if (n == want) continue;
        at = s.buffer.data() + s.begin;
        if (s.begin == s.end) continue;
      }
      // A header line, a line the sweeps leave to the rules, or one whose
      // end is not in the buffer yet.
      if (const void* lf = std::memchr(at, '\n', s.end - s.begin)) {
        const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - at);
        const std::string_view text(at, length + 1);
        DelimitedLine line{text, LineKind::kHeader, {}};
        DelimitedError error;
        // A line the rules refuse ends the stretch there, for the unit to
        // meet and report.
        if (!header && ReadDelimitedLine(text, fields, line, error) != DelimitedFault::kNone) {
          break;
        }
        FieldLineRecord(line, lines[taken++]);
        ++s.lines;
        s.begin += text.size();
        continue;
      }
    }
    // The lines taken still point into the buffer: it is refilled only on
    // the next call.
    if (taken > 0) return taken;
    if (!FillStretch(s)) break;
  }
  if (taken < max) s.ended = true;
  return taken;
}

}  // namespace

int ReadStretchLines(Stretch& s, const PreparedLayout& layout, int kept, DataLine* lines,
                     int max) {
  if (layout.delimited) return ReadStretchFieldLines(s, layout, lines, max);
  const Shape& shape = layout.shape;
  // Lines of the shape are taken in runs; after a line for the field rules
  // only a few at first, since its neighbours are often of its kind too.
  constexpr int kAfterOdd = 4;
  int taken = 0;
  int run = max;
  while (!s.ended && taken < max) {
    if (s.begin < s.end) {
      const int want = std::min(run, max - taken);
      const int n =
          TakeShapedLines(layout.kernel, s.buffer.data(), s.begin, s.end, shape, kept,
                          lines + taken, want);
      taken += n;
      if (n == want) {
        run = max;
        continue;
      }
      // The next line is for the field rules, or its end is not in the
      // buffer yet.
      const char* at = s.buffer.data() + s.begin;
      const size_t left = s.end - s.begin;
      if (const void* lf = std::memchr(at, '\n', left)) {
        // Read as the unit reads it: no further than the descriptor reads,
        // cut at a CR. A line the rules refuse ends the stretch there, for
        // the unit to meet and report.
        const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - at);
        const size_t bound = static_cast<size_t>(layout.descriptor.line_bound);
        const std::string_view record = LineData(std::string_view(at, std::min(length, bound)));
        DataLine& line = lines[taken];
        if (ParseDataLine(record, layout.descriptor, shape.ids, kept, line) != 0) break;
        line.record = record;
        ++taken;
        s.begin += length + 1;
        run = kAfterOdd;
        continue;
      }
    }
    // The lines taken still point into the buffer: it is refilled only on
    // the next call.
    if (taken > 0) return taken;
    if (!FillStretch(s)) break;
  }
  if (taken < max) s.ended = true;
  return taken;
}

Chunks SplitIntoChunks(IoState& io, int16_t unit, int parts) {
  Chunks chunks;
  if (parts < 2) return chunks;
  const int64_t data_end = UnreadDataEnd(io, unit);
  if (data_end < 0 || data_end < static_cast<int64_t>(io.stretch_bytes)) return chunks;
  chunks.fd = FindUnit(io, unit)->fd;
  chunks.data_end = data_end;
  chunks.block = io.block_size;
  chunks.meter = FindUnit(io, unit)->read_meter;
  return chunks;
}

bool OpenChunk(const Chunks& chunks, int64_t index, Stretch& s) {
  s.fd = chunks.fd;
  s.meter = chunks.meter;
  s.buffer.resize(chunks.block + kReadSlack);
  s.begin = s.end = 0;
  s.from = -1;
  s.pos = s.stop = 0;
  s.ended = true;
  s.lines = 0;
  const int64_t size = static_cast<int64_t>(chunks.block);
  const int64_t begins = index * size;
  if (chunks.data_end < 0 || begins >= chunks.data_end) return false;
  // A line longer than the search ends the chunk before in any case: it is
  // longer than a block.
  const int64_t search = std::max(kSplitSearch, size);
  const int64_t from =
      index == 0 ? 0 : LineStartFrom(chunks.fd, begins, chunks.data_end, search);
  int64_t to = LineStartFrom(chunks.fd, begins + size, chunks.data_end, search);
  if (to < 0) to = chunks.data_end;
  // A file changed since its line starts were looked for may give a start
  // after the stop.
  if (from < 0 || to < from) return false;
  s.from = s.pos = from;
  s.stop = to;
  s.ended = false;
  return true;
}
