// Stretches of a data file: a large regular file split at line starts into
// parts that are read apart from its unit, each on a thread of its own, so
// that a pass can count or rewrite the lines of all of them at once. A
// stretch takes only lines of the dialogue's shape, read as its unit would
// read them; the first other line ends it early, and the unit then reads on
// from there with the field rules. The target lines of stretches are
// composed apart from the target unit too, and written where they belong.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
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

// Stretches read at once keep in first_short the index of the first of
// them that ended before its stop: the lines of those after it go unused,
// and they stop early.
inline void NoteEndedEarly(std::atomic<int>& first_short, int index) {
  int seen = first_short.load();
  while (seen > index && !first_short.compare_exchange_weak(seen, index)) {
  }
}

// The target lines of stretches, composed on their threads and written by
// one thread (writes to one file on several threads only wait for each
// other) at the offsets where they belong. A composer hands over one
// block while it fills the other.
struct BlockQueue;

struct StretchOutput {
  BlockQueue* queue = nullptr;
  int64_t pos = 0;  // the file offset of the block being filled
  std::array<std::vector<char>, 2> blocks;  // a block, then room for a line
  std::array<bool, 2> handed{};             // handed over, not yet written
  int filling = 0;
  size_t used = 0;
  size_t block = 0;
};

struct BlockQueue {
  int fd = -1;
  std::mutex mutex;
  std::condition_variable handed;   // a block handed over, or a composer ended
  std::condition_variable written;  // a block written
  struct Handed {
    StretchOutput* from;
    int which;
    int64_t pos;
    size_t size;
  };
  // Blocks handed over and not yet taken, oldest first, in a ring with
  // room for both blocks of every composer.
  std::vector<Handed> ring;
  size_t first = 0;
  size_t waiting = 0;
  int composing = 0;  // composers that have not ended
  // The lines from tail_at on are not written but kept in tail, for the
  // unit to hold as records not yet written out: its blocks then end
  // where they would have, had it written every line itself.
  int64_t tail_at = INT64_MAX;
  std::string tail;
  // The lowest offset a write failed at, and its errno; writes after it
  // are not made.
  std::atomic<int64_t> failed_at{INT64_MAX};
  int error = 0;
};

// Makes q ready for the blocks of composers stretches, for the unit's file:
// the lines up to tail_at are written, those from there to end are kept.
void OpenBlockQueue(IoState& io, int16_t unit, int composers, int64_t tail_at, int64_t end,
                    BlockQueue& q);

// The file offset where the next record of the target unit goes: where
// the stretches' lines begin. -1 when the unit is not a regular file it
// writes to, or holds records not yet written out.
int64_t UnitWriteOffset(IoState& io, int16_t unit);

// Makes o ready to compose target lines of kept characters for offset at
// of the queue's file.
void OpenStretchOutput(IoState& io, BlockQueue& q, int64_t at, const PreparedDescriptor& d,
                       int kept, StretchOutput& o);

// Composes count lines of the dialogue's shape (their ids and the kept
// characters at kept_at) after those o holds, handing over each full
// block. False once a write before these lines has failed: the rest of
// the stretch need not be composed.
bool WriteStretchLines(StretchOutput& o, const PreparedDescriptor& d, const DataLine* lines,
                       int count, int kept);

// Hands over the lines o still holds, waits until its blocks are written
// and ends the composer.
void FinishStretchOutput(StretchOutput& o);

// Writes the blocks handed over, in the order they come, until every
// composer has ended. A failed write is recorded in the queue.
void WriteHandedBlocks(BlockQueue& q);

// Writes out what the unit holds and makes its next record go at offset at
// of its file, after the records `held` (not yet written out). A failure is
// F6421/F6422 on WRITE.
void WriteUnitFrom(IoState& io, int16_t unit, int64_t at, std::string_view held = {});

// Cuts the unit's file off at offset at (where its writing stopped, when
// at is -1), so that it holds the target lines written before a failure
// and nothing after it.
void CutUnitAt(IoState& io, int16_t unit, int64_t at);

// Reports the failed write of the queue, F6421/F6422 on WRITE naming the
// unit's file, after cutting the file off where it failed.
[[noreturn]] void FailQueuedWrite(IoState& io, int16_t unit, const BlockQueue& q);
