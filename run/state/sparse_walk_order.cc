#include "run/state/sparse_walk_order.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "run/state/window_rounds.h"

namespace {

using Key = unsigned __int128;

// Too few entries for threads to pay: one range, one thread.
constexpr int64_t kFewEntries = 1 << 16;
// Keys taken from each sub-table for each range, to choose the ranges by.
constexpr int kSamplesPerRange = 8;

bool InOrder(const SubTable& t, IdOrder by) {
  for (uint32_t e = 1; e < t.size; ++e) {
    if (SortKey(t.entries[e], by) < SortKey(t.entries[e - 1], by)) return false;
  }
  return true;
}

// The first entry of t whose key is not below key.
uint32_t FirstAtOrAbove(const SubTable& t, Key key, IdOrder by) {
  uint32_t low = 0, high = t.size;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (SortKey(t.entries[mid], by) < key) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// The keys that split the entries into about `ranges` ranges of the same
// size: ranges - 1 of them, ascending, from a sample of each sub-table.
std::vector<Key> Splitters(const SparseIdMap& map, IdOrder by, int ranges) {
  std::vector<Key> sample;
  const int per_table = ranges * kSamplesPerRange;
  for (const SubTable& t : map.tables) {
    for (int j = 1; j < per_table && t.size > 0; ++j) {
      sample.push_back(SortKey(t.entries[uint64_t{t.size} * j / per_table], by));
    }
  }
  std::sort(sample.begin(), sample.end());
  std::vector<Key> splitters;
  for (int r = 1; r < ranges && !sample.empty(); ++r) {
    splitters.push_back(sample[sample.size() * r / ranges]);
  }
  return splitters;
}

// The entries [from[t], to[t]) of each sub-table merged by their keys: the
// sub-table of each in turn into out.
void MergeRange(const SparseIdMap& map, IdOrder by, const uint32_t* from, const uint32_t* to,
                uint8_t* out) {
  struct Head {
    Key key;
    uint32_t table;
  };
  std::array<uint32_t, kSubTables> at{};
  std::array<Head, kSubTables> heap{};
  size_t size = 0;
  auto head = [&](uint32_t t) { return Head{SortKey(map.tables[t].entries[at[t]], by), t}; };
  auto sift_down = [&](size_t i) {
    const Head moved = heap[i];
    for (;;) {
      size_t least = 2 * i + 1;
      if (least >= size) break;
      if (least + 1 < size && heap[least + 1].key < heap[least].key) ++least;
      if (!(heap[least].key < moved.key)) break;
      heap[i] = heap[least];
      i = least;
    }
    heap[i] = moved;
  };
  for (uint32_t t = 0; t < kSubTables; ++t) {
    at[t] = from[t];
    if (at[t] < to[t]) heap[size++] = head(t);
  }
  for (size_t i = size / 2; i-- > 0;) sift_down(i);
  while (size > 0) {
    const uint32_t t = heap[0].table;
    *out++ = static_cast<uint8_t>(t);
    heap[0] = ++at[t] < to[t] ? head(t) : heap[--size];
    if (size > 0) sift_down(0);
  }
}

}  // namespace

void SortSubTablesOnThreads(SparseIdMap& map, IdOrder by, int threads) {
  std::atomic<int> next{0};
  OnThreads(map.distinct < kFewEntries ? 1 : threads, [&] {
    for (int i; (i = next.fetch_add(1)) < kSubTables;) {
      SubTable& t = map.tables[static_cast<size_t>(i)];
      if (t.size == 0 || InOrder(t, by)) continue;
      std::sort(t.entries, t.entries + t.size, [by](const IdEntry& a, const IdEntry& b) {
        return SortKey(a, by) < SortKey(b, by);
      });
      RebuildIndex(t);
    }
  });
}

void StartRecordedWalk(SparseIdMap& map, IdOrder by, int threads, SparseWalk& walk) {
  StartSparseWalk(map, by, walk);
  size_t total = 0;
  for (const SubTable& t : map.tables) total += t.size;
  walk.order.reset(new uint8_t[std::max<size_t>(total, 1)]);
  walk.order_size = total;
  // Range r holds the entries [bounds[r][t], bounds[r + 1][t]) of each
  // sub-table t; its bytes begin where those of the ranges before end.
  const int ranges = static_cast<int64_t>(total) < kFewEntries ? 1 : std::max(threads, 1);
  const std::vector<Key> splitters = Splitters(map, by, ranges);
  const size_t n = splitters.size() + 1;
  std::vector<uint32_t> bounds((n + 1) * kSubTables, 0);
  std::vector<size_t> starts(n + 1, 0);
  for (size_t t = 0; t < kSubTables; ++t) {
    const SubTable& table = map.tables[t];
    for (size_t r = 1; r < n; ++r) {
      bounds[r * kSubTables + t] = FirstAtOrAbove(table, splitters[r - 1], by);
    }
    bounds[n * kSubTables + t] = table.size;
  }
  for (size_t r = 1; r <= n; ++r) {
    starts[r] = 0;
    for (size_t t = 0; t < kSubTables; ++t) starts[r] += bounds[r * kSubTables + t];
  }
  std::atomic<size_t> next{0};
  OnThreads(static_cast<int>(n), [&] {
    for (size_t r; (r = next.fetch_add(1)) < n;) {
      MergeRange(map, by, &bounds[r * kSubTables], &bounds[(r + 1) * kSubTables],
                 walk.order.get() + starts[r]);
    }
  });
}

void CutIntoWindows(const SparseWalk& walk, size_t window, int threads, WalkWindows& windows) {
  windows.window = std::max<size_t>(window, 1);
  windows.count = (walk.order_size + windows.window - 1) / windows.window;
  windows.starts.assign((windows.count + 1) * kSubTables, 0);
  // Each window's own entries of every sub-table first, then the sums of
  // those before it.
  std::atomic<size_t> next{0};
  OnThreads(static_cast<int64_t>(walk.order_size) < kFewEntries ? 1 : threads, [&] {
    for (size_t w; (w = next.fetch_add(1)) < windows.count;) {
      uint32_t* counts = &windows.starts[(w + 1) * kSubTables];
      const size_t end = std::min(walk.order_size, (w + 1) * windows.window);
      for (size_t i = w * windows.window; i < end; ++i) ++counts[walk.order[i]];
    }
  });
  for (size_t w = 1; w < windows.count; ++w) {
    for (size_t t = 0; t < kSubTables; ++t) {
      windows.starts[w * kSubTables + t] += windows.starts[(w - 1) * kSubTables + t];
    }
  }
  windows.starts.resize(windows.count * kSubTables);
}

void StartWindowWalk(const SparseWalk& walk, const WalkWindows& windows, size_t w,
                     WindowWalk& ww) {
  ww.map = walk.map;
  ww.order = walk.order.get();
  ww.at = w * windows.window;
  ww.end = std::min(walk.order_size, ww.at + windows.window);
  std::copy_n(&windows.starts[w * kSubTables], kSubTables, ww.next.begin());
}
