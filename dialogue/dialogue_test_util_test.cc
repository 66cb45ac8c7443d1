// The console files of the dialogue tests: a case whose bytes differ from
// its file, or whose file is missing, must fail, and the failure must say
// which file differs.
#include "dialogue/dialogue_test_util.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConsoleFilesTest, ACaseFailsWhenItsBytesDifferOrItsFileIsMissing) {
  if (UpdatingConsoleFiles()) GTEST_SKIP() << "nothing is compared in update mode";
  // A file of the case table of AskOutputFile, compared with itself and
  // with one blank more at its start.
  const std::string bytes =
      ReadFile((kConsoleFilesDir / "ask_output_file" / "new_file.console").string());
  ASSERT_FALSE(bytes.empty());
  ExpectConsoleFile("ask_output_file", "new_file", bytes);
  EXPECT_NONFATAL_FAILURE(ExpectConsoleFile("ask_output_file", "new_file", " " + bytes),
                          "ask_output_file/new_file.console differs: expected");
  EXPECT_NONFATAL_FAILURE(ExpectConsoleFile("ask_output_file", "no_such_case", bytes),
                          "no_such_case.console\" is missing");
}

}  // namespace
