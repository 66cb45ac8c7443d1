#include "run/path/delimited_lines.h"

#include <string>

#include "run/fast/delimited_sweeps.h"
#include "run/io/failure.h"
#include "run/io/record_io.h"
#include "run/io/unit_reads.h"
#include "run/io/unit_writes.h"
#include "run/io/units.h"

namespace {

// Reads the next line of the unit whole: from a file unit as it stands, from
// the console or a device as its record with an LF after it. offset is set
// to where it starts in its file, -1 when that is not known.
bool ReadWholeLine(IoState& io, int16_t unit, std::string_view& line, int64_t& offset) {
  offset = -1;
  Unit* u = FindUnit(io, unit);
  if (u != nullptr && u->kind == UnitKind::kFile) {
    if (!u->WrittenLast) offset = ReadOffset(*u);
    return ReadFileLine(*u, io.block_size, line);
  }
  static thread_local std::string held;
  std::string_view record;
  if (!ReadRecord(io, unit, record)) return false;
  held.assign(record);
  held.push_back('\n');
  line = held;
  return true;
}

}  // namespace

PreparedDelimited PrepareDelimited(const DataPath& path, const DelimitedLayout& layout) {
  return {layout, path.kernel};
}

int ReadDelimitedLines(IoState& io, int16_t unit, const PreparedDelimited& d,
                       DelimitedReading& reading, DelimitedLine* lines, int max) {
  if (max <= 0) return 0;
  const DelimitedLayout& layout = d.layout;
  if (reading.lines >= layout.header && reading.lines > 0 && !reading.size_line_ahead &&
      d.kernel != Kernel::kNone) {
    const HeldBytes held = HeldBytesOf(io, unit);
    if (held.buffer != nullptr) {
      // Whole lines in the buffer: taken here. The first that is not stays
      // for the reading below or next time.
      if (int n = TakeDelimitedLines(d.kernel, held.buffer, *held.begin, held.end, layout, lines,
                                     max)) {
        reading.lines += n;
        return n;
      }
    }
  }
  std::string_view text;
  int64_t offset;
  if (!ReadWholeLine(io, unit, text, offset)) return 0;
  DelimitedLine& line = lines[0];
  if (reading.lines++ == 0) reading.size_line_ahead = text.starts_with(kMatrixMarket);
  if (reading.lines <= layout.header) {
    line = DelimitedLine{text, LineKind::kHeader, {}};
    return 1;
  }
  DelimitedError error;
  if (reading.size_line_ahead && KindOfLine(text, layout) == LineKind::kData) {
    reading.size_line_ahead = false;
    line = DelimitedLine{text, LineKind::kHeader, {}};
    return 1;
  }
  if (ReadDelimitedLine(text, layout, line, error) != DelimitedFault::kNone) {
    FailBadDelimitedLine(io, unit, offset, error);
  }
  return 1;
}

void FailBadDelimitedLine(IoState& io, int16_t unit, int64_t offset, const DelimitedError& error) {
  DataLineFault fault;
  fault.line_offset = offset;
  fault.field_number = error.field;
  if (error.fault == DelimitedFault::kTooFewFields) fault.fields_seen = error.fields_seen;
  // The report shows no more of a long field than this.
  constexpr size_t kShownField = 64;
  fault.field = std::string(error.text.substr(0, kShownField));
  if (error.text.size() > kShownField) fault.field += "...";
  FailRead(error.fault == DelimitedFault::kOutOfRange ? kErrValueRange : kErrBadInteger,
           UnitName(io, unit), std::move(fault));
}

void WriteDelimitedLines(IoState& io, int16_t unit, const PreparedDelimited& d,
                         const DelimitedLine* lines, const NewIds* ids, int count) {
  if (count <= 0) return;
  const DelimitedLayout& layout = d.layout;
  Unit* u = FindUnit(io, unit);
  if (u == nullptr || u->kind != UnitKind::kFile) {
    // The console or a device: each line a record, its end the record's.
    for (int i = 0; i < count; ++i) {
      std::string out;
      if (lines[i].kind == LineKind::kData) {
        ComposeDelimitedLine(out, lines[i].line, layout, lines[i].ids, ids[i].data());
      } else {
        out.assign(lines[i].line);
      }
      out.resize(LineDataEnd(out));
      WriteLineRecord(io, unit, out);
    }
    return;
  }
  std::string& out = BeginFileRecord(*u);
  if (d.kernel != Kernel::kNone) {
    size_t room = 0;
    for (int i = 0; i < count; ++i) room += lines[i].line.size() + kDelimitedGrowth;
    const size_t base = out.size();
    out.resize(base + room);
    char* const end = PutDelimitedLines(out.data() + base, layout, lines, ids, count);
    out.resize(static_cast<size_t>(end - out.data()));
    FlushFullLineBlocks(io, *u);
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (lines[i].kind == LineKind::kData) {
      ComposeDelimitedLine(out, lines[i].line, layout, lines[i].ids, ids[i].data());
    } else {
      out.append(lines[i].line);
    }
    FlushFullBlocks(io, *u);
  }
}
