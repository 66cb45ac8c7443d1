// Stretches of a data file: a large regular file read apart from its unit,
// in parts on threads of their own, so that a pass can take the lines of
// several parts at once. A stretch reads its lines as its unit would read
// them, those of the dialogue's shape by the sweeps and any other by the
// field rules; the first line the rules refuse ends it early, and the unit
// then reads on from there and reports it.
//
// The first pass splits the data into one stretch per thread. The second
// pass reads them in chunks of a block, dealt out to its threads in turn:
// the target lines of a chunk are composed on the chunk's thread (its lane)
// and taken back in the order of the data by the thread that writes the
// target unit. The target is so written in file order and through its
// unit, in the same blocks as when the unit writes every line itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <stop_token>
#include <vector>

#include "run/fast/shape.h"
#include "run/io/io_state.h"
#include "run/io/line_counts.h"
#include "run/layout/descriptor.h"

struct Stretch {
  int fd = -1;
  int64_t from = -1;  // where the stretch begins; -1 for a chunk not to be read
  int64_t pos = 0;    // the file offset of buffer[end]
  int64_t stop = 0;   // the end of the stretch: a line start, or the data end
  std::vector<char> buffer;  // a block, then kReadSlack bytes
  size_t begin = 0;          // buffer[begin, end): bytes not yet taken
  size_t end = 0;
  bool ended = false;  // no more lines will be taken
};

// The offsets that split the data of a unit into up to parts stretches of
// about the same size: 0, the line starts between, and the data end (before
// a trailing run of Ctrl-Z and NUL) last. Empty when the unit is not a
// regular file that nothing has been read from since it was opened or
// rewound, or when its data are shorter than io.stretch_bytes.
std::vector<int64_t> SplitIntoStretches(IoState& io, int16_t unit, int parts);

// Makes s ready to read the bytes [from, to) of the unit's file.
void OpenStretch(IoState& io, int16_t unit, int64_t from, int64_t to, Stretch& s);

// Takes up to max lines of the stretch into lines and returns how many,
// each read as its unit would read it: lines of the dialogue's shape by
// the sweeps, any other by the field rules. 0 once the stretch is read to
// its end; the stretch ends early at a line the field rules refuse, one
// that ends past the stretch, is longer than a block or cannot be read,
// which the unit then meets. The caller sees that the reading fits the
// layout's shape (FitsShape).
int ReadStretchLines(Stretch& s, const PreparedLayout& layout, int kept, DataLine* lines,
                     int max);

// The offset of the first line of the stretch not taken: its stop when it
// was read to the end.
inline int64_t StretchResume(const Stretch& s) {
  return s.pos - static_cast<int64_t>(s.end - s.begin);
}

// Stretches read at once keep in first_short the index of the first of
// them that ended before its stop: the lines of those after it go unused,
// and they stop early.
inline void NoteEndedEarly(std::atomic<int>& first_short, int index) {
  int seen = first_short.load();
  while (seen > index && !first_short.compare_exchange_weak(seen, index)) {
  }
}

// The chunks of a unit's data, a block of the unit each: chunk i holds the
// lines that start in [i * block, (i + 1) * block) of the file.
struct Chunks {
  int fd = -1;
  int64_t data_end = -1;  // -1: the data are not read in chunks
  size_t block = 0;
};

// The chunks of the unit's data, as SplitIntoStretches would split them
// (data_end is -1 where it would give no stretches).
Chunks SplitIntoChunks(IoState& io, int16_t unit, int parts);

// Makes s ready to read chunk index. False, with s.from -1, for a chunk
// past the data end, one whose first line start is not found near its
// beginning (a line far longer than a block, which ends the chunk before),
// or one whose line starts moved while they were looked for.
bool OpenChunk(const Chunks& chunks, int64_t index, Stretch& s);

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

// A test's hold on a stretched pass while it runs; the program gives none.
// At each of its stops (the second pass: after each chunk written; the
// first: once its first stretch is read) the pass, on its own thread,
// stores the data offset it has reached in at, releases reached and waits
// for go_on, while the other threads go on: the test may look at the files
// then, or change them. When the pass is over, however it ends, ended is
// set and reached released once more.
struct StretchWatch {
  std::atomic<int64_t> at{0};
  std::atomic<bool> ended{false};
  std::binary_semaphore reached{0};
  std::binary_semaphore go_on{0};
};

// A stop of the pass at data offset at; nothing without a watch.
void StopAt(StretchWatch* watch, int64_t at);

// Ends the watch of a pass when it goes out of scope.
struct WatchEnder {
  StretchWatch* watch;
  ~WatchEnder();
};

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
