// Micro-benchmarks of separated fields: lines of SNAP form (two IDs of up
// to 13 digits and a TAB) taken from a buffer by the sweeps of the data
// path's kernel, so many a call as the stretches (64) or the unit (512)
// ask, and composed again with new IDs; items are lines.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "run/fast/delimited_sweeps.h"
#include "run/io/data_path.h"
#include "run/layout/delimited.h"

namespace {

constexpr size_t kLines = 40000;

// The lines, and 64 readable bytes after them.
const std::string& SnapLines() {
  static const std::string text = [] {
    std::mt19937_64 rng(7);
    std::string t;
    for (size_t i = 0; i < kLines; ++i) {
      t += std::to_string(rng() % (uint64_t{1} << 40)) + '\t' +
           std::to_string(rng() % (uint64_t{1} << 40)) + '\n';
    }
    return t;
  }();
  return text;
}

Kernel BenchKernel() {
  return WideSweepsAvailable() ? Kernel::kWide : Kernel::kNarrow;
}

void BM_TakeDelimitedLines(benchmark::State& state) {
  std::string buffer = SnapLines();
  const size_t end = buffer.size();
  buffer.append(64, '\0');
  const DelimitedLayout layout;
  const int max = static_cast<int>(state.range(0));
  std::vector<DelimitedLine> lines(static_cast<size_t>(max));
  const Kernel kernel = BenchKernel();
  int64_t taken = 0;
  for (auto _ : state) {
    size_t begin = 0;
    while (begin < end) {
      const int n = TakeDelimitedLines(kernel, buffer.data(), begin, end, layout, lines.data(), max);
      if (n == 0) {
        state.SkipWithError("a line was left to the rules");
        return;
      }
      taken += n;
      benchmark::DoNotOptimize(lines.data());
    }
  }
  state.SetItemsProcessed(taken);
}
BENCHMARK(BM_TakeDelimitedLines)->Arg(64)->Arg(512);

void BM_PutDelimitedLines(benchmark::State& state) {
  std::string buffer = SnapLines();
  const size_t end = buffer.size();
  buffer.append(64, '\0');
  const DelimitedLayout layout;
  std::vector<DelimitedLine> lines(kLines);
  size_t begin = 0;
  const int n = TakeDelimitedLines(BenchKernel(), buffer.data(), begin, end, layout,
                                   lines.data(), static_cast<int>(kLines));
  std::vector<NewIds> ids(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) ids[static_cast<size_t>(i)] = {i + 1, 3 * i + 7};
  std::string out(end + static_cast<size_t>(n) * kDelimitedGrowth, '\0');
  for (auto _ : state) {
    char* at = PutDelimitedLines(out.data(), layout, lines.data(), ids.data(), n);
    benchmark::DoNotOptimize(at);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PutDelimitedLines);

}  // namespace
