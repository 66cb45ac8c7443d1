// The bundled examples, run as a newcomer runs them: each answer script
// piped in, in a copy of examples/, and the target and print files compared
// byte for byte with examples/expected/<script>/; and the batch example's
// runs with options, compared with the same files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/files.h"
#include "tests/support/piped_run.h"

namespace {

namespace fs = std::filesystem;

class ExampleRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ExampleRun, WritesTheExpectedFiles) {
  const fs::path examples = TALVIXOR_EXAMPLES_DIR;
  const std::string script = GetParam();
  TempDir scratch;
  const fs::path dir = scratch.path;
  for (const char* data : {"friends.dat", "attributes.dat"}) {
    fs::copy_file(examples / data, dir / data);
  }
  PipedRunOptions options;
  options.program = TALVIXOR_BINARY;
  options.working_dir = dir.string();
  options.input = ReadFile(examples / (script + ".answers"));
  PipedRunResult run = RunPiped(options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const auto& expected : fs::directory_iterator(examples / "expected" / script)) {
    const fs::path written = dir / expected.path().filename();
    ASSERT_TRUE(fs::exists(written)) << written;
    EXPECT_EQ(ReadFile(written), ReadFile(expected.path())) << written;
  }
  for (const char* data : {"friends.dat", "attributes.dat"}) {
    EXPECT_EQ(ReadFile(dir / data), ReadFile(examples / data)) << data << " changed";
  }
}

// The batch example makes each script's run with options: the same files,
// also when it is run again over them; it shows the options of the run.
class BatchExample : public ::testing::TestWithParam<const char*> {};

TEST_P(BatchExample, WritesTheFilesOfItsAnswerScript) {
  const fs::path examples = TALVIXOR_EXAMPLES_DIR;
  const std::string run_name = GetParam();
  TempDir scratch;
  const fs::path dir = scratch.path;
  for (const char* file : {"friends.dat", "attributes.dat", "batch.sh"}) {
    fs::copy_file(examples / file, dir / file);
  }
  setenv("TALVIXOR", TALVIXOR_BINARY, 1);
  for (int round = 0; round < 2; ++round) {
    PipedRunOptions options;
    options.program = "/bin/sh";
    options.args = {"batch.sh", run_name};
    options.working_dir = dir.string();
    PipedRunResult run = RunPiped(options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string shown = "+ " + std::string(TALVIXOR_BINARY) +
                              " --force --data friends.dat --target friends.new --print "
                              "friends.prt --highest 200 --first-id 1-5 --second-id 7-11 "
                              "--keep 20";
    EXPECT_EQ(run.err.rfind(shown, 0), 0u) << run.err;
    for (const auto& expected : fs::directory_iterator(examples / "expected" / run_name)) {
      const fs::path written = dir / expected.path().filename();
      EXPECT_EQ(ReadFile(written), ReadFile(expected.path())) << written;
    }
  }
  for (const char* data : {"friends.dat", "attributes.dat"}) {
    EXPECT_EQ(ReadFile(dir / data), ReadFile(examples / data)) << data << " changed";
  }
}

// Without TALVIXOR, in a copy of examples/ and with no talvixor on the
// PATH, the script says what to do instead of failing with "not found".
TEST(BatchExampleTest, SaysHowToNameTheProgram) {
  const fs::path examples = TALVIXOR_EXAMPLES_DIR;
  TempDir scratch;
  fs::copy_file(examples / "batch.sh", scratch.path / "batch.sh");
  PipedRunOptions options;
  options.program = "/usr/bin/env";
  options.args = {"-u", "TALVIXOR", "PATH=/bin:/usr/bin", "/bin/sh", "batch.sh", "one-file"};
  options.working_dir = scratch.path.string();
  PipedRunResult run = RunPiped(options);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "batch.sh: no talvixor program found: build it, or set TALVIXOR to its path\n"
            "  (for instance TALVIXOR=/path/to/build/talvixor sh batch.sh one-file)\n");
}

INSTANTIATE_TEST_SUITE_P(Runs, BatchExample,
                         ::testing::Values("one-file", "two-files", "isolates"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

INSTANTIATE_TEST_SUITE_P(Scripts, ExampleRun,
                         ::testing::Values("one-file", "two-files", "isolates"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
