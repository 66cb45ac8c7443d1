#include "engine/stretched_passes.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <memory>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "run/fast/lanes.h"
#include "engine/shared_counts.h"
#include "run/fast/stretch.h"
#include "run/io/unit_reads.h"
#include "run/io/units.h"

namespace {

constexpr int kCountBatch = 256;
// The stretches of a first pass on the sparse map, per thread.
constexpr int kMapStretchesPerThread = 16;
constexpr int kWriteBatch = 64;

// Runs part(stop, i) for the parts 1..n-1 each on a thread of its own, then
// first(started) on this thread, started being the number of parts that run
// (part 0 among them): where no thread is to be had, neither that part nor
// those after it start. The threads are asked to stop and are joined before
// it returns, also when first throws.
template <typename Part, typename First>
void RunParts(int n, Part part, First first) {
  struct Threads {
    std::vector<std::jthread> threads;
    ~Threads() {
      for (std::jthread& t : threads) t.request_stop();
    }
  } parts;
  parts.threads.reserve(static_cast<size_t>(n));
  for (int i = 1; i < n; ++i) {
    try {
      parts.threads.emplace_back(part, i);
    } catch (const std::system_error&) {
      break;
    }
  }
  first(static_cast<int>(parts.threads.size()) + 1);
}

// One stretch of the file and the counts of its lines.
struct StretchCount {
  Stretch stretch;
  std::unique_ptr<CountTable> occurrences;
  std::unique_ptr<CountTable> links;
};

// Counts the lines of a stretch until it ends, or until a stretch before it
// has ended early: then its counts would not be used.
void CountStretch(Stretch& s, int index, std::atomic<int>& first_short,
                  const PreparedLayout& layout, const Counting& c, CountTable& occurrences,
                  CountTable& links) {
  DataLine lines[kCountBatch];
  while (first_short.load(std::memory_order_relaxed) > index) {
    const int count = ReadStretchLines(s, layout, 0, lines, kCountBatch);
    if (count == 0) break;
    CountLines(lines, count, c, occurrences, links);
  }
  if (StretchResume(s) != s.stop) NoteEndedEarly(first_short, index);
}

// What the lanes of a second pass share.
struct Rewrite {
  const Chunks& chunks;
  Lanes& lanes;
  const PreparedLayout& layout;
  const Translation& t;
  int kept;
  std::atomic<int> lane_count{0};  // the lanes that run, once known
};

// Composes the target lines of the chunks of a lane (lane, lane + n, ...
// of the n lanes that run), s ready for the first of them, until a chunk
// ends before its stop, the data end or stop is requested.
void ComposeLane(std::stop_token stop, int lane, Rewrite& r, Stretch& s, bool opened) {
  DataLine lines[kWriteBatch];
  int64_t index = lane;
  while (!stop.stop_requested()) {
    if (!opened) {
      // A chunk not to be read ends the lane; the target's thread, should
      // it come to that chunk, is told so.
      EndLaneChunk(r.lanes, lane, s, {}, stop);
      return;
    }
    int count;
    LineCounts counts;
    LineCounts* tally = r.t.counts != nullptr ? &counts : nullptr;
    while ((count = ReadStretchLines(s, r.layout, r.kept, lines, kWriteBatch)) > 0) {
      const int written = TranslateLines(lines, count, r.t, tally);
      if (!PutLaneLines(r.lanes, lane, s, lines, written, stop)) return;
    }
    if (!EndLaneChunk(r.lanes, lane, s, counts, stop) || StretchResume(s) != s.stop) return;
    r.lane_count.wait(0);
    index += r.lane_count.load();
    opened = OpenChunk(r.chunks, index, s);
  }
}

}  // namespace

void CountInStretches(IoState& io, int16_t unit, const PreparedLayout& layout,
                      const Counting& c, CountTable& OccurrenceTable,
                      CountTable& LinkCountTable, StretchWatch* watch) {
  const WatchEnder ender{watch};
  const std::vector<int64_t> bounds = SplitIntoStretches(io, unit, io.path.stretches);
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
  int started = 1;
  RunParts(
      parts,
      [&](std::stop_token, int i) {
        StretchCount& sc = counts[static_cast<size_t>(i)];
        CountStretch(sc.stretch, i, first_short, layout, c, *sc.occurrences,
                     c.count_links ? *sc.links : *sc.occurrences);
      },
      [&](int running) {
        started = running;
        // Stretches without a thread of their own are left to the unit.
        NoteEndedEarly(first_short, running);
        CountStretch(counts[0].stretch, 0, first_short, layout, c, OccurrenceTable,
                     LinkCountTable);
        StopAt(watch, StretchResume(counts[0].stretch));
      });
  // The counts of stretch i are used when every stretch before it was read
  // whole: the unit goes on where the first stretch that was not ends.
  int64_t resume = StretchResume(counts[0].stretch);
  for (int i = 1; i < started && resume == bounds[static_cast<size_t>(i)]; ++i) {
    const StretchCount& sc = counts[static_cast<size_t>(i)];
    for (int id = 1; id <= c.highest; ++id) {
      AddToCount(OccurrenceTable[id], (*sc.occurrences)[id]);
      if (c.count_links) AddToCount(LinkCountTable[id], (*sc.links)[id]);
    }
    resume = StretchResume(sc.stretch);
  }
  ReadUnitFrom(io, unit, resume, bounds.back());
}

