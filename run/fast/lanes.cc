#include "run/fast/lanes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "run/fast/batch.h"
#include "run/fast/delimited_sweeps.h"
#include "run/fast/shaped_line.h"
#include "run/io/unit_writes.h"
#include "run/io/units.h"

namespace {

// Blocks of target lines a lane holds: one being filled while the other
// waits for the target's thread, so that a lane can go on composing while
// the block before is written. A third block made the pass a little
// faster, but took a run with two data files past 4 MiB of memory at its
// peak (bench/README.md).
constexpr size_t kLaneBlocks = 2;

// Where a chunk began, where its reading stopped, and where it was meant
// to stop: a chunk read whole has resume == stop.
struct ChunkSpan {
  int64_t start = -1;
  int64_t resume = -1;
  int64_t stop = -1;
};

struct Lane {
  std::mutex mutex;
  std::condition_variable_any changed;  // a block handed over, or written
  struct Block {
    std::vector<char> bytes;  // a block, then room for a line
    size_t size = 0;          // the bytes of whole lines handed over
    bool ends_chunk = false;
    ChunkSpan span;  // start in every block; resume and stop in the last
    LineCounts counts;  // of the chunk's lines, in its last block
  };
  // Handed over and written in turn: blocks[first] is the oldest handed
  // over, and `handed` of them wait to be written.
  std::array<Block, kLaneBlocks> blocks;
  size_t first = 0;
  // Changed under the mutex; read without it only while spinning.
  std::atomic<size_t> handed = 0;
  // The lane's own: the block it fills, and the bytes in it.
  size_t filling = 0;
  size_t used = 0;
  // The writer's own: blocks it has taken and not yet given back.
  size_t taken = 0;
  // Both sides look again for a while before they sleep (SpinFor).
  bool spin = false;
};

// Bytes the writer gathers before it writes them, when the lanes have them
// ready: large writes cost much less per byte than block-sized ones.
constexpr size_t kGatherBytes = 512 * 1024;

// How long a side of a lane spins before it sleeps.
constexpr std::chrono::microseconds kSpinTime{200};

inline void Pause() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Where the lane spins (every thread of the pass has a CPU of its own),
// looks at ready() for up to kSpinTime before the caller sleeps on the
// lane's condition: the other side is mostly there within that time, and
// a sleeper has to be woken by a system call, which the target's thread,
// the limit of the pass, would make for every block it gives back.
template <typename Ready>
void SpinFor(const Lane& lane, Ready ready) {
  if (!lane.spin) return;
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (unsigned k = 1; !ready(); ++k) {
    Pause();
    if (k % 64 == 0 && std::chrono::steady_clock::now() > until) return;
  }
}

// Hands over the block the lane fills, then waits until the next one is
// free. False when stop is requested first.
bool HandOver(Lane& lane, bool ends_chunk, const ChunkSpan& span, const LineCounts& counts,
              std::stop_token stop) {
  {
    std::lock_guard<std::mutex> lock(lane.mutex);
    Lane::Block& b = lane.blocks[lane.filling];
    b.size = lane.used;
    b.ends_chunk = ends_chunk;
    b.span = span;
    b.counts = counts;
    ++lane.handed;
  }
  lane.changed.notify_all();
  lane.filling = (lane.filling + 1) % kLaneBlocks;
  lane.used = 0;
  SpinFor(lane, [&] {
    return lane.handed.load(std::memory_order_relaxed) < kLaneBlocks || stop.stop_requested();
  });
  std::unique_lock<std::mutex> lock(lane.mutex);
  return lane.changed.wait(lock, stop, [&] { return lane.handed < kLaneBlocks; });
}

// The writer's next block of the lane, waiting for it when wait is set;
// nullptr when it is not there yet. The lane leaves a block alone from
// when it is handed over until it is given back.
const Lane::Block* TakeBlock(Lane& lane, bool wait) {
  if (wait) SpinFor(lane, [&] { return lane.handed.load(std::memory_order_relaxed) > lane.taken; });
  std::unique_lock<std::mutex> lock(lane.mutex);
  if (wait) {
    lane.changed.wait(lock, [&] { return lane.handed > lane.taken; });
  } else if (lane.handed == lane.taken) {
    return nullptr;
  }
  return &lane.blocks[(lane.first + lane.taken++) % kLaneBlocks];
}

// Gives the blocks the writer has taken back to the lane.
void GiveBack(Lane& lane) {
  {
    std::lock_guard<std::mutex> lock(lane.mutex);
    lane.first = (lane.first + lane.taken) % kLaneBlocks;
    lane.handed -= lane.taken;
    lane.taken = 0;
  }
  lane.changed.notify_all();
}
}  // namespace

struct Lanes {
  std::unique_ptr<Lane[]> lanes;
  Shape shape;
  int kept = 0;
  // The length of each target line; kLinesOfAnyLength for lines of
  // separated fields, whose lengths vary.
  size_t line_length = 0;
  size_t block = 0;
  bool fields = false;  // lines of separated fields, in this layout
  DelimitedLayout layout;
};

void LanesDeleter::operator()(Lanes* lanes) const { delete lanes; }

