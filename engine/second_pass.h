// The second pass: rewrites one data file into its target file with the new
// IDs in the same columns, dropping every line with an ID that is illegal or
// not retained.
#pragma once

#include <cstdint>
#include <string>

#include "engine/id_tables.h"
#include "run/io/io_state.h"

void SecondPass(IoState& io, int16_t IdsPerLine,
                const NewIdTableType& NewIdTable, int16_t DataUnit,
                int16_t TargetUnit, const std::string& LayoutDescriptor,
                int16_t KeptCharacters, int16_t HighestId);
