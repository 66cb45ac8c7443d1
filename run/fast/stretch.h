// Stretches of a data file: a large regular file read apart from its unit,
// in parts on threads of their own, so that a pass can take the lines of
// several parts at once. A stretch reads its lines as its unit would read
// them, those of the dialogue's shape by the sweeps and any other by the
// field rules; the first line the rules refuse ends it early, and the unit
// then reads on from there and reports it.
//
// The first pass splits the data into one stretch per thread (on the
// sparse ID map, several, each thread taking the next one). The second
// pass reads them in chunks of a block, dealt out to its threads in turn
// (run/fast/lanes.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "run/fast/shape.h"
#include "run/io/io_state.h"
#include "run/layout/data_line.h"

struct Stretch {
  int fd = -1;
  int64_t from = -1;  // where the stretch begins; -1 for a chunk not to be read
  int64_t pos = 0;    // the file offset of buffer[end]
  int64_t stop = 0;   // the end of the stretch: a line start, or the data end
  std::vector<char> buffer;  // a block, then kReadSlack bytes
  size_t begin = 0;          // buffer[begin, end): bytes not yet taken
  size_t end = 0;
  bool ended = false;  // no more lines will be taken
  int64_t lines = 0;   // the lines taken since it was opened
  std::atomic<int64_t>* meter = nullptr;  // the unit's read_meter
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
// layout's shape (FitsShape). In separated fields the lines are those
// ReadDataLines gives, by the delimited sweeps or the rules of the layout;
// a stretch that begins the file takes its header lines first, which the
// caller sees to end within it, and the caller sees that it is no Matrix
// Market file (whose size line only the unit tells).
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
  std::atomic<int64_t>* meter = nullptr;  // the unit's read_meter
};

// The chunks of the unit's data, as SplitIntoStretches would split them
// (data_end is -1 where it would give no stretches).
Chunks SplitIntoChunks(IoState& io, int16_t unit, int parts);

// Makes s ready to read chunk index. False, with s.from -1, for a chunk
// past the data end, one whose first line start is not found near its
// beginning (a line far longer than a block, which ends the chunk before),
// or one whose line starts moved while they were looked for.
bool OpenChunk(const Chunks& chunks, int64_t index, Stretch& s);
