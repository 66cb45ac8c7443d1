#include "engine/second_pass.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "run/fast/batch.h"
#include "run/fast/shaped_line.h"
#include "run/fast/stretch.h"
#include "run/io/failure.h"
#include "run/io/line_counts.h"
#include "run/io/record_io.h"
#include "run/io/units.h"
#include "run/layout/descriptor.h"
#include "run/state/run_state.h"

namespace {

constexpr int kBatch = 64;

struct Translation {
  const NewIdTableType& NewIdTable;
  int highest;
  bool two_ids;
  const PreparedDescriptor& descriptor;
  LineCounts* counts;  // the data file's, when its lines are counted
};

// Counts the lines of a batch, written or dropped, and why each dropped
// line is: the first of its IDs that keeps it out decides.
[[gnu::noinline]] void TallyLines(const DataLine* lines, int count, const Translation& t,
                                  LineCounts& tally) {
  tally.read += count;
  for (int i = 0; i < count; ++i) {
    int64_t* reason = nullptr;
    for (int k = 0; k < (t.two_ids ? 2 : 1) && reason == nullptr; ++k) {
      const int id = lines[i].ids[static_cast<size_t>(k)];
      if (IsLegalId(id, t.highest)) {
        if (t.NewIdTable[id] == 0) reason = &tally.not_retained;
      } else if (id > t.highest) {
        reason = &tally.above_highest;
      } else if (id == 0 && IdFieldBlank(lines[i].record, t.descriptor, k)) {
        reason = &tally.blank;
      } else {
        reason = &tally.zero_or_below;
      }
    }
    ++*(reason != nullptr ? reason : &tally.written);
  }
}

// Narrows a batch to the lines that are written, those whose IDs are all
// legal and retained, and replaces their IDs by the new ones; returns how
// many there are. With a tally, the lines are counted there first.
int TranslateLines(DataLine* lines, int count, const Translation& t, LineCounts* tally) {
  if (tally != nullptr) TallyLines(lines, count, t, *tally);
  int written = 0;
  for (int i = 0; i < count; ++i) {
    const int id1 = lines[i].ids[0];
    const int id2 = lines[i].ids[1];
    const int16_t new1 = IsLegalId(id1, t.highest) ? t.NewIdTable[id1] : 0;
    const int16_t new2 = !t.two_ids ? 0 : IsLegalId(id2, t.highest) ? t.NewIdTable[id2] : 0;
    lines[written].ids = {new1, new2};
    lines[written].kept_at = lines[i].kept_at;
    written += new1 != 0 && (!t.two_ids || new2 != 0);
  }
  return written;
}

// One stretch of the data file: how many of its lines are written, and
// its target lines.
struct StretchWrite {
  Stretch stretch;
  int64_t written = 0;  // by the count
  int64_t end = 0;      // where the count stopped: the stretch is written up to there
  StretchOutput output;
  int64_t rewritten = 0;  // lines written, which the count must match
  LineCounts counts;      // of the lines counted, when the pass counts them
  std::thread thread;
  bool started = false;
};

// Counts the lines of a stretch that will be written, until the stretch
// ends or one before it has ended early.
void CountWritten(StretchWrite& sw, int index, std::atomic<int>& first_short,
                  const PreparedLayout& d, const Translation& t, int kept) {
  DataLine lines[kBatch];
  while (first_short.load(std::memory_order_relaxed) > index) {
    const int count = ReadStretchLines(sw.stretch, d.shape, kept, lines, kBatch);
    if (count == 0) break;
    sw.written += TranslateLines(lines, count, t, t.counts != nullptr ? &sw.counts : nullptr);
  }
  sw.end = StretchResume(sw.stretch);
  if (sw.end != sw.stretch.stop) NoteEndedEarly(first_short, index);
}

// Composes the target lines of a stretch for where they belong, until they
// are done, a write before them has failed or the pass is told to stop.
void WriteStretch(StretchWrite& sw, const std::atomic<bool>& stop, const PreparedLayout& d,
                  const Translation& t, int kept) {
  DataLine lines[kBatch];
  while (!stop.load(std::memory_order_relaxed)) {
    const int count = ReadStretchLines(sw.stretch, d.shape, kept, lines, kBatch);
    if (count == 0) break;
    const int written = TranslateLines(lines, count, t, nullptr);
    sw.rewritten += written;
    if (!WriteStretchLines(sw.output, d.shape, lines, written, kept)) break;
  }
  FinishStretchOutput(sw.output);
}

void JoinAll(std::vector<StretchWrite>& parts) {
  for (StretchWrite& sw : parts) {
    if (sw.thread.joinable()) sw.thread.join();
  }
}

// Rewrites the lines of a large data file of the dialogue's shape in
// stretches at once: first each stretch counts the lines it will write,
// which tells where in the target its lines go; then each composes them
// for there, and this thread writes them. Both units then go on after
// them. A data file that changed in between is rewritten from its start.
void WriteInStretches(IoState& io, int16_t DataUnit, int16_t TargetUnit,
                      const PreparedLayout& d, const Translation& t, int kept) {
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
    OpenStretchOutput(io, queue, at, d.shape, kept, sw.output);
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
  if (t.counts != nullptr) {
    for (int i = 0; i <= last; ++i) t.counts->Add(parts[static_cast<size_t>(i)].counts);
  }
}

}  // namespace

