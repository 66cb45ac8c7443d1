// The data path of a run: which quick forms read and write its data lines.
// It is decided once, at start-up, from the environment and the CPUs the
// process may run on (DataPathOfThisProcess, called by main), and rides in
// IoState to every layer; nothing else asks the environment or the machine.
// Tests make the path they want.
#pragma once

#include <cstdint>

// How the lines of the dialogue's shape are taken from a read buffer.
enum class Kernel : uint8_t {
  kNone,    // not at all: every data line by the field rules, one at a time
  kNarrow,  // 16-byte sweeps (SSE2)
  kWide,    // 32-byte sweeps (AVX2 and BMI2)
};

// The most threads a pass reads one data file with where its time goes to
// reading and writing (the runs within the ID tables' limits), and where it
// goes to the sparse ID map (wide runs): the map's work grows with the
// threads much further than the file's reading and writing.
inline constexpr int kMaxStretches = 4;
inline constexpr int kMaxMapStretches = 32;

struct DataPath {
  Kernel kernel = Kernel::kNarrow;
  // The parts a large data file is read in at once, one thread each; 1:
  // in one piece.
  int stretches = 1;
  // A large file's full blocks are written on a thread of their own.
  bool writer = false;
  // The lanes of a stretched pass and the target's thread look again for a
  // while before they sleep (each has a CPU of its own).
  bool spin = false;
  // How long a run with options lasts before its progress line shows, in
  // milliseconds (run/io/progress.h).
  int progress_after_ms = 1000;
  // stretches and spin for a run on the sparse ID map (OnTheMap).
  int map_stretches = 1;
  bool map_spin = false;
};

// The plain path: every data line by the field rules, one at a time, and
// every record on its own; no stretches, batches or threads. The same bytes,
// more slowly: for telling a fault of the quick forms from one of the rules.
inline constexpr DataPath kPlainPath = {Kernel::kNone, 1, false, false, 1000, 1, false};

inline bool IsPlain(const DataPath& path) { return path.kernel == Kernel::kNone; }

// The path of a run whose time goes to the sparse ID map: its passes read
// and compose in map_stretches at once, spinning where map_spin says.
inline DataPath OnTheMap(DataPath path) {
  path.stretches = path.map_stretches;
  path.spin = path.map_spin;
  return path;
}

// What a path is decided from.
struct DataPathAsked {
  // TALVIXOR_PLAIN: set, and neither empty nor "0", asks for the plain path.
  const char* plain = nullptr;
  // TALVIXOR_SWEEPS: "narrow" or "wide" asks for that kernel.
  const char* sweeps = nullptr;
  int cpus = 1;              // the CPUs the process may run on
  bool wide_sweeps = false;  // the processor runs the 32-byte sweeps
  // TALVIXOR_PROGRESS_AFTER_MS: a whole number of milliseconds (at most
  // 9 digits) after which the progress line shows; anything else leaves
  // the default, about a second. For tests that cannot wait that long.
  const char* progress_after = nullptr;
};

// The path those give. The kernel is the wide one where the processor runs
// it, unless the narrow one is asked for (a wide one asked for where it
// cannot run is the narrow one). From two CPUs on, a large file is read in
// kMaxStretches stretches and written with a writer's thread; on one, in
// one piece and without threads, which there would only take turns. On the
// sparse map, from two CPUs on, in as many stretches as there are CPUs, at
// least kMaxStretches and at most kMaxMapStretches. The lanes spin where
// each thread of the pass has a CPU of its own.
DataPath DecideDataPath(const DataPathAsked& asked);

// The environment and the machine, asked once: the path of this run.
DataPath DataPathOfThisProcess();

// The CPUs the calling thread may run on (its affinity mask, which taskset
// and cpusets narrow), at least 1.
int UsableCpus();

// The processor runs the 32-byte sweeps (AVX2, BMI and BMI2, POPCNT, and
// the system keeps their registers).
bool WideSweepsAvailable();
