#include "run/driver.h"

#include <errno.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "dialogue/data_layout.h"
#include "dialogue/file_selection.h"
#include "dialogue/highest_id.h"
#include "dialogue/options.h"
#include "engine/first_pass.h"
#include "engine/second_pass.h"
#include "engine/translation_table.h"
#include "run/io/failure.h"
#include "run/io/progress.h"
#include "run/io/record_io.h"
#include "run/io/records.h"
#include "run/io/screen.h"
#include "run/io/unit_writes.h"
#include "run/io/units.h"
#include "run/io/write_all.h"
#include "run/id_table_file.h"
#include "run/quoted_name.h"
#include "run/state/translation_index.h"

namespace {

// The closing message of a run in which no ID received a new number.
void WriteClosingMessage(IoState& io, const RunState& state) {
  WriteEmptyRecord(io, kConsoleUnit);
  WriteEmptyRecord(io, kConsoleUnit);
  WriteEmptyRecord(io, kConsoleUnit);
  WriteLineRecord(io, kConsoleUnit,
                  " There are no nodes in the renumbered data because");
  if (!state.RemoveIsolates) {
    WriteLineRecord(io, kConsoleUnit,
                    "   there were no valid ID numbers in the data.");
    return;
  }
  WriteLineRecord(io, kConsoleUnit,
                  "   all nodes had more than " + FormatInteger(state.MaxLinks, 4) +
                      " links or less than " + FormatInteger(state.MinLinks, 4) +
                      " links.");
}

void WriteReport(IoState& io, const IoFailure& failure) {
  // Nothing is left to report a failure of the report itself to.
  const std::string report = FailureReport(failure);
  (void)WriteAll(io.err_fd, report.data(), report.size());
}

}  // namespace

void WriteBanner(IoState& io, int16_t unit) {
  for (int i = 0; i < 4; ++i) WriteEmptyRecord(io, unit);
  WriteLineRecord(io, unit, std::string(15, ' ') + "              TALVIXOR  ");
  WriteLineRecord(io, unit, std::string(15, ' ') + "     Version 3.0  November, 1995.");
  WriteEmptyRecord(io, unit);
  WriteLineRecord(io, unit, std::string(10, ' ') + " " + std::string(52, ':'));
  WriteEmptyRecord(io, unit);
  WriteEmptyRecord(io, unit);
}

IdMap MapOfRun(const RunState& state, IdTables& tables, SparseIdMap& sparse, SpanIdMap& span) {
  const WideChoices& wide = state.WideRun;
  if (!wide.Wide) {
    return IdMap{{1, state.HighestId, state.RemoveIsolates, 1, IdOrder::kOld}, &tables, nullptr};
  }
  const IdRules rules{wide.LowestId, wide.HighestId, state.RemoveIsolates, wide.FirstNewId,
                      wide.Order};
  const bool keep_order = wide.Order == IdOrder::kFirstSeen;
  const uint64_t ids =
      static_cast<uint64_t>(wide.HighestId) - static_cast<uint64_t>(wide.LowestId) + 1;
  if (wide.HighestId != kNoHighest && ids <= kLongestSpan &&
      SpanBytes(ids, keep_order) <= kSpanAllowance) {
    MakeSpanIdMap(span, wide.LowestId, wide.HighestId, keep_order);
    return IdMap{rules, nullptr, nullptr, &span};
  }
  sparse.keep_order = keep_order;
  return IdMap{rules, nullptr, &sparse};
}

void RunPasses(IoState& io, RunState& state, IdTables& tables, LineCounts* counts) {
  IdMap map{{1, state.HighestId, state.RemoveIsolates, 1, IdOrder::kOld}, &tables, nullptr};
  RunPasses(io, state, map, counts);
}

namespace {

// A wide run's new IDs stand in the ID fields of the data lines: each field
// must take the largest of them.
void CheckNewIdsFit(const RunState& state, const DataFileLayout& layout, const std::string& name) {
  if (layout.Delimited) return;  // unpadded, a new ID takes what it needs
  const PreparedDescriptor d = PrepareDescriptor(layout.LayoutDescriptor);
  const int64_t digits = static_cast<int64_t>(std::to_string(state.WideRun.LargestNewId).size());
  int64_t column = 1;
  int ids = 0;
  for (int i = 0; i < d.size && ids < layout.IdsPerLine; ++i) {
    const Piece& p = d.pieces[i];
    if (p.kind == PieceKind::kId) {
      ++ids;
      if (p.width < digits) {
        const int64_t last = column + p.width - 1;
        throw std::length_error(QuotedIfNeeded(name) + ": the new IDs run up to " +
                                std::to_string(state.WideRun.LargestNewId) + ", " +
                                std::to_string(digits) + " columns, wider than the ID in columns " +
                                std::to_string(column) + "-" + std::to_string(last));
      }
    }
    column += p.kind == PieceKind::kSkip ? p.count : int64_t{p.count} * p.width;
  }
}

}  // namespace

