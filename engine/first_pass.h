// The first pass: counts how often each legal ID occurs in one data file and,
// when asked, how many links end at it; rewinds the file at the end.
#pragma once

#include <cstdint>
#include <string>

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
