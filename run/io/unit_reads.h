// Reading the records of a file unit: through its buffer, a block at a time,
// or, for a pass that reads the data apart from the unit, where its data
// stop and where the unit then reads on.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/io/io_state.h"

// Takes the next record of a file unit (data cut at a CR). Returns false at
// the end of data and sets AtEnd; F6405 when AtEnd is already set. Only the
// first keep characters of the record are given (the caller looks at no
// more): the rest of a longer line is passed over while its end is looked
// for, so that a line of any length needs no more memory than keep
// characters. Memory not to be had is F6500.
bool ReadFileRecord(Unit& unit, size_t block_size, size_t keep, std::string_view& record);

// Takes the next line of a file unit as it stands, its LF included (none
// for a last line without one), CRs and all: ReadFileRecord for lines that
// are given whole.
bool ReadFileLine(Unit& unit, size_t block_size, std::string_view& line);

// Where the next record a file unit reads starts in its file: the offset
// after the bytes it has taken.
int64_t ReadOffset(const Unit& unit);

// The bytes a file unit being read holds and has not taken yet:
// buffer[*begin, end), with kReadSlack readable bytes after end. A reader
// that takes whole lines from their front moves *begin past them, as
// ReadFileRecord would have. buffer is nullptr for a unit that is not a
// file being read, or that holds no such bytes.
struct HeldBytes {
  const char* buffer = nullptr;
  size_t* begin = nullptr;
  size_t end = 0;
};
HeldBytes HeldBytesOf(IoState& io, int16_t unit);

// Makes the unit read on from offset at of its file, as if the records
// before it had been read: nothing of the file is held, AtEnd is false and
// the data end at data_end (-1: not known yet). False when the file cannot
// be positioned there.
bool PlaceReading(Unit& unit, int64_t at, int64_t data_end);

// Where the data of a regular file unit stop (as FindDataEnd says), when it
// can be read and nothing has been read from it since it was opened or
// rewound; -1 otherwise. A pass may then read the data apart from the unit.
int64_t UnreadDataEnd(IoState& io, int16_t unit);

// Makes the unit read on from offset at, a line start of its data that end
// at data_end, as if the records before it had been read. F6500 on READ when
// the file cannot be positioned there.
void ReadUnitFrom(IoState& io, int16_t unit, int64_t at, int64_t data_end);
