#include "run/driver.h"

#include <memory>
#include <string>

#include "dialogue/data_layout.h"
#include "dialogue/file_selection.h"
#include "dialogue/highest_id.h"
#include "dialogue/options.h"
#include "engine/delimited_passes.h"
#include "engine/first_pass.h"
#include "engine/second_pass.h"
#include "engine/translation_table.h"
#include "run/io/failure.h"
#include "run/io/record_io.h"
#include "run/io/records.h"
#include "run/io/screen.h"
#include "run/io/unit_writes.h"
#include "run/io/units.h"
#include "run/io/write_all.h"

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

// The first pass over one data file, by its layout. A file of separated
// fields is counted through the ID map over the tables.
void FirstPassOver(IoState& io, RunState& state, IdTables& tables, const DataFileLayout& layout,
                   int16_t unit) {
  if (layout.Delimited) {
    IdMap map{{1, state.HighestId, state.CountLinks, 1, IdOrder::kOld}, &tables, nullptr};
    DelimitedFirstPass(io, map, unit, layout.Fields, state.CountLinks);
    return;
  }
  FirstPass(io, tables.OccurrenceTable, tables.LinkCountTable, layout.IdsPerLine, unit,
            layout.LayoutDescriptor, state.HighestId, state.CountLinks);
}

// The second pass over one data file into its target, by its layout.
void SecondPassOver(IoState& io, RunState& state, IdTables& tables, const DataFileLayout& layout,
                    int16_t unit, int16_t target, LineCounts* counts) {
  if (layout.Delimited) {
    const IdMap map{{1, state.HighestId, state.CountLinks, 1, IdOrder::kOld}, &tables, nullptr};
    DelimitedSecondPass(io, map, unit, target, layout.Fields, counts);
    return;
  }
  SecondPass(io, layout.IdsPerLine, tables.NewIdTable, unit, target, layout.LayoutDescriptor,
             layout.KeptCharacters, state.HighestId, counts);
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

void RunPasses(IoState& io, RunState& state, IdTables& tables, LineCounts* counts) {
  ResetScreen(io);

  // The link file is always read for its links when isolates are removed,
  // even when it is not a list source; the primary file comes first.
  state.CountLinks = false;
  bool primary_links = state.RemoveIsolates && state.PrimaryIsLinkFile;
  if (state.ListFromPrimaryOnly || state.ListFromBoth || primary_links) {
    state.CountLinks = primary_links;
    FirstPassOver(io, state, tables, state.Primary, state.PrimaryDataUnit);
  }
  state.CountLinks = false;
  bool secondary_links = state.RemoveIsolates && state.SecondaryIsLinkFile;
  if (state.HaveSecondary &&
      (state.ListFromBoth || state.ListFromSecondaryOnly || secondary_links)) {
    state.CountLinks = secondary_links;
    FirstPassOver(io, state, tables, state.Secondary, state.SecondaryDataUnit);
  }

  BuildTranslationTable(io, tables.OccurrenceTable, tables.NewIdTable,
                        state.HighestId, state.RemoveIsolates,
                        tables.LinkCountTable, state.NextNewId, state.MinLinks,
                        state.MaxLinks);
  // The table is in the print file before a target loses its old contents,
  // so a print file that cannot be written stops the run first.
  WriteOutUnit(io, state.PrintUnit);

  if (state.NextNewId < 2) {
    WriteClosingMessage(io, state);
    return;
  }
  SecondPassOver(io, state, tables, state.Primary, state.PrimaryDataUnit, state.PrimaryTargetUnit,
                 counts);
  if (state.HaveSecondary) {
    // The primary target is in its file before the next pass begins, so
    // that a failure there cannot take its last records with it.
    WriteOutUnit(io, state.PrimaryTargetUnit);
    SecondPassOver(io, state, tables, state.Secondary, state.SecondaryDataUnit,
                   state.SecondaryTargetUnit, counts != nullptr ? counts + 1 : nullptr);
  }
}

void RunChosen(IoState& io, RunState& state, IdTables& tables, LineCounts* counts) {
  WriteBanner(io, state.PrintUnit);
  WriteLayoutRecord(io);
  if (state.HaveSecondary) WriteLayoutRecord(io);
  ClearIdTables(state.HighestId, tables.NewIdTable, tables.OccurrenceTable,
                tables.LinkCountTable);
  RunPasses(io, state, tables, counts);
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
