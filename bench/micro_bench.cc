// Micro-benchmarks of the per-line work of the passes: the integer field
// reader, preparing the layout descriptor, taking a data line apart, and
// reading and writing data lines through units, over generated link lines
// with the layout "(I5,1X,I5,20A1)".
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/data_gen.h"
#include "run/path/data_lines.h"
#include "run/fast/shape.h"
#include "run/layout/data_line.h"
#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "run/io/records.h"
#include "run/state/run_state.h"
#include "run/io/units.h"

namespace {

constexpr std::string_view kLayout = "(I5,1X,I5,20A1)";
constexpr size_t kMemoryLines = 4096;     // lines held in memory (a power of 2)
constexpr int kPassBatch = 256;           // lines a call of the batch forms, as in the passes
constexpr size_t kFileLines = 100000;     // lines of the data file read through a unit

// Generated lines without their line ends.
const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = [] {
    DataGen gen = MakeDataGen(DataGenOptions{});
    std::vector<std::string> out;
    std::string line;
    for (size_t i = 0; i < kMemoryLines; ++i) {
      line.clear();
      AppendDataLine(gen, line);
      line.pop_back();  // LF
      out.push_back(line);
    }
    return out;
  }();
  return lines;
}

// A temporary directory with one generated data file, removed at exit.
struct BenchFiles {
  std::string dir;
  std::string data;
  int null_fd = -1;