namespace {

// Counts the lines of a stretch until it ends, or until a stretch before it
// has ended early; returns how many lines it counted.
int64_t CountStretchShared(Stretch& s, int index, std::atomic<int>& first_short,
                           const PreparedLayout& layout, bool two_ids, bool count_links,
                           const IdRules& rules, SharedCount& shared, CountCache& cache) {
  DataLine lines[kCountBatch];
  int64_t line = 0;
  while (first_short.load(std::memory_order_relaxed) > index) {
    const int count = ReadStretchLines(s, layout, 0, lines, kCountBatch);
    if (count == 0) break;
    CountLinesShared(lines, count, layout, two_ids, count_links, rules, shared, cache,
                     index, line, 1);
    line += count;
  }
  if (StretchResume(s) != s.stop) NoteEndedEarly(first_short, index);
  return line;
}

}  // namespace

namespace {

// Whether the stretches can take a file of separated fields whose first
// stretch or chunk ends at or after limit: it is no Matrix Market file
// (whose size line only the unit tells), and its header lines end within
// limit.
bool FieldsFitStretches(IoState& io, int16_t unit, const DelimitedLayout& fields,
                        int64_t limit) {
  const Unit* u = FindUnit(io, unit);
  if (u == nullptr) return false;
  std::vector<char> head(static_cast<size_t>(limit));
  ssize_t n;
  do {
    n = pread(u->fd, head.data(), head.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  const std::string_view text(head.data(), static_cast<size_t>(n));
  if (text.starts_with(kMatrixMarket)) return false;
  size_t at = 0;
  for (int64_t line = 0; line < fields.header; ++line) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

// Where the unit reads on from resume after the stretches: past the header
// lines, which the first stretch took, unless nothing was read.
void ReadOnAfterStretches(DelimitedReading& reading, const DelimitedLayout& fields,
                          int64_t resume) {
  if (resume > 0) reading.lines = std::max<int64_t>(fields.header, 1);
}

}  // namespace

void CountInStretchesIntoMap(IoState& io, int16_t unit, const PreparedLayout& layout,
                             bool two_ids, bool count_links, IdMap& map,
                             DelimitedReading& reading) {
  // Several stretches a thread, each thread taking the next one not yet
  // taken: a thread slowed by the others' misses in the map, or by the
  // machine, holds up the pass for a part of a stretch, not a whole one.
  const int threads = io.path.stretches;
  const std::vector<int64_t> bounds =
      SplitIntoStretches(io, unit, threads * kMapStretchesPerThread);
  if (bounds.size() < 3) return;
  if (layout.delimited &&
      !FieldsFitStretches(io, unit, layout.fields,
                          std::min<int64_t>(bounds[1], static_cast<int64_t>(io.block_size)))) {
    return;
  }
  const int parts = static_cast<int>(bounds.size()) - 1;
  const int workers = std::min(threads, parts);
  SharedCount shared;
  StartSharedCount(shared, *map.sparse);
  // A thread reads its stretches one after the other through one Stretch
  // (its buffer made here); each stretch leaves where it ended and how many
  // lines it counted.
  std::vector<Stretch> readers(static_cast<size_t>(workers));
  std::vector<CountCache> caches(static_cast<size_t>(workers));
  std::vector<int64_t> counted(static_cast<size_t>(parts), 0);
  std::vector<int64_t> resumed(bounds.begin(), bounds.end() - 1);  // where each ended
  std::atomic<int> first_short{parts};
  std::atomic<int> next{0};  // the next stretch not yet taken
  for (Stretch& reader : readers) OpenStretch(io, unit, 0, 0, reader);
  for (CountCache& cache : caches) MakeCountCache(cache);
  // A failure on any thread (memory for the map that cannot be had) stops
  // them all and is thrown here once they are joined.
  std::mutex failed_lock;
  std::exception_ptr failed;
  // A thread takes the stretches in rising order, so the keys its cache is
  // given rise too; where no thread could be had, the others take its share.
  auto work = [&](int k) {
    CountCache& cache = caches[static_cast<size_t>(k)];
    Stretch& s = readers[static_cast<size_t>(k)];
    try {
      for (int i; (i = next.fetch_add(1)) < parts && first_short.load() > i;) {
        const size_t at = static_cast<size_t>(i);
        OpenStretch(io, unit, bounds[at], bounds[at + 1], s);
        counted[at] = CountStretchShared(s, i, first_short, layout, two_ids, count_links,
                                         map.rules, shared, cache);
        resumed[at] = StretchResume(s);
      }
      FlushCountCache(shared, cache);
    } catch (...) {
      NoteEndedEarly(first_short, -1);
      const std::lock_guard<std::mutex> hold(failed_lock);
      if (failed == nullptr) failed = std::current_exception();
    }
  };
  RunParts(
      workers, [&](std::stop_token, int k) { work(k); }, [&](int) { work(0); });
  if (failed != nullptr) std::rethrow_exception(failed);
  // Every stretch below this one was taken (and read, or left at once
  // where one before it had ended early).
  const int started = std::min(next.load(), parts);
  // The stretches are used while each before was read whole; what those
  // after counted is taken back, read again from their start.
  int used = 1;
  int64_t resume = resumed[0];
  while (used < started && resume == bounds[static_cast<size_t>(used)]) {
    resume = resumed[static_cast<size_t>(used)];
    ++used;
  }
  for (int i = used; i < started; ++i) {
    Stretch again;
    OpenStretch(io, unit, bounds[static_cast<size_t>(i)], bounds[static_cast<size_t>(i) + 1],
                again);
    DataLine lines[kCountBatch];
    for (int64_t line = 0; line < counted[static_cast<size_t>(i)];) {
      const int n = ReadStretchLines(
          again, layout, 0, lines,
          static_cast<int>(std::min<int64_t>(kCountBatch, counted[static_cast<size_t>(i)] - line)));
      if (n == 0) break;
      CountLinesShared(lines, n, layout, two_ids, count_links, map.rules, shared,
                       caches[0], i, line, -1);
      line += n;
    }
  }
  FlushCountCache(shared, caches[0]);
  FinishSharedCount(shared, SharedKeyOf(used, 0, 0));
  if (layout.delimited) ReadOnAfterStretches(reading, layout.fields, resume);
  ReadUnitFrom(io, unit, resume, bounds.back());
}

namespace {

// WriteInStretches for either layout.
void WriteInLanes(IoState& io, int16_t DataUnit, int16_t TargetUnit,
                  const PreparedLayout& layout, const Translation& t, int kept,
                  DelimitedReading* fields_reading, StretchWatch* watch) {
  const WatchEnder ender{watch};
  const Chunks chunks = SplitIntoChunks(io, DataUnit, io.path.stretches);
  if (chunks.data_end < 0) return;
  if (layout.delimited && !FieldsFitStretches(io, DataUnit, layout.fields,
                                              static_cast<int64_t>(io.block_size))) {
    return;
  }
  const int n = io.path.stretches;
  const LanesPtr lanes = layout.delimited ? OpenFieldLanes(io, TargetUnit, n, layout.fields)
                                          : OpenLanes(io, TargetUnit, n, layout.shape, kept);
  if (lanes == nullptr) return;
  Rewrite r{chunks, *lanes, layout, t, kept};
  // Each lane's first chunk is opened here, its buffer made before the
  // threads start.
  std::vector<Stretch> reading(static_cast<size_t>(n));
  std::unique_ptr<bool[]> opened = std::make_unique<bool[]>(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) opened[i] = OpenChunk(chunks, i, reading[static_cast<size_t>(i)]);
  // Part 0, on this thread, writes the target; parts 1..n are the lanes.
  int64_t at = 0;
  RunParts(
      n + 1,
      [&](std::stop_token stop, int part) {
        ComposeLane(stop, part - 1, r, reading[static_cast<size_t>(part) - 1], opened[part - 1]);
      },
      [&](int running) {
        const int lanes_running = running - 1;
        if (lanes_running == 0) return;
        r.lane_count = lanes_running;
        r.lane_count.notify_all();
        at = WriteLanes(io, TargetUnit, *lanes, lanes_running, chunks.data_end, watch, t.counts);
      });
  if (fields_reading != nullptr) ReadOnAfterStretches(*fields_reading, layout.fields, at);
  ReadUnitFrom(io, DataUnit, at, chunks.data_end);
}

}  // namespace

void WriteInStretches(IoState& io, int16_t DataUnit, int16_t TargetUnit,
                      const PreparedLayout& layout, const Translation& t, int kept,
                      StretchWatch* watch) {
  WriteInLanes(io, DataUnit, TargetUnit, layout, t, kept, nullptr, watch);
}

void WriteInStretches(IoState& io, int16_t DataUnit, int16_t TargetUnit,
                      const PreparedLayout& layout, const Translation& t,
                      DelimitedReading& reading, StretchWatch* watch) {
  WriteInLanes(io, DataUnit, TargetUnit, layout, t, 0, &reading, watch);
}
