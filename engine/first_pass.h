// The first pass: counts how often each legal ID occurs in one data file and,
// when asked, how many links end at it; rewinds the file at the end.
#pragma once

#include <cstdint>
#include <string>

#include "engine/id_tables.h"
#include "run/io/io_state.h"

void FirstPass(IoState& io, CountTable& OccurrenceTable,
               CountTable& LinkCountTable, int16_t IdsPerLine,
               int16_t DataUnit, const std::string& LayoutDescriptor,
               int16_t HighestId, bool CountLinks);
