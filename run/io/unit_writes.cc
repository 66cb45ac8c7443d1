#include "run/io/unit_writes.h"


#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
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
  out.reserve(block + record_length);
  for (; i < count; ++i, from = 0) out.append(pieces[i].substr(from));
}
