#include "engine/stretched_passes.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "run/failure.h"
#include "run/shaped_line.h"
#include "run/stretch.h"
#include "run/units.h"

namespace {

constexpr int kCountBatch = 256;
constexpr int kWriteBatch = 64;

// One stretch of the file and the counts of its lines.
struct StretchCount {
  Stretch stretch;
  std::unique_ptr<CountTable> occurrences;
  std::unique_ptr<CountTable> links;
  std::thread thread;
  bool counted = false;  // by a thread of its own, now ended
};

// Counts the lines of a stretch until it ends, or until a stretch before it
// has ended early: then its counts would not be used.
void CountStretch(Stretch& s, int index, std::atomic<int>& first_short,
                  const PreparedDescriptor& d, const Counting& c, CountTable& occurrences,
                  CountTable& links) {
  DataLine lines[kCountBatch];
  while (first_short.load(std::memory_order_relaxed) > index) {
    const int count = ReadStretchLines(s, d, 0, lines, kCountBatch);
    if (count == 0) break;
    CountLines(lines, count, c, occurrences, links);
  }
  if (StretchResume(s) != s.stop) NoteEndedEarly(first_short, index);
}

// One stretch of the data file: how many of its lines are written, and
// its target lines.
struct StretchWrite {
  Stretch stretch;
  int64_t written = 0;  // by the count
  int64_t end = 0;      // where the count stopped: the stretch is written up to there
  StretchOutput output;
  int64_t rewritten = 0;  // lines written, which the count must match
  std::thread thread;
  bool started = false;
};

// Counts the lines of a stretch that will be written, until the stretch
// ends or one before it has ended early.
void CountWritten(StretchWrite& sw, int index, std::atomic<int>& first_short,
                  const PreparedDescriptor& d, const Translation& t, int kept) {
  DataLine lines[kWriteBatch];
  while (first_short.load(std::memory_order_relaxed) > index) {
    const int count = ReadStretchLines(sw.stretch, d, kept, lines, kWriteBatch);
    if (count == 0) break;
    sw.written += TranslateLines(lines, count, t);
  }
  sw.end = StretchResume(sw.stretch);
  if (sw.end != sw.stretch.stop) NoteEndedEarly(first_short, index);
}

// Composes the target lines of a stretch for where they belong, until they
// are done, a write before them has failed or the pass is told to stop.
void WriteStretch(StretchWrite& sw, const std::atomic<bool>& stop, const PreparedDescriptor& d,
                  const Translation& t, int kept) {
  DataLine lines[kWriteBatch];
  while (!stop.load(std::memory_order_relaxed)) {
    const int count = ReadStretchLines(sw.stretch, d, kept, lines, kWriteBatch);
    if (count == 0) break;
    const int written = TranslateLines(lines, count, t);
    sw.rewritten += written;
    if (!WriteStretchLines(sw.output, d, lines, written, kept)) break;
  }
  FinishStretchOutput(sw.output);
}

void JoinAll(std::vector<StretchWrite>& parts) {
  for (StretchWrite& sw : parts) {
    if (sw.thread.joinable()) sw.thread.join();
  }
}

}  // namespace

void CountInStretches(IoState& io, int16_t unit, const PreparedDescriptor& d,
                      const Counting& c, CountTable& OccurrenceTable,
                      CountTable& LinkCountTable) {
  if (io.plain) return;
  const std::vector<int64_t> bounds = SplitIntoStretches(io, unit, io.stretches);
  if (bounds.size() < 3) return;
  const int parts = static_cast<int>(bounds.size()) - 1;
  std::vector<StretchCount> counts(static_cast<size_t>(parts));
  std::atomic<int> first_short{parts};
  // Everything is made before the threads start, here and not on them, so
  // that they keep no memory of their own once they end.
  for (int i = 0; i < parts; ++i) {
    StretchCount& sc = counts[static_cast<size_t>(i)];
    OpenStretch(io, unit, bounds[static_cast<size_t>(i)], bounds[static_cast<size_t>(i) + 1],
                sc.stretch);
    if (i == 0) continue;
    sc.occurrences = std::make_unique<CountTable>();
    if (c.count_links) sc.links = std::make_unique<CountTable>();
  }
  for (int i = 1; i < parts; ++i) {
    StretchCount& sc = counts[static_cast<size_t>(i)];
    CountTable& links = c.count_links ? *sc.links : *sc.occurrences;
    try {
      sc.thread = std::thread(CountStretch, std::ref(sc.stretch), i, std::ref(first_short),
                              std::cref(d), std::cref(c), std::ref(*sc.occurrences),
                              std::ref(links));
    } catch (const std::system_error&) {
      // No thread to be had: the unit reads this stretch and those after.
      NoteEndedEarly(first_short, i);
      break;
    }
  }
  CountStretch(counts[0].stretch, 0, first_short, d, c, OccurrenceTable, LinkCountTable);
  for (StretchCount& sc : counts) {
    if (sc.thread.joinable()) {
      sc.thread.join();
      sc.counted = true;
    }
  }
  // The counts of stretch i are used when every stretch before it was read
  // whole: the unit goes on where the first stretch that was not ends.
  int64_t resume = StretchResume(counts[0].stretch);
  for (int i = 1; i < parts && resume == bounds[static_cast<size_t>(i)]; ++i) {
    const StretchCount& sc = counts[static_cast<size_t>(i)];
    if (!sc.counted) break;
    for (int id = 1; id <= c.highest; ++id) {
      AddToCount(OccurrenceTable[id], (*sc.occurrences)[id]);
      if (c.count_links) AddToCount(LinkCountTable[id], (*sc.links)[id]);
    }
    resume = StretchResume(sc.stretch);
  }
  ReadUnitFrom(io, unit, resume, bounds.back());
}


