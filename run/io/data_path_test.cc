#include "run/io/data_path.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace {

// The path follows the environment and the CPUs: the plain path whatever
// the machine, the kernel the processor runs unless the narrow one is asked
// for, and threads from two CPUs on: for a run on the sparse map one per
// CPU, no fewer than the others and up to the most that pays.
TEST(DataPathTest, DecidedFromTheEnvironmentAndTheCpus) {
  struct Row {
    const char* plain;
    const char* sweeps;
    int cpus;
    bool wide_sweeps;
    Kernel kernel;
    int stretches;
    bool writer;
    bool spin;
    int map_stretches;
    bool map_spin;
  } rows[] = {
      {nullptr, nullptr, 1, false, Kernel::kNarrow, 1, false, false, 1, false},
      {nullptr, nullptr, 1, true, Kernel::kWide, 1, false, false, 1, false},
      {nullptr, nullptr, 2, true, Kernel::kWide, kMaxStretches, true, false, kMaxStretches, false},
      {nullptr, nullptr, 4, true, Kernel::kWide, kMaxStretches, true, false, kMaxStretches, false},
      {nullptr, nullptr, 5, true, Kernel::kWide, kMaxStretches, true, true, 5, false},
      {nullptr, nullptr, 15, true, Kernel::kWide, kMaxStretches, true, true, 15, false},
      {nullptr, nullptr, 33, true, Kernel::kWide, kMaxStretches, true, true, kMaxMapStretches,
       true},
      {nullptr, nullptr, 64, false, Kernel::kNarrow, kMaxStretches, true, true, kMaxMapStretches,
       true},
      {nullptr, "narrow", 16, true, Kernel::kNarrow, kMaxStretches, true, true, 16, false},
      {nullptr, "wide", 2, true, Kernel::kWide, kMaxStretches, true, false, kMaxStretches, false},
      {nullptr, "wide", 2, false, Kernel::kNarrow, kMaxStretches, true, false, kMaxStretches,
       false},
      {nullptr, "other", 1, true, Kernel::kWide, 1, false, false, 1, false},
      {"", nullptr, 16, true, Kernel::kWide, kMaxStretches, true, true, 16, false},
      {"0", "narrow", 1, true, Kernel::kNarrow, 1, false, false, 1, false},
      {"1", nullptr, 16, true, Kernel::kNone, 1, false, false, 1, false},
      {"yes", "wide", 1, true, Kernel::kNone, 1, false, false, 1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "plain " << (r.plain ? r.plain : "unset") << ", sweeps "
                                    << (r.sweeps ? r.sweeps : "unset") << ", " << r.cpus
                                    << " CPUs" << (r.wide_sweeps ? ", wide sweeps" : ""));
    const DataPath path = DecideDataPath({r.plain, r.sweeps, r.cpus, r.wide_sweeps});
    EXPECT_EQ(path.kernel, r.kernel);
    EXPECT_EQ(path.stretches, r.stretches);
    EXPECT_EQ(path.writer, r.writer);
    EXPECT_EQ(path.spin, r.spin);
    EXPECT_EQ(path.map_stretches, r.map_stretches);
    EXPECT_EQ(path.map_spin, r.map_spin);
    EXPECT_EQ(IsPlain(path), r.kernel == Kernel::kNone);
    const DataPath map = OnTheMap(path);
    EXPECT_EQ(map.stretches, r.map_stretches);
    EXPECT_EQ(map.spin, r.map_spin);
    EXPECT_EQ(map.writer, r.writer);
  }
}

// The progress line's delay is a whole number of milliseconds, on every
// path; anything else keeps the default.
TEST(DataPathTest, ProgressDelayFromTheEnvironment) {
  struct Row {
    const char* asked;
    const char* plain;
    int ms;
  } rows[] = {
      {nullptr, nullptr, 1000}, {"0", nullptr, 0},      {"250", "1", 250},
      {"", nullptr, 1000},      {"-5", nullptr, 1000},  {"1s", nullptr, 1000},
      {"999999999", nullptr, 999999999},                {"1000000000", nullptr, 1000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.asked != nullptr ? r.asked : "unset");
    EXPECT_EQ(DecideDataPath({r.plain, nullptr, 4, true, r.asked}).progress_after_ms, r.ms);
  }
}

// The CPUs are those the process may run on (taskset, cpusets), not those
// the machine has: a thread whose mask is narrowed to one, two or three of
// them counts those.
TEST(DataPathTest, UsableCpusFollowTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  }
  for (size_t n = 1; n <= 3 && n <= cpus.size(); ++n) {
    int seen = 0;
    bool narrowed = false;
    std::thread narrow([&] {
      cpu_set_t few;
      CPU_ZERO(&few);
      for (size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &few);
      narrowed = sched_setaffinity(0, sizeof few, &few) == 0;
      seen = UsableCpus();
    });
    narrow.join();
    ASSERT_TRUE(narrowed) << n << " CPUs";
    EXPECT_EQ(seen, static_cast<int>(n));
  }
  // This thread's mask is untouched.
  EXPECT_EQ(UsableCpus(), static_cast<int>(cpus.size()));
}

}  // namespace
