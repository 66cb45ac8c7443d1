#include "run/io/data_path.h"

#include <errno.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <string_view>
#include <thread>

namespace {

// The milliseconds asked for, or the default.
int ProgressAfter(const char* asked, int usual) {
  const std::string_view text = asked != nullptr ? asked : "";
  if (text.empty() || text.size() > 9) return usual;
  int ms = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return usual;
    ms = ms * 10 + (c - '0');
  }
  return ms;
}

DataPath QuickPath(const DataPathAsked& asked) {
  if (asked.plain != nullptr && *asked.plain != '\0' && std::string_view(asked.plain) != "0") {
    return kPlainPath;
  }
  DataPath path;
  const std::string_view sweeps = asked.sweeps != nullptr ? asked.sweeps : "";
  path.kernel = asked.wide_sweeps && sweeps != "narrow" ? Kernel::kWide : Kernel::kNarrow;
  // From two CPUs on, the most stretches: their large gathered writes cost
  // less than the blocks of one piece (bench/README.md).
  const bool threads = asked.cpus > 1;
  path.stretches = threads ? kMaxStretches : 1;
  path.writer = threads;
  path.spin = threads && asked.cpus >= path.stretches + 1;
  // The map's work is shared by every thread to be had: one stretch per
  // CPU, and no fewer than the others have, so that a stretch whose CPU is
  // taken by another process holds the rest up less; the lanes and the
  // target's thread then take turns rather than spin.
  path.map_stretches = threads ? std::clamp(asked.cpus, kMaxStretches, kMaxMapStretches) : 1;
  path.map_spin = threads && asked.cpus >= path.map_stretches + 1;
  return path;
}

}  // namespace

DataPath DecideDataPath(const DataPathAsked& asked) {
  DataPath path = QuickPath(asked);
  path.progress_after_ms = ProgressAfter(asked.progress_after, path.progress_after_ms);
  return path;
}

DataPath DataPathOfThisProcess() {
  return DecideDataPath({getenv("TALVIXOR_PLAIN"), getenv("TALVIXOR_SWEEPS"), UsableCpus(),
                         WideSweepsAvailable(), getenv("TALVIXOR_PROGRESS_AFTER_MS")});
}

int UsableCpus() {
  cpu_set_t usual;
  if (sched_getaffinity(0, sizeof usual, &usual) == 0) return std::max(CPU_COUNT(&usual), 1);
  // The mask may name more CPUs than a cpu_set_t holds: a larger set is
  // tried until it is large enough.
  for (int cpus = 2 * CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    const bool got = sched_getaffinity(0, size, set) == 0;
    const int count = got ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (got) return std::max(count, 1);
    if (error != EINVAL) break;
  }
  return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

bool WideSweepsAvailable() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}
