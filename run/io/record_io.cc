#include "run/io/record_io.h"

#include "run/io/console.h"
#include "run/io/failure.h"
#include "run/io/records.h"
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

bool ReadRecord(IoState& io, int16_t unit, std::string_view& record, size_t keep) {
  Unit* u = nullptr;
  if (unit != kConsoleUnit) {
    u = FindUnit(io, unit);
    if (u == nullptr) Fail(kErrReadFailed, kOpRead, UnitName(io, unit));
  }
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

std::string UnitName(const IoState& io, int16_t unit) {
  if (unit == kConsoleUnit) return "CON";
  if (const Unit* u = FindUnit(io, unit)) return u->name;
  return "UNIT " + std::to_string(unit);
}
