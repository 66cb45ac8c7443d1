#include "engine/translation_table.h"

#include <algorithm>
#include <string>
#include <cstring>
#include <string_view>

#include "run/io/record_io.h"
#include "run/io/records.h"
#include "run/state/run_state.h"

namespace {

// The report of the IDs dropped for their number of links: its heading,
// then one record per ID of the range whose link count lies outside
// MinLinks..MaxLinks, IDs that never occurred (0 links) included.
void WriteIsolatesReport(IoState& io, int highest,
                         const CountTable& LinkCountTable, int16_t MinLinks,
                         int16_t MaxLinks) {
  WriteEmptyRecord(io, kPrintUnit);
  WriteEmptyRecord(io, kPrintUnit);
  WriteEmptyRecord(io, kPrintUnit);
  WriteLineRecord(io, kPrintUnit,
                  "  Here are the nodes with less than" + FormatInteger(MinLinks, 3) +
                      " or more than" + FormatInteger(MaxLinks, 4) + " links.");
  WriteLineRecord(io, kPrintUnit,
                  "  They will not be included in the new list of ID numbers or");
  WriteLineRecord(io, kPrintUnit, "  in the new data files.");
  WriteEmptyRecord(io, kPrintUnit);
  WriteEmptyRecord(io, kPrintUnit);
  WriteLineRecord(io, kPrintUnit, "  Old ID#   no. links");

  // The records are made a batch at a time and written together.
  constexpr size_t kLength = 3 + 6 + 8;
  constexpr size_t kBatch = 128;
  char records[kBatch * kLength + 16];
  size_t made = 0;
  for (int i = 1; i <= highest; ++i) {
    const int32_t links = LinkCountTable[i];
    if (links >= MinLinks && links <= MaxLinks) continue;
    char* record = records + made * kLength;
    std::memcpy(record, " # ", 3);
    PutIntegerField(PutIntegerField(record + 3, i, 6), links, 8);
    if (++made == kBatch) {
      WriteLineRecords(io, kPrintUnit, records, kLength, made);
      made = 0;
    }
  }
  WriteLineRecords(io, kPrintUnit, records, kLength, made);
}

}  // namespace

void BuildTranslationTable(IoState& io, const CountTable& OccurrenceTable,
                           NewIdTableType& NewIdTable, int16_t HighestId,
                           bool RemoveIsolates,
                           const CountTable& LinkCountTable,
                           int16_t& NextNewId, int16_t MinLinks,
                           int16_t MaxLinks) {
  WriteEmptyRecord(io, kConsoleUnit);
  WriteLineRecord(io, kConsoleUnit,
                  "    "
                  " Making a translation table    OLD ID# <----> NEW ID#");
  WriteLineRecord(io, kPrintUnit, "  NEW   OLD   COUNT");

  // Sweeping the old IDs in ascending order gives the new IDs in the same
  // order, so a new ID never exceeds its old one.
  const int highest = TableHighest(HighestId);
  const CountTable& counts = RemoveIsolates ? LinkCountTable : OccurrenceTable;
  int next = 1;
  // The records are made a batch at a time and written together.
  constexpr size_t kLength = 7 + 6 + 5;
  constexpr size_t kBatch = 128;
  char records[kBatch * kLength + 16];
  size_t made = 0;
  for (int i = 1; i <= highest; ++i) {
    const int32_t count = counts[i];
    const bool retained =
        RemoveIsolates ? count >= MinLinks && count <= MaxLinks : count > 0;
    if (!retained) {
      NewIdTable[i] = 0;
      continue;
    }
    NewIdTable[i] = static_cast<int16_t>(next);
    char* record = records + made * kLength;
    PutIntegerField(PutIntegerField(PutIntegerField(record, next, 7), i, 6), count, 5);
    if (++made == kBatch) {
      WriteLineRecords(io, kPrintUnit, records, kLength, made);
      made = 0;
    }
    ++next;
  }
  WriteLineRecords(io, kPrintUnit, records, kLength, made);
  NextNewId = static_cast<int16_t>(next);

  if (NextNewId == 1 || !RemoveIsolates) return;
  WriteIsolatesReport(io, highest, LinkCountTable, MinLinks, MaxLinks);
}
