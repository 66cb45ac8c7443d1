// The first pass: counts how often each legal ID occurs in one data file and,
// when asked, how many links end at it; rewinds the file at the end.
#pragma once

#include <cstdint>
#include <string>

#include "run/state/id_map.h"
#include "run/state/id_tables.h"
#include "run/io/io_state.h"
#include "run/layout/data_line.h"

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

// FirstPass on the ID map: the dense form counts into its tables as above;
// the sparse form reads the ID fields in 64 bits (the field rules) and
// counts the legal IDs (lowest..highest) of its rules. A blank ID field is
// no ID there, also where 0 is legal.
void FirstPass(IoState& io, IdMap& map, int16_t IdsPerLine, int16_t DataUnit,
               const std::string& LayoutDescriptor, bool CountLinks);

// Whether ID k (from 0) of a line read for the map is an ID: legal by its
// rules, and not a blank field read as 0.
bool IsIdOfLine(const DataLine& line, int k, const PreparedDescriptor& d, const IdRules& rules);

// Counts the legal IDs of count lines, and their links, into the map.
void CountLinesInMap(const DataLine* lines, int count, const PreparedDescriptor& d,
                     bool two_ids, bool count_links, IdMap& map);