void RunPasses(IoState& io, RunState& state, IdMap& map, LineCounts* counts) {
  ResetScreen(io);

  // The link file is always read for its links when isolates are removed,
  // even when it is not a list source; the primary file comes first.
  state.CountLinks = false;
  bool primary_links = state.RemoveIsolates && state.PrimaryIsLinkFile;
  if (state.ListFromPrimaryOnly || state.ListFromBoth || primary_links) {
    state.CountLinks = primary_links;
    BeginProgressPass(io, "primary data, first pass", state.PrimaryDataUnit);
    FirstPass(io, map, state.Primary, state.PrimaryDataUnit, state.CountLinks);
  }
  state.CountLinks = false;
  bool secondary_links = state.RemoveIsolates && state.SecondaryIsLinkFile;
  if (state.HaveSecondary &&
      (state.ListFromBoth || state.ListFromSecondaryOnly || secondary_links)) {
    state.CountLinks = secondary_links;
    BeginProgressPass(io, "secondary data, first pass", state.SecondaryDataUnit);
    FirstPass(io, map, state.Secondary, state.SecondaryDataUnit, state.CountLinks);
  }

  if (map.dense != nullptr) {
    IdTables& tables = *map.dense;
    BuildTranslationTable(io, tables.OccurrenceTable, tables.NewIdTable,
                          state.HighestId, state.RemoveIsolates,
                          tables.LinkCountTable, state.NextNewId, state.MinLinks,
                          state.MaxLinks);
  } else {
    BuildWideTranslationTable(io, map, state.RemoveIsolates, state.WideRun);
    state.NextNewId = state.WideRun.Retained > 0 ? 2 : 1;
    if (state.WideRun.Retained > 0) {
      CheckNewIdsFit(state, state.Primary, state.PrimaryDataName);
      if (state.HaveSecondary) CheckNewIdsFit(state, state.Secondary, state.SecondaryDataName);
    }
  }
  // The table is in the print file before a target loses its old contents,
  // so a print file that cannot be written stops the run first.
  WriteOutUnit(io, state.PrintUnit);
  // The table for other tools is made from the map as the first passes
  // left it, before the second pass may let the entries go.
  if (state.WideRun.TableFd >= 0) {
    if (!WriteIdTable(state.WideRun.TableFd, map)) state.WideRun.TableError = errno;
    state.WideRun.TableFd = -1;
  }

  if (state.NextNewId < 2) {
    WriteClosingMessage(io, state);
    return;
  }
  if (map.sparse != nullptr && !IsPlain(io.path)) {
    // The second pass looks its IDs up in pairs of old and new IDs, made
    // from the entries, which are let go. The buffers the print file's
    // table was made in on the threads are handed back first: freed, they
    // stay with the threads' heaps, and the pairs would come on top.
    malloc_trim(0);
    MakeTranslationIndex(*map.sparse, map.threads);
  }
  BeginProgressPass(io, "primary data, second pass", state.PrimaryDataUnit);
  SecondPass(io, map, state.Primary, state.PrimaryDataUnit, state.PrimaryTargetUnit, counts);
  if (state.HaveSecondary) {
    // The primary target is in its file before the next pass begins, so
    // that a failure there cannot take its last records with it.
    WriteOutUnit(io, state.PrimaryTargetUnit);
    BeginProgressPass(io, "secondary data, second pass", state.SecondaryDataUnit);
    SecondPass(io, map, state.Secondary, state.SecondaryDataUnit, state.SecondaryTargetUnit,
               counts != nullptr ? counts + 1 : nullptr);
  }
}

void RunChosen(IoState& io, RunState& state, IdTables& tables, LineCounts* counts) {
  IdMap map{{1, state.HighestId, state.RemoveIsolates, 1, IdOrder::kOld}, &tables, nullptr};
  RunChosen(io, state, map, counts);
}

void RunChosen(IoState& io, RunState& state, IdMap& map, LineCounts* counts) {
  WriteBanner(io, state.PrintUnit);
  WriteLayoutRecord(io);
  if (state.HaveSecondary) WriteLayoutRecord(io);
  if (map.dense != nullptr) {
    ClearIdTables(state.HighestId, map.dense->NewIdTable, map.dense->OccurrenceTable,
                  map.dense->LinkCountTable);
  }
  RunPasses(io, state, map, counts);
}

void Run(IoState& io, RunState& state, IdTables& tables) {
  WaitForLargeEnoughWindow(io);
  ResetScreen(io);
  WriteBanner(io, kConsoleUnit);
  SelectFiles(io, state.HaveSecondary, state.PrimaryDataName,
              state.SecondaryDataName, state.PrintName, state.PrimaryTargetName,
              state.SecondaryTargetName);
  WriteBanner(io, state.PrintUnit);
  AskHighestId(io, state.HighestId, tables.NewIdTable, tables.OccurrenceTable,
               tables.LinkCountTable);
  AskDataLayout(io, state.Primary.FileNumber, state.Primary.LayoutDescriptor,
                state.Primary.IdsPerLine, state.Primary.KeptCharacters);
  if (state.HaveSecondary) {
    AskDataLayout(io, state.Secondary.FileNumber,
                  state.Secondary.LayoutDescriptor, state.Secondary.IdsPerLine,
                  state.Secondary.KeptCharacters);
    AskListSource(io, state.ListFromPrimaryOnly, state.ListFromSecondaryOnly,
                  state.ListFromBoth, state.PrimaryDataName,
                  state.SecondaryDataName);
  }
  AskIsolateOptions(io, state.RemoveIsolates, state.PrimaryIsLinkFile,
                    state.SecondaryIsLinkFile, state.PrimaryDataName,
                    state.SecondaryDataName, state.HaveSecondary, state.MinLinks,
                    state.MaxLinks);
  RunPasses(io, state, tables);
}

int RunAndFinish(IoState& io) {
  RunState state;
  auto tables = std::make_unique<IdTables>();
  try {
    Run(io, state, *tables);
    CloseAllUnits(io);
    return 0;
  } catch (const IoFailure& failure) {
    WriteReport(io, failure);
    CloseAllUnitsQuietly(io);
    return 1;
  }
}