void SecondPass(IoState& io, int16_t IdsPerLine,
                const NewIdTableType& NewIdTable, int16_t DataUnit,
                int16_t TargetUnit, const std::string& LayoutDescriptor,
                int16_t KeptCharacters, int16_t HighestId) {
  WriteEmptyRecord(io, kConsoleUnit);
  if (DataUnit == kPrimaryDataUnit) {
    WriteLineRecord(io, kConsoleUnit,
                    "    "
                    " Pass two through primary data. Converting"
                    " from old IDs to new IDs.");
  } else {
    WriteLineRecord(io, kConsoleUnit,
                    "    "
                    " Pass two through secondary data. Converting"
                    " from old IDs to new IDs.");
  }

  // A larger HighestId than the tables hold must not reach past them.
  const int highest = std::min<int>(HighestId, kMaxId);
  const PreparedLayout descriptor = PrepareLayout(io, LayoutDescriptor);
  const bool two_ids = IdsPerLine != 1;
  const Unit* data = FindUnit(io, DataUnit);
  const Translation translation{NewIdTable, highest, two_ids, descriptor.descriptor,
                                data != nullptr ? data->line_counts : nullptr};
  // A large file of the dialogue's shape is rewritten in stretches at once,
  // as far as they are of that shape; the units go on with the rest.
  if (FitsShape(descriptor.shape, IdsPerLine, KeptCharacters)) {
    WriteInStretches(io, DataUnit, TargetUnit, descriptor, translation, KeptCharacters);
  }
  // Lines are taken a batch at a time and written in their order. A line is
  // written only when every one of its IDs is legal and retained: each batch
  // is narrowed to those lines, their IDs replaced by the new ones, and
  // written out whole. The data file stays at its end afterwards.
  DataLine lines[kBatch];
  int count;
  for (;;) {
    try {
      count = ReadDataLines(io, DataUnit, descriptor, IdsPerLine, KeptCharacters, lines, kBatch);
    } catch (const IoFailure&) {
      // A block of the target still being written when a data line turns out
      // bad was written first: its failure, if any, is the one to report.
      AwaitWrites(io, TargetUnit);
      throw;
    }
    if (count == 0) break;
    const int written = TranslateLines(lines, count, translation, translation.counts);
    WriteDataLines(io, TargetUnit, descriptor, IdsPerLine, lines, written, KeptCharacters);
  }
  // The pass ends when its blocks are written: a failure among them is
  // reported before anything else happens.
  AwaitWrites(io, TargetUnit);
}
