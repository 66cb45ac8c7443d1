// The second pass: rewrites one data file into its target file with the new
// IDs in the same columns, dropping every line with an ID that is illegal or
// not retained.
#pragma once

#include <cstdint>
#include <string>

#include "run/state/id_map.h"
#include "run/state/id_tables.h"
#include "run/io/io_state.h"
#include "run/io/line_counts.h"
#include "run/layout/data_line.h"

// counts, when given (a run from the command line), grows by the data
// file's lines: read, written, and dropped for each reason.
void SecondPass(IoState& io, int16_t IdsPerLine,
                const NewIdTableType& NewIdTable, int16_t DataUnit,
                int16_t TargetUnit, const std::string& LayoutDescriptor,
                int16_t KeptCharacters, int16_t HighestId, LineCounts* counts = nullptr);

// How a second pass turns old IDs into new ones: by NewIdTable, for the
// legal IDs (1..highest) of one or two per line.
struct Translation {
  const NewIdTableType& NewIdTable;
  int highest;
  bool two_ids;
  const PreparedDescriptor& descriptor;
  // The data file's line counts, when the pass is asked for them (a run
  // from the command line); nullptr otherwise.
  LineCounts* counts = nullptr;
  // The sparse form of the ID map, when the new IDs are there (a wide run);
  // NewIdTable and highest are then not used.
  const IdMap* map = nullptr;
  // The sparse form's IDs are looked up a batch at a time
  // (batched_translation.h): not on the plain path.
  bool batched = false;
};

// Narrows count lines to those that are written, those whose IDs are all
// legal and retained, and replaces their IDs by the new ones; returns how
// many there are. With a tally, the lines are counted there first: read,
// written, or dropped for the first of their IDs that keeps them out.
int TranslateLines(DataLine* lines, int count, const Translation& t, LineCounts* tally);

// SecondPass on the ID map: the dense form as above; the sparse form reads
// the ID fields in 64 bits (the field rules) and writes the lines whose IDs
// are all legal by its rules and retained, their new IDs in the same
// columns. A blank ID field drops its line, also where 0 is legal.
void SecondPass(IoState& io, int16_t IdsPerLine, const IdMap& map, int16_t DataUnit,
                int16_t TargetUnit, const std::string& LayoutDescriptor, int16_t KeptCharacters,
                LineCounts* counts = nullptr);
