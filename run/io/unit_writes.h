// Writing the records of a file unit: into its buffer, written out in whole
// blocks, the later blocks of a large file on a writer's thread where the
// data path has one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/io/io_state.h"
#include "run/io/write_all.h"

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
// For a buffer of whole lines, each ended by an LF but for a last one at
// the end of the data, appended at once: writes out what FlushFullBlocks
// after each line would have written (up to the end of the line that
// reached each block), the lines after it kept.
void FlushFullLineBlocks(IoState& io, Unit& unit);

// Waits until the unit's writer thread has written the block it was handed;
// a failure of that write is reported now, as F6421/F6422 on WRITE. Nothing
// happens for a unit without one.
void AwaitWrites(IoState& io, int16_t unit);

// Writes out the records a unit holds in its buffer now (nothing for an
// unconnected unit or a device); a failure is F6421/F6422 on WRITE.
void WriteOutUnit(IoState& io, int16_t unit);

// Writes the unit's pending records to its file, after the block in flight.
// A failure names op; what could not be written stays unwritten.
void WritePending(Unit& unit, const char* op);

// Writes whole records of record_length bytes each (CR LF included), or
// with kLinesOfAnyLength whole lines as FlushFullLineBlocks takes them,
// given in pieces, after those the unit holds, as if each were written in
// turn: what the unit would have written out by the last of them is written
// now, all at once, and the rest stays in its buffer. A failure is
// F6421/F6422 on WRITE.
inline constexpr size_t kLinesOfAnyLength = 0;
void WriteRecordPieces(IoState& io, int16_t unit, const std::string_view* pieces, size_t count,
                       size_t record_length);