  BenchFiles() {
    char templ[] = "/tmp/talvixor_bench_XXXXXX";
    if (mkdtemp(templ) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir = templ;
    data = dir + "/data.txt";
    DataGen gen = MakeDataGen(DataGenOptions{});
    std::string text;
    for (size_t i = 0; i < kFileLines; ++i) AppendDataLine(gen, text);
    std::FILE* f = std::fopen(data.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
        std::fclose(f) != 0) {
      std::perror("data file");
      std::exit(1);
    }
    null_fd = open("/dev/null", O_RDWR);
  }
  ~BenchFiles() {
    std::remove(data.c_str());
    rmdir(dir.c_str());
  }
};

BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

IoState MakeBenchIo() {
  int fd = Files().null_fd;
  return MakeIoState(fd, fd, fd, {}, DataPathOfThisProcess());
}

void ReportFailure(benchmark::State& state, const IoFailure& f) {
  std::string message = "failure F";
  message.append(std::to_string(f.code)).append(" ").append(f.op);
  message.append("(").append(f.unit_name).append(")");
  state.SkipWithError(message.c_str());
}

// Both ID fields of a line, as a pass reads them.
void BM_ReadIntegerField(benchmark::State& state) {
  const auto& lines = Lines();
  size_t i = 0;
  int16_t first = 0;
  int16_t second = 0;
  for (auto _ : state) {
    std::string_view record = lines[i++ & (kMemoryLines - 1)];
    size_t pos = 0;
    int16_t e1 = ReadIntegerField(record, pos, 5, first);
    SkipColumns(record, pos, 1);
    int16_t e2 = ReadIntegerField(record, pos, 5, second);
    benchmark::DoNotOptimize(e1 + e2 + first + second);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.SetLabel("items = fields");
}
BENCHMARK(BM_ReadIntegerField);

void BM_PrepareDescriptor(benchmark::State& state) {
  std::string text(kLayout);
  text.resize(kDescriptorLength, ' ');
  for (auto _ : state) {
    PreparedDescriptor d = PrepareDescriptor(text);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrepareDescriptor);

// Taking a line in memory apart through the descriptor; Arg = kept characters
// (0 as the first pass reads, 20 as the second pass reads).
void BM_ParseDataLine(benchmark::State& state) {
  const auto& lines = Lines();
  const PreparedDescriptor d = PrepareDescriptor(kLayout);
  const int kept = static_cast<int>(state.range(0));
  DataLine line;
  size_t i = 0;
  for (auto _ : state) {
    int16_t error = ParseDataLine(lines[i++ & (kMemoryLines - 1)], d, 2, kept, line);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDataLine)->Arg(0)->Arg(20);

// The same line by the sweeps of the dialogue's shape.
void BM_ParseShapedDataLine(benchmark::State& state) {
  const auto& lines = Lines();
  const PreparedDescriptor d = PrepareDescriptor(kLayout);
  const Shape shape = FindShape(d);
  const int kept = static_cast<int>(state.range(0));
  DataLine line;
  size_t i = 0;
  for (auto _ : state) {
    int16_t error = ParseShapedDataLine(lines[i++ & (kMemoryLines - 1)], d, shape, 2, kept, line);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseShapedDataLine)->Arg(0)->Arg(20);

// Reading data lines through a file unit; rewound at the end of the data.
void BM_ReadDataLine(benchmark::State& state) {
  IoState io = MakeBenchIo();
  const PreparedDescriptor d = PrepareDescriptor(kLayout);
  const int kept = static_cast<int>(state.range(0));
  DataLine line;
  try {
    OpenExistingFile(io, kPrimaryDataUnit, Files().data);
    for (auto _ : state) {
      if (!ReadDataLine(io, kPrimaryDataUnit, d, 2, kept, line)) {
        RewindUnit(io, kPrimaryDataUnit);
        ReadDataLine(io, kPrimaryDataUnit, d, 2, kept, line);
      }
      benchmark::DoNotOptimize(line);
    }
    CloseAllUnits(io);
  } catch (const IoFailure& f) {
    ReportFailure(state, f);
    return;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadDataLine)->Arg(0)->Arg(20);

// The lines held in memory, read with 20 kept characters.
std::vector<DataLine> ParsedLines(const PreparedDescriptor& d) {
  std::vector<DataLine> parsed(kMemoryLines);
  for (size_t i = 0; i < kMemoryLines; ++i) ParseDataLine(Lines()[i], d, 2, 20, parsed[i]);
  return parsed;
}

// Writing target lines through a file unit on the null device.
void BM_WriteDataLine(benchmark::State& state) {
  IoState io = MakeBenchIo();
  const PreparedDescriptor d = PrepareDescriptor(kLayout);
  const std::vector<DataLine> parsed = ParsedLines(d);
  size_t i = 0;
  try {
    OpenNewFile(io, kPrimaryTargetUnit, "NUL");
    for (auto _ : state) {
      const DataLine& line = parsed[i++ & (kMemoryLines - 1)];
      WriteDataLine(io, kPrimaryTargetUnit, d, 2, line.ids.data(), 20, line.kept_at);
    }
    CloseAllUnits(io);
  } catch (const IoFailure& f) {
    ReportFailure(state, f);
    return;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteDataLine);

// Reading data lines a batch of kPassBatch at a time, as the passes read them;
// items are lines.
void BM_ReadDataLines(benchmark::State& state) {
  IoState io = MakeBenchIo();
  const PreparedLayout layout = PrepareLayout(io.path, kLayout);
  const int kept = static_cast<int>(state.range(0));
  DelimitedReading reading;
  DataLine lines[kPassBatch];
  int64_t read = 0;
  try {
    OpenExistingFile(io, kPrimaryDataUnit, Files().data);
    for (auto _ : state) {
      int n = ReadDataLines(io, kPrimaryDataUnit, layout, reading, 2, kept, lines, kPassBatch);
      if (n == 0) {
        RewindUnit(io, kPrimaryDataUnit);
        n = ReadDataLines(io, kPrimaryDataUnit, layout, reading, 2, kept, lines, kPassBatch);
      }
      read += n;
      benchmark::DoNotOptimize(lines);
    }
    CloseAllUnits(io);
  } catch (const IoFailure& f) {
    ReportFailure(state, f);
    return;
  }
  state.SetItemsProcessed(read);
}
BENCHMARK(BM_ReadDataLines)->Arg(0)->Arg(20);

// Writing target lines a batch of kPassBatch at a time, as the second pass
// writes them; items are lines.
void BM_WriteDataLines(benchmark::State& state) {
  IoState io = MakeBenchIo();
  const PreparedLayout layout = PrepareLayout(io.path, kLayout);
  const std::vector<DataLine> parsed = ParsedLines(layout.descriptor);
  size_t i = 0;
  try {
    OpenNewFile(io, kPrimaryTargetUnit, "NUL");
    for (auto _ : state) {
      WriteDataLines(io, kPrimaryTargetUnit, layout, 2, &parsed[i], kPassBatch, 20);
      i = (i + kPassBatch) & (kMemoryLines - 1);
    }
    CloseAllUnits(io);
  } catch (const IoFailure& f) {
    ReportFailure(state, f);
    return;
  }
  state.SetItemsProcessed(state.iterations() * kPassBatch);
}
BENCHMARK(BM_WriteDataLines);

// One line of a second pass: read with the kept characters, look the IDs up,
// write the target line (the table maps every ID to itself).
void BM_ReadWriteDataLine(benchmark::State& state) {
  IoState io = MakeBenchIo();
  const PreparedDescriptor d = PrepareDescriptor(kLayout);
  std::vector<int16_t> new_ids(kGenHighestId + 1);
  for (int id = 1; id <= kGenHighestId; ++id) new_ids[id] = static_cast<int16_t>(id);
  DataLine line;
  try {
    OpenExistingFile(io, kPrimaryDataUnit, Files().data);
    OpenNewFile(io, kPrimaryTargetUnit, "NUL");
    for (auto _ : state) {
      if (!ReadDataLine(io, kPrimaryDataUnit, d, 2, 20, line)) {
        RewindUnit(io, kPrimaryDataUnit);
        ReadDataLine(io, kPrimaryDataUnit, d, 2, 20, line);
      }
      int16_t a = static_cast<int16_t>(line.ids[0]);
      int16_t b = static_cast<int16_t>(line.ids[1]);
      if (a >= 1 && a <= kGenHighestId && b >= 1 && b <= kGenHighestId) {
        int64_t ids[2] = {new_ids[a], new_ids[b]};
        WriteDataLine(io, kPrimaryTargetUnit, d, 2, ids, 20, line.kept_at);
      }
    }
    CloseAllUnits(io);
  } catch (const IoFailure& f) {
    ReportFailure(state, f);
    return;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadWriteDataLine);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Files();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
