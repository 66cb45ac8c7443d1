// The lanes of the stretched second pass: the chunks of the data (stretch.h)
// are dealt out to its threads in turn, and the target lines of a chunk are
// composed on the chunk's thread (its lane) and taken back in the order of
// the data by the thread that writes the target unit. The target is so
// written in file order and through its unit, in the same blocks as when the
// unit writes every line itself.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>

#include "run/fast/shape.h"
#include "run/fast/stretch.h"
#include "run/fast/stretch_watch.h"
#include "run/io/io_state.h"
#include "run/io/line_counts.h"
#include "run/layout/data_line.h"

// The lanes of a second pass: each composes the target lines of its chunks
// on a thread of its own, in a few blocks that the thread writing the
// target takes back in the order of the data, without copying them.
struct Lanes;
struct LanesDeleter {
  void operator()(Lanes* lanes) const;
};
using LanesPtr = std::unique_ptr<Lanes, LanesDeleter>;

// n lanes that compose target lines of the dialogue's shape with kept
// characters for the unit, spinning where the data path says; nullptr when
// the unit is not a file or a target line would take more than a quarter
// of a block.
LanesPtr OpenLanes(IoState& io, int16_t unit, int n, const Shape& shape, int kept);

// The same for lines of separated fields in the layout: a line of any
// length up to a block, data lines composed with their new IDs, the others
// as they were (PutDelimitedLines).
LanesPtr OpenFieldLanes(IoState& io, int16_t unit, int n, const DelimitedLayout& layout);

// On a lane's thread: composes count target lines (their new ids and the
// kept characters at kept_at) of the chunk that s reads, handing over each
// full block. False when stop is requested while the lane waits for a
// block to be written: the lane then ends.
bool PutLaneLines(Lanes& lanes, int lane, const Stretch& s, const DataLine* lines, int count,
                  std::stop_token stop);

// On a lane's thread: hands over the rest of the chunk that s read (s.from
// -1: a chunk not read, which ends the lane), with the counts of its lines
// when they are counted. False as PutLaneLines.
bool EndLaneChunk(Lanes& lanes, int lane, const Stretch& s, const LineCounts& counts,
                  std::stop_token stop);

// On the target's thread: writes the target lines of chunks 0, 1, ... of
// data that end at data_end, chunk i taken from lane i % running, as long
// as each chunk starts where the one before it stopped and was read whole.
// The lines go to the unit as if it wrote each in turn (WriteRecordPieces):
// the file is cut at the first and written in file order. Returns the data
// offset of the first line not written. With a watch, the writing stops at
// it after each chunk (StopAt). counts, when given, grow by the counts of
// each chunk written. A failed write is F6421/F6422 on WRITE.
int64_t WriteLanes(IoState& io, int16_t unit, Lanes& lanes, int running, int64_t data_end,
                   StretchWatch* watch, LineCounts* counts);