LanesPtr OpenLanes(IoState& io, int16_t unit, int n, const Shape& shape, int kept) {
  const Unit* u = FindUnit(io, unit);
  const size_t line_length = ShapedLength(shape, kept) + 2;
  if (u == nullptr || u->kind != UnitKind::kFile || line_length * 4 > io.block_size) {
    return nullptr;
  }
  LanesPtr lanes(new Lanes);
  lanes->lanes = std::make_unique<Lane[]>(static_cast<size_t>(n));
  lanes->shape = shape;
  lanes->kept = kept;
  lanes->line_length = line_length;
  lanes->block = io.block_size;
  for (int i = 0; i < n; ++i) lanes->lanes[i].spin = io.path.spin;
  // Made here, before the lanes' threads start: they keep no memory of
  // their own once they end.
  for (int i = 0; i < n; ++i) {
    for (Lane::Block& b : lanes->lanes[i].blocks) {
      b.bytes.resize(io.block_size + line_length + kSlack);
    }
  }
  return lanes;
}

LanesPtr OpenFieldLanes(IoState& io, int16_t unit, int n, const DelimitedLayout& layout) {
  const Unit* u = FindUnit(io, unit);
  if (u == nullptr || u->kind != UnitKind::kFile) return nullptr;
  LanesPtr lanes(new Lanes);
  lanes->lanes = std::make_unique<Lane[]>(static_cast<size_t>(n));
  lanes->line_length = kLinesOfAnyLength;
  lanes->block = io.block_size;
  lanes->fields = true;
  lanes->layout = layout;
  for (int i = 0; i < n; ++i) lanes->lanes[i].spin = io.path.spin;
  // A block is handed over once it is full, and the line that filled it
  // may be as long as a block, and grown by its new IDs.
  for (int i = 0; i < n; ++i) {
    for (Lane::Block& b : lanes->lanes[i].blocks) {
      b.bytes.resize(2 * io.block_size + kDelimitedGrowth + kSlack);
    }
  }
  return lanes;
}

bool PutLaneLines(Lanes& lanes, int lane, const Stretch& s, const DataLine* lines, int count,
                  std::stop_token stop) {
  Lane& l = lanes.lanes[static_cast<size_t>(lane)];
  // Held apart: the characters stored below could change them for all the
  // compiler knows.
  const Shape shape = lanes.shape;
  const int kept = lanes.kept;
  const size_t block = lanes.block;
  const bool fields = lanes.fields;
  char* start = l.blocks[l.filling].bytes.data();
  char* at = start + l.used;
  for (int i = 0; i < count;) {
    if (fields) {
      // A line of separated fields at a time: the block may hold more than
      // its size, by the line that filled it.
      const DelimitedLine from = DelimitedLineOf(lines[i]);
      at = PutDelimitedLines(at, lanes.layout, &from, &lines[i].ids, 1);
      ++i;
    } else {
      at = PutShapedLines(at, start + block, lines, i, count, shape, kept);
    }
    if (static_cast<size_t>(at - start) >= block) {
      l.used = static_cast<size_t>(at - start);
      if (!HandOver(l, false, {s.from, -1, -1}, {}, stop)) return false;
      start = at = l.blocks[l.filling].bytes.data();
    }
  }
  l.used = static_cast<size_t>(at - start);
  return true;
}

bool EndLaneChunk(Lanes& lanes, int lane, const Stretch& s, const LineCounts& counts,
                  std::stop_token stop) {
  return HandOver(lanes.lanes[static_cast<size_t>(lane)], true,
                  {s.from, StretchResume(s), s.stop}, counts, stop);
}

int64_t WriteLanes(IoState& io, int16_t unit, Lanes& lanes, int running, int64_t data_end,
                   StretchWatch* watch, LineCounts* counts) {
  std::vector<std::string_view> pieces;
  size_t gathered = 0;
  // Writes what is gathered, as far as the unit would have written it, and
  // gives every block taken back.
  auto write = [&] {
    WriteRecordPieces(io, unit, pieces.data(), pieces.size(), lanes.line_length);
    pieces.clear();
    gathered = 0;
    for (int i = 0; i < running; ++i) {
      Lane& lane = lanes.lanes[static_cast<size_t>(i)];
      if (lane.taken > 0) GiveBack(lane);
    }
  };
  int64_t at = 0;
  for (int64_t index = 0; at < data_end;) {
    Lane& lane = lanes.lanes[static_cast<size_t>(index % running)];
    const Lane::Block* b = TakeBlock(lane, false);
    if (b == nullptr) {
      // Nothing is held while waiting: a lane waits for the blocks it gave.
      write();
      b = TakeBlock(lane, true);
    }
    // Line starts that moved: the file changed under the pass.
    if (b->span.start != at) break;
    if (b->size > 0) {
      pieces.emplace_back(b->bytes.data(), b->size);
      gathered += b->size;
    }
    if (b->ends_chunk) {
      at = b->span.resume;
      if (counts != nullptr) counts->Add(b->counts);
      ++index;
      StopAt(watch, at);
      if (b->span.resume != b->span.stop) break;
    }
    if (gathered >= kGatherBytes) write();
  }
  write();
  return at;
}
