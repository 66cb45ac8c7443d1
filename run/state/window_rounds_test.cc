#include "run/state/window_rounds.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every window is made once and written once, in its order, from the
// buffer it was made in, whatever the threads.
TEST(WindowRoundsTest, EveryWindowWrittenInOrder) {
  for (int threads : {1, 2, 7}) {
    for (size_t count : {0, 1, 2, 7, 8, 100}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " windows");
      std::vector<size_t> buffers(RoundBuffers(threads), SIZE_MAX);
      std::vector<size_t> written;
      MakeAndWriteInRounds(
          count, threads, [&](size_t w, size_t b) { buffers.at(b) = w * 3; },
          [&](size_t w, size_t b) {
            EXPECT_EQ(buffers.at(b), w * 3);
            written.push_back(w);
          });
      ASSERT_EQ(written.size(), count);
      for (size_t w = 0; w < count; ++w) EXPECT_EQ(written[w], w);
    }
  }
}

// A write that fails ends the writing: the windows after it are not
// written, and the failure comes out once the threads are joined.
TEST(WindowRoundsTest, AFailedWriteStopsTheRest) {
  for (int threads : {1, 2, 7}) {
    SCOPED_TRACE(threads);
    std::vector<size_t> written;
    EXPECT_THROW(MakeAndWriteInRounds(
                     50, threads, [](size_t, size_t) {},
                     [&](size_t w, size_t) {
                       if (w == 20) throw std::runtime_error("full");
                       written.push_back(w);
                     }),
                 std::runtime_error);
    EXPECT_EQ(written.size(), 20u);
  }
}

}  // namespace
