#include "run/fast/batch.h"

#include <algorithm>
#include <cstring>

#include "run/fast/shaped_line.h"
#include "run/io/units.h"

namespace {

// A write that composes its lines of the shape straight in the unit's
// buffer: lines short enough that making room for them costs little.
bool ComposedInPlace(const Shape& shape, int ids_per_line, int kept) {
  return FitsShape(shape, ids_per_line, kept) && ShapedLength(shape, kept) <= 4096;
}

// ReadDataLine, a line of the shape read in one sweep.
bool ReadOneLine(IoState& io, int16_t unit, const PreparedLayout& layout, int ids_per_line,
                 int kept, DataLine& line) {
  const PreparedDescriptor& d = layout.descriptor;
  std::string_view record;
  int64_t offset;
  if (!ReadDataRecord(io, unit, d, record, offset)) return false;
  if (int16_t error = ParseShapedDataLine(record, d, layout.shape, ids_per_line, kept, line)) {
    FailDataLine(io, unit, d, ids_per_line, record, offset, error);
  }
  line.record = record;
  return true;
}

}  // namespace

PreparedLayout PrepareLayout(const IoState& io, std::string_view text) {
  PreparedLayout layout;
  layout.descriptor = PrepareDescriptor(text);
  if (!io.plain) layout.shape = FindShape(layout.descriptor);
  return layout;
}

int ReadDataLines(IoState& io, int16_t unit, const PreparedLayout& layout, int ids_per_line,
                  int kept, DataLine* lines, int max) {
  if (!FitsShape(layout.shape, ids_per_line, kept)) {
    return ReadDataLine(io, unit, layout.descriptor, ids_per_line, kept, lines[0]) ? 1 : 0;
  }
  Unit* u = FindUnit(io, unit);
  if (u != nullptr && u->kind == UnitKind::kFile && !u->WrittenLast && u->begin < u->end) {
    // Whole lines in the buffer, of plain fields: taken here. The first
    // line that is not stays for the reading below or next time.
    if (int n = TakeShapedLines(u->buffer.data(), u->begin, u->end, layout.shape, kept, lines,
                                max)) {
      return n;
    }
  }
  return ReadOneLine(io, unit, layout, ids_per_line, kept, lines[0]) ? 1 : 0;
}

void WriteDataLines(IoState& io, int16_t unit, const PreparedLayout& layout, int ids_per_line,
                    const DataLine* lines, int count, int kept) {
  if (count <= 0) return;
  Unit* u = FindUnit(io, unit);
  if (u == nullptr || u->kind != UnitKind::kFile ||
      !ComposedInPlace(layout.shape, ids_per_line, kept)) {
    for (int i = 0; i < count; ++i) {
      WriteDataLine(io, unit, layout.descriptor, ids_per_line, lines[i].ids.data(), kept,
                    lines[i].kept_at);
    }
    return;
  }
  // Composed straight into the unit's buffer, room made for a few lines at
  // a time (small enough to be cleared by plain stores, where a larger
  // clearing takes the slower string instruction), and written out at the
  // same records as line by line: as soon as a block is full.
  std::string& out = BeginFileRecord(*u);
  // Held apart from the tables: the characters stored below could change
  // them for all the compiler knows.
  const Shape shape = layout.shape;
  const size_t block_size = io.block_size;
  const size_t line_room = ShapedLength(shape, kept) + 2;
  const int lines_per_room = static_cast<int>(std::max<size_t>(1, 1536 / line_room));
  int i = 0;
  while (i < count) {
    const size_t base = out.size();
    const int last = std::min(count, i + lines_per_room);
    out.resize(base + static_cast<size_t>(last - i) * line_room + kSlack);
    char* const start = out.data();
    char* at = start + base;
    while (i < last && static_cast<size_t>(at - start) < block_size) {
      at = PutShapedLine(at, shape, lines[i].ids.data(), kept, lines[i].kept_at);
      std::memcpy(at, "\r\n", 2);
      at += 2;
      ++i;
    }
    out.resize(static_cast<size_t>(at - start));
    FlushFullBlocks(io, *u);
  }
}
