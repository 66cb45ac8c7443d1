#include "engine/first_pass.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "run/fast/batch.h"
#include "run/io/record_io.h"
#include "run/state/run_state.h"
#include "run/fast/stretch.h"
#include "run/io/units.h"

namespace {

constexpr int kBatch = 256;

struct Counting {
  int highest;
  bool two_ids;
  bool count_links;
};

// Adds 1 to a count as AddToCount does, stopping at 2^31-1, with one
// compare and no branch.
inline void CountOne(int32_t& count) {
  const int64_t more = int64_t{count} + 1;
  count = static_cast<int32_t>(more > INT32_MAX ? INT32_MAX : more);
}

// Counts the legal IDs of a batch of lines, and their links. An ID is
// legal when id - 1, taken unsigned, lies below HighestId (IsLegalId).
void CountLines(const DataLine* lines, int count, const Counting& c,
                CountTable& OccurrenceTable, CountTable& LinkCountTable) {
  const uint32_t highest = static_cast<uint32_t>(c.highest);
  for (int i = 0; i < count; ++i) {
    const int id1 = lines[i].ids[0];
    const int id2 = lines[i].ids[1];
    const bool legal1 = static_cast<uint32_t>(id1 - 1) < highest;
    const bool legal2 = c.two_ids && static_cast<uint32_t>(id2 - 1) < highest;
    if (legal1) CountOne(OccurrenceTable[id1]);
    if (legal2) CountOne(OccurrenceTable[id2]);
    // A line that links an ID to itself adds 2 to its link count.
    if (c.count_links && legal1 && legal2) {
      CountOne(LinkCountTable[id1]);
      CountOne(LinkCountTable[id2]);
    }
  }
}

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
                  const PreparedLayout& d, const Counting& c, CountTable& occurrences,
                  CountTable& links) {
  DataLine lines[kBatch];
  while (first_short.load(std::memory_order_relaxed) > index) {
    const int count = ReadStretchLines(s, d.shape, 0, lines, kBatch);
    if (count == 0) break;
    CountLines(lines, count, c, occurrences, links);
  }
  if (StretchResume(s) != s.stop) NoteEndedEarly(first_short, index);
}

// Counts the lines of the unit's data in stretches, the first on this
// thread and the others each on one of its own, and adds the counts of the
// stretches read whole, from the first on, to the tables. The unit then
// reads on after them. Nothing happens to a file too small to split.
void CountInStretches(IoState& io, int16_t unit, const PreparedLayout& d,
                      const Counting& c, CountTable& OccurrenceTable,
                      CountTable& LinkCountTable) {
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

}  // namespace

void FirstPass(IoState& io, CountTable& OccurrenceTable,
               CountTable& LinkCountTable, int16_t IdsPerLine,
               int16_t DataUnit, const std::string& LayoutDescriptor,
               int16_t HighestId, bool CountLinks) {
  WriteEmptyRecord(io, kConsoleUnit);
  if (DataUnit == kPrimaryDataUnit) {
    WriteLineRecord(io, kConsoleUnit,
                    "    "
                    " First pass through primary data. Making a list of ID numbers.");
  } else {
    WriteLineRecord(io, kConsoleUnit,
                    "    "
                    " First pass through secondary data. "
                    "Making a list of ID numbers.");
  }

  // The tables hold IDs up to kMaxId; a larger HighestId could only come
  // from a caller that skipped the question, and must not reach past them.
  const int highest = std::min<int>(HighestId, kMaxId);
  const bool two_ids = IdsPerLine == 2;
  const PreparedLayout descriptor = PrepareLayout(io, LayoutDescriptor);
  Counting counting{highest, two_ids, CountLinks && two_ids};
  // A large file of the dialogue's shape is counted in stretches at once,
  // as far as they are of that shape; the unit reads the rest.
  if (FitsShape(descriptor.shape, IdsPerLine, 0)) {
    CountInStretches(io, DataUnit, descriptor, counting, OccurrenceTable, LinkCountTable);
  }
  // Lines are taken a batch at a time; each is counted on its own.
  DataLine lines[kBatch];
  int count;
  while ((count = ReadDataLines(io, DataUnit, descriptor, IdsPerLine, 0, lines, kBatch)) > 0) {
    CountLines(lines, count, counting, OccurrenceTable, LinkCountTable);
  }
  RewindUnit(io, DataUnit);
}
