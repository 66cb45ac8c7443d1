#include "run/path/data_lines.h"

#include <algorithm>

#include "run/fast/batch.h"
#include "run/fast/shaped_line.h"
#include "run/io/unit_reads.h"
#include "run/io/unit_writes.h"
#include "run/io/units.h"

namespace {

// The longest target line composed straight in the unit's buffer: making
// room for it costs little.
constexpr size_t kLongestInPlace = 4096;

// The room made at a time in the unit's buffer for target lines: small
// enough to be cleared by plain stores, where a larger clearing takes the
// slower string instruction.
constexpr size_t kRoomAtOnce = 1536;

// A write that composes its lines of the shape straight in the unit's
// buffer.
bool ComposedInPlace(const Shape& shape, int ids_per_line, int kept) {
  return FitsShape(shape, ids_per_line, kept) && ShapedLength(shape, kept) <= kLongestInPlace;
}

// ReadDataLine, a line of the shape read in one sweep.
bool ReadOneLine(IoState& io, int16_t unit, const PreparedLayout& layout, int ids_per_line,
                 int kept, DataLine& line) {
  const PreparedDescriptor& d = layout.descriptor;
  std::string_view record;
  int64_t offset;
  if (!ReadDataRecord(io, unit, d, record, offset)) return false;
  if (int16_t error = ParseShapedDataLine(record, d, layout.shape, ids_per_line, kept, line)) {
    FailBadDataLine(io, unit, d, ids_per_line, record, offset, error);
  }
  line.record = record;
  return true;
}


// The delimited lines read at a time: what one read of ReadDelimitedLines
// gives before they are turned into line records.
constexpr int kDelimitedBatch = 64;

int ReadFieldLines(IoState& io, int16_t unit, const PreparedLayout& layout,
                   DelimitedReading& reading, DataLine* lines, int max) {
  DelimitedLine read[kDelimitedBatch];
  const PreparedDelimited d{layout.fields, layout.kernel};
  const int n = ReadDelimitedLines(io, unit, d, reading, read, std::min(max, kDelimitedBatch));
  for (int i = 0; i < n; ++i) FieldLineRecord(read[i], lines[i]);
  return n;
}

void WriteFieldLines(IoState& io, int16_t unit, const PreparedLayout& layout,
                     const DataLine* lines, int count) {
  DelimitedLine out[kDelimitedBatch];
  NewIds ids[kDelimitedBatch];
  for (int done = 0; done < count;) {
    const int n = std::min(count - done, kDelimitedBatch);
    for (int i = 0; i < n; ++i) {
      out[i] = DelimitedLineOf(lines[done + i]);
      ids[i] = lines[done + i].ids;
    }
    WriteDelimitedLines(io, unit, PreparedDelimited{layout.fields, layout.kernel}, out, ids, n);
    done += n;
  }
}

}  // namespace

void MarkBlankFields(DataLine* lines, int count, const PreparedDescriptor& d, int ids_per_line) {
  const bool two = ids_per_line >= 2;
  for (int i = 0; i < count; ++i) {
    DataLine& line = lines[i];
    line.blank = {false, false};
    if (line.ids[0] == 0 || (two && line.ids[1] == 0)) {
      line.blank[0] = line.ids[0] == 0 && IdFieldBlank(line.record, d, 0);
      line.blank[1] = two && line.ids[1] == 0 && IdFieldBlank(line.record, d, 1);
    }
  }
}

PreparedLayout PrepareLayout(const DataPath& path, const DelimitedLayout& fields) {
  PreparedLayout layout;
  layout.kernel = PrepareDelimited(path, fields).kernel;
  layout.delimited = true;
  layout.fields = fields;
  return layout;
}

PreparedLayout PrepareLayout(const DataPath& path, std::string_view text, bool wide_ids) {
  PreparedLayout layout;
  layout.descriptor = PrepareDescriptor(text);
  layout.descriptor.wide_ids = wide_ids;
  layout.kernel = path.kernel;
  if (!IsPlain(path)) layout.shape = FindShape(layout.descriptor);
  return layout;
}

int ReadDataLines(IoState& io, int16_t unit, const PreparedLayout& layout,
                  DelimitedReading& reading, int ids_per_line, int kept, DataLine* lines,
                  int max) {
  if (layout.delimited) return ReadFieldLines(io, unit, layout, reading, lines, max);
  int n = 0;
  if (!FitsShape(layout.shape, ids_per_line, kept)) {
    n = ReadDataLine(io, unit, layout.descriptor, ids_per_line, kept, lines[0]) ? 1 : 0;
  } else {
    const HeldBytes held = HeldBytesOf(io, unit);
    if (held.buffer != nullptr) {
      // Whole lines in the buffer, of plain fields: taken here. The first
      // line that is not stays for the reading below or next time.
      n = TakeShapedLines(layout.kernel, held.buffer, *held.begin, held.end, layout.shape, kept,
                          lines, max);
    }
    if (n == 0) n = ReadOneLine(io, unit, layout, ids_per_line, kept, lines[0]) ? 1 : 0;
  }
  if (layout.descriptor.wide_ids) MarkBlankFields(lines, n, layout.descriptor, ids_per_line);
  return n;
}

void WriteDataLines(IoState& io, int16_t unit, const PreparedLayout& layout, int ids_per_line,
                    const DataLine* lines, int count, int kept) {
  if (count <= 0) return;
  if (layout.delimited) {
    WriteFieldLines(io, unit, layout, lines, count);
    return;
  }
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
  // a time (kRoomAtOnce), and written out at the same records as line by
  // line: as soon as a block is full.
  std::string& out = BeginFileRecord(*u);
  // Held apart from the tables: the characters stored below could change
  // them for all the compiler knows.
  const Shape shape = layout.shape;
  const size_t block_size = io.block_size;
  const LinePlan plan = PlanLines(shape, kept);
  const size_t line_room = plan.length + 2;
  const int lines_per_room = static_cast<int>(std::max<size_t>(1, kRoomAtOnce / line_room));
  int i = 0;
  while (i < count) {
    const size_t base = out.size();
    const int last = std::min(count, i + lines_per_room);
    out.resize(base + static_cast<size_t>(last - i) * line_room + kSlack);
    char* const start = out.data();
    char* at = PutShapedLines(start + base, start + block_size, lines, i, last, plan, shape, kept);
    out.resize(static_cast<size_t>(at - start));
    FlushFullBlocks(io, *u);
  }
}