void WriteInStretches(IoState& io, int16_t DataUnit, int16_t TargetUnit,
                      const PreparedDescriptor& d, const Translation& t, int kept) {
  if (io.plain) return;
  // A stretch's block must hold several target lines: lines far longer
  // than usual are left to the units.
  const int64_t line_length = static_cast<int64_t>(ShapedLength(d.shape, kept)) + 2;
  if (line_length * 4 > static_cast<int64_t>(io.block_size)) return;
  const std::vector<int64_t> bounds = SplitIntoStretches(io, DataUnit, io.stretches);
  if (bounds.size() < 3) return;
  const int64_t base = UnitWriteOffset(io, TargetUnit);
  if (base < 0) return;
  const int count = static_cast<int>(bounds.size()) - 1;
  std::vector<StretchWrite> parts(static_cast<size_t>(count));
  std::atomic<int> first_short{count};
  for (int i = 0; i < count; ++i) {
    OpenStretch(io, DataUnit, bounds[static_cast<size_t>(i)], bounds[static_cast<size_t>(i) + 1],
                parts[static_cast<size_t>(i)].stretch);
  }
  for (int i = 1; i < count; ++i) {
    StretchWrite& sw = parts[static_cast<size_t>(i)];
    try {
      sw.thread = std::thread(CountWritten, std::ref(sw), i, std::ref(first_short), std::cref(d),
                              std::cref(t), kept);
      sw.started = true;
    } catch (const std::system_error&) {
      // No thread to be had: the units write this stretch and those after.
      NoteEndedEarly(first_short, i);
      break;
    }
  }
  CountWritten(parts[0], 0, first_short, d, t, kept);
  JoinAll(parts);
  // A first line for the field rules leaves everything to the units.
  if (parts[0].end == bounds[0]) return;

  // Stretches 0..last are written: each after one counted whole.
  int last = 0;
  while (last + 1 < count && parts[static_cast<size_t>(last) + 1].started &&
         parts[static_cast<size_t>(last)].end == bounds[static_cast<size_t>(last) + 1]) {
    ++last;
  }
  int64_t end = base;
  for (int i = 0; i <= last; ++i) end += line_length * parts[static_cast<size_t>(i)].written;
  // The unit writes its blocks when they are full: each is the lines that
  // reach io.block_size. The lines after the last full one stay with it.
  const int64_t unit_block =
      (static_cast<int64_t>(io.block_size) + line_length - 1) / line_length * line_length;
  const int64_t tail_at = base + (end - base) / unit_block * unit_block;
  BlockQueue queue;
  OpenBlockQueue(io, TargetUnit, last + 1, tail_at, end, queue);
  int64_t at = base;
  for (int i = 0; i <= last; ++i) {
    StretchWrite& sw = parts[static_cast<size_t>(i)];
    OpenStretch(io, DataUnit, bounds[static_cast<size_t>(i)], sw.end, sw.stretch);
    OpenStretchOutput(io, queue, at, d, kept, sw.output);
    at += line_length * sw.written;
  }
  // Every stretch is composed on a thread of its own; this one writes.
  std::atomic<bool> stop{false};
  bool started = true;
  for (int i = 0; i <= last && started; ++i) {
    StretchWrite& sw = parts[static_cast<size_t>(i)];
    try {
      sw.thread = std::thread(WriteStretch, std::ref(sw), std::cref(stop), std::cref(d),
                              std::cref(t), kept);
    } catch (const std::system_error&) {
      // Without it the stretches cannot all be written: the pass starts
      // over in one piece.
      started = false;
      stop = true;
      std::lock_guard<std::mutex> lock(queue.mutex);
      queue.composing -= last + 1 - i;
    }
  }
  WriteHandedBlocks(queue);
  JoinAll(parts);
  if (queue.error != 0) FailQueuedWrite(io, TargetUnit, queue);
  bool same = started;
  for (int i = 0; i <= last; ++i) {
    const StretchWrite& sw = parts[static_cast<size_t>(i)];
    same = same && sw.rewritten == sw.written && StretchResume(sw.stretch) == sw.end;
  }
  if (!same) {
    // The data file changed under the pass (or a thread was not to be had):
    // it is written again from its start, in one piece.
    CutUnitAt(io, TargetUnit, base);
    WriteUnitFrom(io, TargetUnit, base);
    RewindUnit(io, DataUnit);
    return;
  }
  WriteUnitFrom(io, TargetUnit, tail_at, queue.tail);
  ReadUnitFrom(io, DataUnit, parts[static_cast<size_t>(last)].end, bounds.back());
}
