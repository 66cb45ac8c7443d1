// Records on units: the console (unit 0), devices and files. A record
// written to the console follows the console rules; on a file it is its
// characters followed by CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/io/io_state.h"

// Writes one line record.
void WriteLineRecord(IoState& io, int16_t unit, std::string_view text);
// Writes one prompt record (on a file: a line record).
void WritePromptRecord(IoState& io, int16_t unit, std::string_view text);
// Writes one empty record.
void WriteEmptyRecord(IoState& io, int16_t unit);
// Writes count line records of length characters each, the first at text
// and each of the others right after the one before, as WriteLineRecord
// writes them one after the other.
void WriteLineRecords(IoState& io, int16_t unit, const char* text, size_t length,
                      size_t count);

// Reads the next record of unit and returns its first length characters,
// filled up with blanks. At the end of data: F6501.
std::string ReadTextRecord(IoState& io, int16_t unit, size_t length);

// Reads the next record of unit as it stands (data cut at a CR), or its
// first keep characters when it is longer: a file line of any length then
// needs no more memory than those. Returns false at the end of data; the
// unit then stays at its end until rewound, and reading it again is F6405.
// The view lives until the next operation on the unit.
bool ReadRecord(IoState& io, int16_t unit, std::string_view& record, size_t keep = SIZE_MAX);

// The name a failure report gives the unit: "CON" for the console, the name
// a file unit was opened with.
std::string UnitName(const IoState& io, int16_t unit);
