/*
 * Walks the pieces of a prepared descriptor from left to right, to take ID numbers and kept
 * characters out of a record or to lay them out into one. ParseDataLine and Compose stop as soon
 * as they have all that was asked for, so the descriptor's own error comes back only when the walk
 * runs off its pieces. ReadDataLine fetches a record and parses it, and on an error has
 * FailBadDataLine look for the bad field again. WriteDataLine composes straight into a file unit's
 * buffer, or into a text for other units.
 */
#include "run/layout/data_line.h"

#include <algorithm>

#include "run/io/failure.h"
#include "run/io/record_io.h"
#include "run/io/records.h"
#include "run/io/unit_reads.h"
#include "run/io/unit_writes.h"
#include "run/io/units.h"

namespace {

// Where a composed record goes: a text, or the write buffer of a unit that
// takes very long records out a block at a time.
struct LineSink {
  std::string& out;
  IoState* io = nullptr;
  Unit* unit = nullptr;
  bool flushed = false;  // part of the record has reached the file

  // Appends n blanks in chunks of at most 64 KiB. When unit is set, io must be too: full blocks go
  // out once the buffer holds four of them, so a huge skip need not fit in memory.
  void Blanks(uint64_t n) {
    while (n > 0) {
      size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, 64 * 1024));
      out.append(chunk, ' ');
      n -= chunk;
      if (unit != nullptr && out.size() >= 4 * io->block_size) {
        FlushFullBlocks(*io, *unit);
        flushed = true;
      }
    }
  }
};

// Blanks of skips and of unused fields are only counted in pending, and written when a number or
// character follows. With (I5,3X,I5) the 3 blanks go out just before the second number; blanks
// still pending at a return are dropped.
int16_t Compose(LineSink& sink, const PreparedDescriptor& d, int ids_per_line,
                const int64_t* ids, int kept, const char* chars) {
  std::string& out = sink.out;
  int need_ids = std::clamp(ids_per_line, 0, 2);
  int need_chars = std::clamp(kept, 0, kMaxKept);
  int got_ids = 0;
  int got_chars = 0;
  uint64_t pending = 0;  // blanks written only when a character follows
  if (need_ids == 0 && need_chars == 0) return 0;
  for (int i = 0; i < d.size; ++i) {
    const Piece& p = d.pieces[i];
    switch (p.kind) {
      case PieceKind::kSkip:
        pending += static_cast<uint64_t>(p.count);
        break;
      case PieceKind::kId: {
        if (got_ids == need_ids) {
          pending += static_cast<uint64_t>(p.width);
          break;
        }
        sink.Blanks(pending);
        pending = 0;
        if (p.width > 64) {
          // Wider than any number: the digits right-aligned after blanks.
          sink.Blanks(static_cast<uint64_t>(p.width) - 64);
        }
        // For a width of 70, six blanks are already out and the number gets the last 64 columns.
        AppendInteger(out, ids[got_ids++], std::min<int32_t>(p.width, 64));
        break;
      }
      case PieceKind::kKept:
        for (int32_t j = 0; j < p.count; ++j) {
          if (got_chars == need_chars) {
            // The columns left in the piece are owed as blanks: a count of 5 and width of 2 with
            // two characters placed leaves 3 * 2 = 6. They are written only if an ID is still to
            // come; otherwise the walk returns below.
            pending += static_cast<uint64_t>(p.count - j) * static_cast<uint64_t>(p.width);
            break;
          }
          // The character stands in the last column of its field: a width of 3 gives two blanks,
          // then the character. This needs a width of at least 1, as the sum is unsigned.
          sink.Blanks(pending + static_cast<uint64_t>(p.width) - 1);
          pending = 0;
          out.push_back(chars[got_chars++]);
        }
        break;
    }
    if (got_ids == need_ids && got_chars == need_chars) return 0;
  }
  return d.error;
}

// An ID field read into 16 bits, or into 64 with wide.
int16_t ReadIdField(std::string_view record, size_t& pos, int64_t width, bool wide,
                    int64_t& id) {
  if (wide) return ReadIntegerField(record, pos, width, id);
  // Reading into an int16_t makes ReadIntegerField apply the 16-bit range, by which 40000 is
  // refused.
  int16_t value = 0;
  const int16_t error = ReadIntegerField(record, pos, width, value);
  id = value;
  return error;
}

}  // namespace

int16_t ParseDataLine(std::string_view record, const PreparedDescriptor& d,
                      int ids_per_line, int kept, DataLine& line) {
  int need_ids = std::clamp(ids_per_line, 0, 2);
  int need_chars = std::clamp(kept, 0, kMaxKept);
  int got_ids = 0;
  int got_chars = 0;
  // The caller may reuse one DataLine for many records, so the results are reset first. Only the
  // first need_chars places of kept are blanked, and blank, kind and record are left as they were.
  line.ids = {0, 0};
  line.kept_at = line.kept.data();
  std::fill(line.kept.begin(), line.kept.begin() + need_chars, ' ');
  if (need_ids == 0 && need_chars == 0) return 0;
  size_t pos = 0;
  for (int i = 0; i < d.size; ++i) {
    const Piece& p = d.pieces[i];
    switch (p.kind) {
      case PieceKind::kSkip:
        SkipColumns(record, pos, p.count);
        break;
      case PieceKind::kId:
        if (got_ids == need_ids) {
          SkipColumns(record, pos, p.width);
          break;
        }
        if (int16_t error = ReadIdField(record, pos, p.width, d.wide_ids, line.ids[got_ids])) {
          return error;
        }
        ++got_ids;
        break;
      case PieceKind::kKept:
        for (int32_t j = 0; j < p.count; ++j) {
          if (got_chars == need_chars) {
            // The unused characters are still passed over, so that a later ID is read from its
            // right column. The product is taken in 64 bits because it may not fit in 32.
            SkipColumns(record, pos, int64_t{p.count - j} * p.width);
            break;
          }
          ReadTextField(record, pos, p.width, &line.kept[got_chars++], 1);
        }
        break;
    }
    if (got_ids == need_ids && got_chars == need_chars) return 0;
  }
  return d.error;
}

