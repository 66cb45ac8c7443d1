// The unit table: which file each unit is connected to, opening, buffered
// reading and writing in whole blocks, rewinding and closing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/io/io_state.h"
#include "run/io/write_all.h"

// The device a name denotes: when the part before its last "." is, in any
// case, CON, USER, ERR or NUL, returns that part in upper case; otherwise an
// empty string.
std::string DeviceOf(std::string_view name);

// Two names are of one file to the units when equal but for case; device
// names compare by the part before their last ".".
bool SameName(std::string_view a, std::string_view b);

// True when the trimmed name denotes an existing file, a directory (symbolic
// links followed), a device, or a file a unit is connected to under the
// same name (case not distinguished); false for the blank name.
bool FileExists(IoState& io, std::string_view name_field);

// Connects unit to the existing file, positioned at its start, without
// changing it. Failures F6413, F6414, F6416, F6417, F6418, F6412 on OPEN.
void OpenExistingFile(IoState& io, int16_t unit, std::string_view name_field);
// Creates the file, empty, and connects unit to it; F6415 when it exists.
void OpenNewFile(IoState& io, int16_t unit, std::string_view name_field);

// Connects unit to the file already open on fd, which the unit then owns,
// under name: used whole, for reports, never taken for a device. A new file
// (is_new) counts as written last, so its first record is not a cut. F6413
// when another unit is connected to that name (case not distinguished) or
// to the same file, or when unit is connected already; fd is then closed.
void OpenUnitOnDescriptor(IoState& io, int16_t unit, std::string_view name, int fd,
                          bool is_new);

// The open failure of an errno: F6416 for a missing file, F6415 for one
// that exists, F6414 for refused access, F6417 for no more files, F6412
// otherwise.
int16_t OpenError(int error);

// The connected unit of that number, or nullptr.
Unit* FindUnit(IoState& io, int16_t unit);
const Unit* FindUnit(const IoState& io, int16_t unit);

// Moves unit back to its first record: writes out what is pending, clears
// AtEnd. Nothing happens for an unconnected unit; F6403 for a device.
void RewindUnit(IoState& io, int16_t unit);

// Takes the next record of a file unit (data cut at a CR). Returns false at
// the end of data and sets AtEnd; F6405 when AtEnd is already set. Only the
// first keep characters of the record are given (the caller looks at no
// more): the rest of a longer line is passed over while its end is looked
// for, so that a line of any length needs no more memory than keep
// characters. Memory not to be had is F6500.
bool ReadFileRecord(Unit& unit, size_t block_size, size_t keep, std::string_view& record);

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

// Makes the unit ready for writing: on the first write after it was opened
// as existing, rewound or read, the file is cut off at the unit's position.
// Returns the buffer to append the record's characters to.
std::string& BeginFileRecord(Unit& unit);
// Ends the record begun with BeginFileRecord (appends CR LF) and writes the
// buffer out when a block (io.block_size) is full. After sixteen full
// blocks of a regular file the later ones go to a writer's thread, where
// the data path has one (io.path.writer).
void EndFileRecord(IoState& io, Unit& unit);
// Writes the buffer out as EndFileRecord does when it holds a block or
// more, in the middle of a long record.
void FlushFullBlocks(IoState& io, Unit& unit);

// Waits until the unit's writer thread has written the block it was handed;
// a failure of that write is reported now, as F6421/F6422 on WRITE. Nothing
// happens for a unit without one.
void AwaitWrites(IoState& io, int16_t unit);

// Writes out the records a unit holds in its buffer now (nothing for an
// unconnected unit or a device); a failure is F6421/F6422 on WRITE.
void WriteOutUnit(IoState& io, int16_t unit);

// Writes whole records of record_length bytes each (CR LF included), given
// in pieces, after those the unit holds, as if each were written in turn:
// what the unit would have written out by the last of them is written now,
// all at once, and the rest stays in its buffer. A failure is F6421/F6422
// on WRITE.
void WriteRecordPieces(IoState& io, int16_t unit, const std::string_view* pieces, size_t count,
                       size_t record_length);

// At program end: writes out and closes every connected file, then completes
// the console's pending line. A failure to write out is F6421/F6422 on CLOSE;
// the remaining units are still closed.
void CloseAllUnits(IoState& io);
// The same after a failure report: further failures are not reported, and
// a unit connected to the error output writes nothing more there, so that
// the report stays last. The console's pending line is still completed.
void CloseAllUnitsQuietly(IoState& io);

// Where the data of a regular file unit stop (as FindDataEnd says), when it
// can be read and nothing has been read from it since it was opened or
// rewound; -1 otherwise. A pass may then read the data apart from the unit.
int64_t UnreadDataEnd(IoState& io, int16_t unit);

// Makes the unit read on from offset at, a line start of its data that end
// at data_end, as if the records before it had been read. F6500 on READ when
// the file cannot be positioned there.
void ReadUnitFrom(IoState& io, int16_t unit, int64_t at, int64_t data_end);
