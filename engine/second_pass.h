// The second pass: rewrites one data file into its target file with the new
// IDs in place of the old ones, dropping every data line with an ID that is
// illegal or not retained. One pass for every layout: the dense form's own
// first below, the ID map's after it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "run/io/io_state.h"
#include "run/io/line_counts.h"
#include "run/layout/data_line.h"
#include "run/state/id_map.h"
#include "run/state/id_tables.h"
#include "run/state/run_state.h"

// The dense form in fixed columns: the new IDs in the same columns, by
// NewIdTable. counts, when given (a run from the command line), grows by the
// data file's lines: read, written, and dropped for each reason.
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
  // The ID map, when the new IDs are looked up there (every run but the
  // dense form's in fixed columns); NewIdTable and highest are then not
  // used.
  const IdMap* map = nullptr;
  // Comment and blank lines are dropped, not copied (separated fields).
  bool drop_comments = false;
  // The sparse form's IDs are looked up a batch at a time
  // (batched_translation.h, batched_fields.h): not on the plain path.
  bool batched = false;
  // The lines are of separated fields, whose blank fields the reading
  // marks; in fixed columns a line taken by the sweeps of a stretch comes
  // unmarked, and a blank field is told from the record by the descriptor.
  bool delimited = false;
};

// Counts a line that is not a data line by its kind; whether it is written
// (a header line always, a comment or blank line unless they are dropped).
inline bool CountOtherLine(const DataLine& line, const Translation& t, LineCounts& c) {
  OtherLineCounts& o = c.others;
  ++(line.kind == LineKind::kHeader    ? o.header
     : line.kind == LineKind::kComment ? o.comments
                                       : o.blank);
  return line.kind == LineKind::kHeader || !t.drop_comments;
}

// Moves a line that is written down to out, with its new IDs. The kept
// characters are not moved: kept_at points to them in the unit's buffer or
// in the line's own slot, which no line is narrowed into before it is
// written.
inline void MoveWrittenLine(const DataLine& line, const std::array<int64_t, 2>& new_ids,
                            DataLine& out) {
  out.ids = new_ids;
  out.kept_at = line.kept_at;
  out.record = line.record;
  out.kind = line.kind;
  out.blank = line.blank;
  out.id_begin = line.id_begin;
  out.id_end = line.id_end;
}

// Narrows count lines to those that are written, the data lines whose IDs
// are all legal and retained, and replaces their IDs by the new ones;
// returns how many there are. On the map, header lines are kept too, and
// comment and blank lines unless they are dropped. With a tally, the lines
// are counted there: read, written, or dropped for the first of their IDs
// that keeps them out; on the map also the lines that are not data lines,
// by their kind.
int TranslateLines(DataLine* lines, int count, const Translation& t, LineCounts* tally);

// The second pass on the ID map, for every layout of a data file: writes
// each data line whose IDs are all legal by the map's rules and retained,
// with its new IDs (in the same columns, or in place of the old ones in
// separated fields), header lines as they are, comment and blank lines as
// they are or not at all (Fields.drop_comments), and drops the other data
// lines; a blank ID field drops its line, also where 0 is legal. counts,
// when given, grows as above, and in counts->others by the lines that are
// not data lines. The dense form in fixed columns is the pass above.
void SecondPass(IoState& io, const IdMap& map, const DataFileLayout& layout, int16_t DataUnit,
                int16_t TargetUnit, LineCounts* counts = nullptr);
