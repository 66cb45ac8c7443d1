// Stretches of a data file: a large regular file split at line starts into
// parts that are read apart from its unit, each on a thread of its own, so
// that a pass can count the lines of all of them at once. A stretch takes
// only lines of the dialogue's shape, read as its unit would read them; the
// first other line ends it early, and the unit then reads on from there
// with the field rules.
#pragma once

#include <cstdint>
#include <vector>

#include "run/descriptor.h"
#include "run/io_state.h"

struct Stretch {
  int fd = -1;
  int64_t pos = 0;   // the file offset of buffer[end]
  int64_t stop = 0;  // the end of the stretch: a line start, or the data end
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

// Takes up to max lines of the stretch into lines and returns how many; 0
// once the stretch is read to its end, or when its next line is not of the
// dialogue's shape, ends past the stretch, is longer than a block or cannot
// be read. The caller sees that the reading fits the shape (FitsShape).
int ReadStretchLines(Stretch& s, const PreparedDescriptor& d, int kept, DataLine* lines,
                     int max);

// The offset of the first line of the stretch not taken: its stop when it
// was read to the end.
inline int64_t StretchResume(const Stretch& s) {
  return s.pos - static_cast<int64_t>(s.end - s.begin);
}

// Makes the unit read on from offset at, a line start of its data that end
// at data_end, as if the records before it had been read.
void ReadUnitFrom(IoState& io, int16_t unit, int64_t at, int64_t data_end);
