// Linked into each test program that runs the program itself: where its
// tests are run for the 32-byte sweeps (TALVIXOR_SWEEPS=wide) on a
// processor without them, every test is skipped, saying so, instead of
// running the 16-byte sweeps a second time under the wrong name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string_view>

#include "run/io/data_path.h"

namespace {

class KernelCheck : public testing::Environment {
 public:
  void SetUp() override {
    const char* sweeps = getenv("TALVIXOR_SWEEPS");
    if (sweeps != nullptr && std::string_view(sweeps) == "wide" && !WideSweepsAvailable()) {
      GTEST_SKIP() << "the processor lacks the 32-byte sweeps (AVX2, BMI2): "
                      "the wide kernel cannot run here";
    }
  }
};

const testing::Environment* const kKernelCheck =
    testing::AddGlobalTestEnvironment(new KernelCheck);

}  // namespace
