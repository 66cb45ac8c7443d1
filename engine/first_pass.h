// The first pass: counts how often each legal ID occurs in one data file and,
// when asked, how many links end at it; rewinds the file at the end. One
// pass for every layout: the dense form's own first below (its tables, 16-
// bit IDs in fixed columns), the ID map's after it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/shared_counts.h"
#include "run/fast/shape.h"
#include "run/io/data_path.h"
#include "run/io/io_state.h"
#include "run/layout/data_line.h"
#include "run/state/id_map.h"
#include "run/state/id_tables.h"
#include "run/state/run_state.h"

// The dense form in fixed columns: legal IDs are 1..HighestId.
void FirstPass(IoState& io, CountTable& OccurrenceTable,
               CountTable& LinkCountTable, int16_t IdsPerLine,
               int16_t DataUnit, const std::string& LayoutDescriptor,
               int16_t HighestId, bool CountLinks);

// What a first pass counts: the legal IDs (1..highest) of one or two per
// line and, when count_links is set, the links between two legal IDs.
struct Counting {
  int highest;
  bool two_ids;
  bool count_links;
};

// Counts the legal IDs of count lines, and their links, into the tables.
void CountLines(const DataLine* lines, int count, const Counting& c,
                CountTable& OccurrenceTable, CountTable& LinkCountTable);

// The first pass on the ID map, for every layout of a data file: counts
// each ID of its data lines that is legal by the map's rules (CountId) and,
// with CountLinks and two IDs a line, a link end at each ID of a line whose
// IDs are both legal (CountLinkEnds). A blank ID field is no ID, also where
// 0 is legal; header, comment and blank lines count nothing. The dense form
// in fixed columns counts into its tables as above, in stretches where the
// file is large; every other run reads its lines through run/path, in
// fixed columns with the ID fields in 64 bits.
void FirstPass(IoState& io, IdMap& map, const DataFileLayout& layout, int16_t DataUnit,
               bool CountLinks);

// The layout of a data file prepared for the passes on the ID map: the
// delimited layout, or the descriptor with its ID fields in 64 bits.
PreparedLayout PrepareLayoutOnMap(const DataPath& path, const DataFileLayout& layout);

// Whether ID k (from 0) of a data line read for the map is an ID: legal by
// its rules, and not a blank field.
bool IsIdOfLine(const DataLine& line, int k, const IdRules& rules);
// The same for a line whose blank fields are not marked (taken by the
// sweeps of a stretch): a blank field is told from the record by the
// descriptor. Inline: the stretched passes ask it for every ID they read.
inline bool IsIdOfLine(const DataLine& line, int k, const PreparedDescriptor& d,
                       const IdRules& rules) {
  const int64_t id = line.ids[static_cast<size_t>(k)];
  if (!IsLegal(rules, id)) return false;
  return id != 0 || !IdFieldBlank(line.record, d, k);
}

// Counts the legal IDs of the data lines among count lines, and their
// links, into the map.
void CountLinesInMap(const DataLine* lines, int count, bool two_ids, bool count_links,
                     IdMap& map);

// The key of ID k of line `line` (from 0) of part `part` of a data file
// counted through the shared counts: the parts' lines in file order.
inline int64_t SharedKeyOf(int part, int64_t line, int k) {
  return ((int64_t{part} << 44) + line) * 2 + k;
}

// CountLinesInMap for count lines of part `part` of the data, the first of
// them its line number `line`, through a thread's cache of the shared
// counts into the sparse form of the map; sign -1 takes them back. Lines of
// separated fields come with their blank fields marked, lines in fixed
// columns may come unmarked (IsIdOfLine by the descriptor).
void CountLinesShared(const DataLine* lines, int count, const PreparedLayout& layout,
                      bool two_ids, bool count_links, const IdRules& rules, SharedCount& shared,
                      CountCache& cache, int part, int64_t line, int64_t sign);
