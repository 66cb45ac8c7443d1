/*
 * Sends each record where its unit leads: unit 0 goes straight to the console, and other numbers
 * are looked up in the unit table, where the kind found picks console rules, error output or file
 * buffer. The single-record writers all end in WriteRecord. WriteLineRecords goes through it too,
 * except for short records to a file off the plain path, which it batches. ReadTextRecord builds
 * on ReadRecord for units other than 0.
 */
#include "run/io/record_io.h"

#include <algorithm>
#include <cstring>

#include "run/io/console.h"
#include "run/io/failure.h"
#include "run/io/records.h"
#include "run/io/unit_reads.h"
#include "run/io/unit_writes.h"
#include "run/io/units.h"

namespace {

void WriteRecord(IoState& io, int16_t unit, std::string_view text,
                 bool prompt) {
  if (unit == kConsoleUnit) {
    ConsoleWriteRecord(io.console.out_fd, io.console.flags, text, prompt, "CON");
    return;
  }
  Unit* u = FindUnit(io, unit);
  if (u == nullptr) Fail(kErrWriteRefused, kOpWrite, UnitName(io, unit));
  switch (u->kind) {
    case UnitKind::kConsole:
      ConsoleWriteRecord(io.console.out_fd, io.console.flags, text, prompt, u->name);
      return;
    case UnitKind::kErrorOutput:
      ConsoleWriteRecord(io.err_fd, io.err_flags, text, prompt, u->name);
      return;
    case UnitKind::kFile:
      BeginFileRecord(*u).append(text);
      EndFileRecord(io, *u);
      return;
  }
}

}  // namespace

void WriteLineRecord(IoState& io, int16_t unit, std::string_view text) {
  WriteRecord(io, unit, text, false);
}

void WritePromptRecord(IoState& io, int16_t unit, std::string_view text) {
  WriteRecord(io, unit, text, true);
}

void WriteEmptyRecord(IoState& io, int16_t unit) {
  WriteRecord(io, unit, "", false);
}

void WriteLineRecords(IoState& io, int16_t unit, const char* text, size_t length,
                      size_t count) {
  // A null u sends both the console and an unconnected number to the loop below, where WriteRecord
  // serves the one and refuses the other.
  Unit* u = unit == kConsoleUnit ? nullptr : FindUnit(io, unit);
  constexpr size_t kRoom = 4096;
  if (IsPlain(io.path) || u == nullptr || u->kind != UnitKind::kFile || length + 2 > kRoom) {
    for (size_t i = 0; i < count; ++i) {
      WriteLineRecord(io, unit, std::string_view(text + i * length, length));
    }
    return;
  }
  // The records with their CR LF are put together a few at a time, never
  // past the record that fills a block: the blocks are written out where
  // they would be, record by record.
  const size_t block_size = io.block_size;
  char room[kRoom];
  while (count > 0) {
    std::string& out = BeginFileRecord(*u);
    const size_t record = length + 2;
    const size_t to_block = out.size() < block_size ? block_size - out.size() : 1;
    // Rounded up, so that the last record of the batch is the one that reaches the block's end:
    // with 100 bytes to go and 32 bytes a record, (100 + 31) / 32 gives 4. The check of length
    // against kRoom keeps kRoom / record at 1 or more, so count falls on each round.
    const size_t n = std::min({count, kRoom / record, (to_block + record - 1) / record});
    char* at = room;
    if (length >= 16 && length <= 32) {
      // A record of a table's width in two overlapping 16-byte copies,
      // without a call for each.
      for (size_t i = 0; i < n; ++i, text += length) {
        std::memcpy(at, text, 16);
        // For 18 characters this copy starts at 2 and repeats 14 bytes. Below 16 it would start
        // before the record, and above 32 the two copies would leave a gap.
        std::memcpy(at + length - 16, text + length - 16, 16);
        std::memcpy(at + length, "\r\n", 2);
        at += record;
      }
    } else {
      for (size_t i = 0; i < n; ++i, text += length) {
        std::memcpy(at, text, length);
        std::memcpy(at + length, "\r\n", 2);
        at += record;
      }
    }
    out.append(room, static_cast<size_t>(at - room));
    // Once a batch is enough, since only its last record can fill the block.
    FlushFullBlocks(io, *u);
    count -= n;
  }
}

bool ReadRecord(IoState& io, int16_t unit, std::string_view& record, size_t keep) {
  Unit* u = nullptr;
  if (unit != kConsoleUnit) {
    u = FindUnit(io, unit);
    if (u == nullptr) Fail(kErrReadFailed, kOpRead, UnitName(io, unit));
  }
  // A null u can only mean unit 0 here, as other numbers without a unit have failed above.
  if (u == nullptr || u->kind == UnitKind::kConsole) {
    if (!ConsoleReadRecord(io, io.console.record, true,
                           u == nullptr ? std::string_view("CON") : u->name)) {
      return false;
    }
    record = std::string_view(io.console.record).substr(0, keep);
    return true;
  }
  if (u->kind == UnitKind::kErrorOutput) Fail(kErrReadFailed, kOpRead, u->name);
  return ReadFileRecord(*u, io.block_size, keep, record);
}

std::string ReadTextRecord(IoState& io, int16_t unit, size_t length) {
  if (unit == kConsoleUnit) {
    ConsoleReadRecord(io, io.console.record, false, "CON");
    return TextItem(io.console.record, length);
  }
  std::string_view record;
  if (!ReadRecord(io, unit, record, length)) {
    Fail(kErrEndOfData, kOpRead, UnitName(io, unit));
  }
  return TextItem(record, length);
}

// WriteRecord and ReadRecord also ask for the name of a number that is not connected; 7 then gives
// "UNIT 7".
std::string UnitName(const IoState& io, int16_t unit) {
  if (unit == kConsoleUnit) return "CON";
  if (const Unit* u = FindUnit(io, unit)) return u->name;
  return "UNIT " + std::to_string(unit);
}