int16_t ComposeDataLine(std::string& out, const PreparedDescriptor& d, int ids_per_line,
                        const int64_t* ids, int kept, const char* chars) {
  LineSink sink{out};
  return Compose(sink, d, ids_per_line, ids, kept, chars);
}

std::string_view IdFieldText(std::string_view record, const PreparedDescriptor& d, int index,
                             int64_t& first_column) {
  size_t pos = 0;
  int id = 0;
  for (int i = 0; i < d.size; ++i) {
    const Piece& p = d.pieces[i];
    if (p.kind != PieceKind::kId) {
      // A kept piece moves on by its columns, as reading its characters does.
      SkipColumns(record, pos, p.kind == PieceKind::kSkip ? int64_t{p.count}
                                                          : int64_t{p.count} * p.width);
      continue;
    }
    const size_t start = pos;
    int16_t value = 0;
    // The position moves the same way whether the field is sound or not.
    ReadIntegerField(record, pos, p.width, value);
    if (id++ == index) {
      // A comma that ends a field early moves all later fields to the left. In "1,  2  3" with
      // (I5,1X,I5) the first field is "1,", the skip takes column 3, and the second field starts
      // at column 4.
      first_column = static_cast<int64_t>(start) + 1;
      return record.substr(start, pos - start);
    }
  }
  first_column = static_cast<int64_t>(pos) + 1;
  return {};
}

bool IdFieldBlank(std::string_view record, const PreparedDescriptor& d, int index) {
  int64_t column = 0;
  for (char c : IdFieldText(record, d, index, column)) {
    // The text includes the comma that ended the field, so a field of "," alone counts as blank.
    if (c != ' ' && c != '\t' && c != ',') return false;
  }
  return true;
}

bool ReadDataRecord(IoState& io, int16_t unit, const PreparedDescriptor& d,
                    std::string_view& record, int64_t& offset) {
  // The descriptor reads no further into a line than line_bound.
  const size_t keep = static_cast<size_t>(d.line_bound);
  offset = -1;
  Unit* u = FindUnit(io, unit);
  if (u != nullptr && u->kind == UnitKind::kFile) {
    // Taken before the read, which moves the position on. With WrittenLast set, or for a unit that
    // is no file, offset stays -1.
    if (!u->WrittenLast) offset = ReadOffset(*u);
    return ReadFileRecord(*u, io.block_size, keep, record);
  }
  return ReadRecord(io, unit, record, keep);
}

void FailBadDataLine(IoState& io, int16_t unit, const PreparedDescriptor& d, int ids_per_line,
                  std::string_view record, int64_t offset, int16_t error) {
  // Where the line stands: its first ID field that the field rules refuse,
  // its columns and characters.
  DataLineFault fault;
  fault.line_offset = offset;
  for (int i = 0; i < std::clamp(ids_per_line, 0, 2); ++i) {
    int64_t first = 0;
    std::string_view text = IdFieldText(record, d, i, first);
    size_t pos = 0;
    int64_t value = 0;
    // Reads the field by itself with the same integer size as the parse. When no field is refused,
    // as when the error came from the descriptor, the fault carries only the line's offset.
    if (ReadIdField(text, pos, static_cast<int64_t>(text.size()), d.wide_ids, value) != 0) {
      fault.first_column = first;
      fault.last_column = first + static_cast<int64_t>(text.size()) - 1;
      fault.field = std::string(text);
      break;
    }
  }
  FailRead(error, UnitName(io, unit), fault);
}

bool ReadDataLine(IoState& io, int16_t unit, const PreparedDescriptor& d,
                  int ids_per_line, int kept, DataLine& line) {
  std::string_view record;
  int64_t offset;
  if (!ReadDataRecord(io, unit, d, record, offset)) return false;
  if (int16_t error = ParseDataLine(record, d, ids_per_line, kept, line)) {
    // Does not return, so line.record is set only for a line that parsed.
    FailBadDataLine(io, unit, d, ids_per_line, record, offset, error);
  }
  line.record = record;
  return true;
}

void WriteDataLine(IoState& io, int16_t unit, const PreparedDescriptor& d,
                   int ids_per_line, const int64_t* ids, int kept,
                   const char* chars) {
  Unit* u = FindUnit(io, unit);
  if (u == nullptr || u->kind != UnitKind::kFile) {
    std::string record;
    LineSink sink{record};
    if (int16_t error = Compose(sink, d, ids_per_line, ids, kept, chars)) {
      Fail(error, kOpWrite, UnitName(io, unit));
    }
    WriteLineRecord(io, unit, record);
    return;
  }
  std::string& out = BeginFileRecord(*u);
  // The buffer may still hold earlier records, so mark notes where this line starts and a failed
  // line can be cut off without them. Once a flush has run, the mark can no longer be used, which
  // is what flushed guards.
  size_t mark = out.size();
  LineSink sink{out, &io, u};
  if (int16_t error = Compose(sink, d, ids_per_line, ids, kept, chars)) {
    // Nothing of a line that could not be written reaches the file (unless
    // a huge run of blanks already went out).
    if (!sink.flushed) out.resize(mark);
    Fail(error, kOpWrite, u->name);
  }
  EndFileRecord(io, *u);
}
