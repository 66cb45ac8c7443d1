#include "run/io/unit_writes.h"


#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "run/io/failure.h"
#include "run/io/line_ends.h"
#include "run/io/unit_reads.h"
#include "run/io/units.h"

namespace {

// Waits for the block the unit's writer has in flight. Its failure is
// reported as the write it was handed over in; the records not yet handed
// over are then dropped, as a failed write drops them.
void AwaitHandedBlock(Unit& unit) {
  if (unit.writer == nullptr) return;
  if (int error = AwaitBlock(*unit.writer)) {
    unit.out.clear();
    FailWrite(error, kOpWrite, unit.name);
  }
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
    WritePending(unit, kOpWrite);
    return;
  }
  AwaitHandedBlock(unit);
  if (unit.lf_line_ends) DropCarriageReturns(unit.out);
  HandOverBlock(*unit.writer, unit.out);
}

// The first LF at or after index k of the bytes of parts[0, n) taken one
// after the other, as an index of the whole; npos when there is none.
size_t LineFeedFrom(const std::string_view* parts, size_t n, size_t k) {
  size_t base = 0;
  for (size_t i = 0; i < n; base += parts[i].size(), ++i) {
    if (k >= base + parts[i].size()) continue;
    const size_t from = k > base ? k - base : 0;
    const void* lf = std::memchr(parts[i].data() + from, '\n', parts[i].size() - from);
    if (lf != nullptr) {
      return base + static_cast<size_t>(static_cast<const char*>(lf) - parts[i].data());
    }
  }
  return std::string_view::npos;
}

// Where the unit would have written out its buffer by the end of the lines
// in parts[0, n) (total bytes, from an empty buffer), had it written them
// one at a time: after each line that makes it hold a block. The lines end
// with an LF, but for a last one at the end of the data.
size_t LinesWrittenBy(const std::string_view* parts, size_t n, size_t total, size_t block) {
  size_t written = 0;
  while (total - written >= block) {
    const size_t lf = LineFeedFrom(parts, n, written + block - 1);
    if (lf == std::string_view::npos) return total;
    written = lf + 1;
  }
  return written;
}

}  // namespace

void WritePending(Unit& unit, const char* op) {
  AwaitHandedBlock(unit);
  if (unit.lf_line_ends) DropCarriageReturns(unit.out);
  const int error = WriteAll(unit.fd, unit.out.data(), unit.out.size());
  unit.out.clear();
  if (error != 0) FailWrite(error, op, unit.name);
}

std::string& BeginFileRecord(Unit& unit) {
  if (!unit.WrittenLast) {
    if (!unit.can_write) Fail(kErrWriteRefused, kOpWrite, unit.name);
    if (unit.has_identity) {
      // Cut the file off at the unit's position: after the last record read.
      const int64_t pos = ReadOffset(unit);
      if (ftruncate(unit.fd, pos) != 0 || lseek(unit.fd, pos, SEEK_SET) < 0) {
        FailWrite(errno, kOpWrite, unit.name);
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

void FlushFullLineBlocks(IoState& io, Unit& unit) {
  const std::string_view all(unit.out);
  const size_t written = LinesWrittenBy(&all, 1, all.size(), io.block_size);
  if (written == 0) return;
  if (written == unit.out.size()) return WriteOutBlock(io, unit);
  // The lines after the last write stay with the unit.
  std::string rest = unit.out.substr(written);
  unit.out.resize(written);
  WriteOutBlock(io, unit);
  unit.out.append(rest);
}

void AwaitWrites(IoState& io, int16_t unit) {
  if (Unit* u = FindUnit(io, unit)) AwaitHandedBlock(*u);
}

void WriteOutUnit(IoState& io, int16_t unit) {
  Unit* u = FindUnit(io, unit);
  if (u != nullptr && u->kind == UnitKind::kFile && u->WrittenLast) WritePending(*u, kOpWrite);
}

void WriteRecordPieces(IoState& io, int16_t unit, const std::string_view* pieces, size_t count,
                       size_t record_length) {
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) bytes += pieces[i].size();
  Unit* u = FindUnit(io, unit);
  if (u == nullptr || bytes == 0) return;
  std::string& out = BeginFileRecord(*u);
  // The unit writes out its buffer after each record that makes it hold a
  // block: after `first` of these records, then after every `every` more;
  // for lines of any length, after the line that reaches each block.
  const size_t block = io.block_size;
  size_t written_bytes = 0;  // of the pieces
  if (record_length == kLinesOfAnyLength) {
    std::vector<std::string_view> parts{out};
    parts.insert(parts.end(), pieces, pieces + count);
    const size_t total = out.size() + bytes;
    const size_t by = LinesWrittenBy(parts.data(), parts.size(), total, block);
    written_bytes = by > out.size() ? by - out.size() : 0;
  } else {
    const size_t room = out.size() < block ? block - out.size() : 0;
    const size_t first = std::max<size_t>(1, (room + record_length - 1) / record_length);
    const size_t every = std::max<size_t>(1, (block + record_length - 1) / record_length);
    const size_t records = bytes / record_length;
    const size_t written = records < first ? 0 : first + (records - first) / every * every;
    written_bytes = written * record_length;
  }
  // pieces[i][from] is the first byte not written now.
  size_t i = 0;
  size_t from = 0;
  if (written_bytes > 0) {
    AwaitHandedBlock(*u);
    // What the buffer holds goes first, then the pieces, in as few calls as
    // the system takes.
    std::vector<iovec> iov;
    if (!out.empty()) iov.push_back({out.data(), out.size()});
    for (size_t left = written_bytes; left > 0;) {
      const size_t take = std::min(left, pieces[i].size() - from);
      if (take > 0) iov.push_back({const_cast<char*>(pieces[i].data()) + from, take});
      left -= take;
      from += take;
      if (from == pieces[i].size()) {
        ++i;
        from = 0;
      }
    }
    if (u->lf_line_ends) {
      // The pieces are the unit's and the lanes' own buffers, written from
      // once: their CRs are left out where they lie.
      for (iovec& piece : iov) {
        piece.iov_len = DropCarriageReturns(static_cast<char*>(piece.iov_base), piece.iov_len);
      }
    }
    const int error = WriteAllPieces(u->fd, iov.data(), iov.size());
    out.clear();
    if (error != 0) FailWrite(error, kOpWrite, u->name);
  }
  // The rest stays with the unit, as the records it still holds: less
  // than a block and a record, for which room is made once.
  out.reserve(block + std::max<size_t>(record_length, bytes - written_bytes));
  for (; i < count; ++i, from = 0) out.append(pieces[i].substr(from));
}
