#include "run/io/io_state.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace {

// The threads of a pass follow the CPUs the process may run on (taskset,
// cpusets), not the CPUs the machine has: a thread whose mask is narrowed
// to one, two or three of them counts those.
TEST(IoStateTest, StretchesFollowTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  }
  for (size_t n = 1; n <= 3 && n <= cpus.size(); ++n) {
    int seen = 0;
    int stretches = 0;
    bool narrowed = false;
    std::thread narrow([&] {
      cpu_set_t few;
      CPU_ZERO(&few);
      for (size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &few);
      narrowed = sched_setaffinity(0, sizeof few, &few) == 0;
      seen = UsableCpus();
      stretches = MakeIoState(-1, -1, -1).stretches;
    });
    narrow.join();
    ASSERT_TRUE(narrowed) << n << " CPUs";
    EXPECT_EQ(seen, static_cast<int>(n));
    EXPECT_EQ(stretches, StretchesFor(static_cast<int>(n)));
  }
  // This thread's mask is untouched.
  EXPECT_EQ(UsableCpus(), static_cast<int>(cpus.size()));
}

}  // namespace
