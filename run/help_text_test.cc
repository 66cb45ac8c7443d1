/*
 * Checks the texts as strings, without running the program: the help must contain a list of
 * spellings, ranges and defaults and keep to a console's width, and the version must be two lines
 * of a fixed form. Limits and the version number are spelled out here, so changing one of them
 * means changing the expected strings too.
 */
#include "run/help_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HelpTextTest, HelpNamesEveryOptionAndTheExitStatuses) {
  const std::string help = HelpText();
  // The last three entries begin with LF, so they match only at the start of a line, where the
  // exit statuses stand.
  for (const char* option :
       {"--data FILE", "--target FILE", "--print FILE", "--secondary FILE",
        "--secondary-target FILE", "--force", "--ids N", "--first-id START-END",
        "--second-id START-END", "--keep N", "--secondary-ids", "--secondary-first-id",
        "--secondary-second-id", "--secondary-keep", "--highest N", "--list-from WHICH",
        "--isolates MIN-MAX", "--link-file WHICH", "--line-end WHICH", "--quiet", "--help",
        "--version",
        "1 to 30000", "0 to 100", "1 <= MIN <= MAX <= 999,\n                                or up to 2^63-1 in a wide run", "(default primary)",
        "(default 0)", "\n  0  ", "\n  1  ", "\n  2  "}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // Every line fits the 80 columns of a console.
  size_t start = 0;
  // The walk needs the text to end in LF: the last find then succeeds and start lands exactly on
  // size().
  while (start < help.size()) {
    size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    start = end + 1;
  }
}

TEST(HelpTextTest, VersionNamesTheProgramThePackageAndTheBuild) {
  // The program, the package and the project's version, then the build.
  const std::string version = VersionText();
  // From position 0 rfind can match only at the very start, so this tests a prefix.
  EXPECT_EQ(version.rfind("talvixor (TALVIXOR) 3.0\n", 0), 0u) << version;
  const std::string build = version.substr(version.find('\n') + 1);
  EXPECT_NE(build.find(" build, "), std::string::npos) << version;
  // The first LF is also the last character: one line, and it is ended.
  EXPECT_EQ(build.find('\n'), build.size() - 1) << version;
}

}  // namespace
