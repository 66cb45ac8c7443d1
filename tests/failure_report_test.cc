// The failure report of the whole program: answers piped in, standard output
// and standard error captured apart. Neither side is a terminal, so the
// console bytes are exactly the records by the carriage-control rules, the
// report is exactly its bytes on standard error, and the exit status is 1.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "run/io/failure.h"
#include "run/io/test_util.h"
#include "tests/piped_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kBlanks70(70, ' ');

// A file name as the program stores it: 16 characters, blank filled.
std::string Name16(const std::string& name) { return name + std::string(16 - name.size(), ' '); }

std::string Report(int16_t code, const std::string& op, const std::string& name) {
  return "\r\nrun-time error F" + std::to_string(code) + ": " + op + "(" + name + ")\r\n- " +
         std::string(ErrorDescription(code)) + "\r\n";
}

// The banner's ten records on a redirected console that starts with no line
// pending: the first empty record writes nothing, every later record its
// line end first, then its characters without the carriage-control one.
std::string ConsoleBanner() {
  return "\r\n\r\n\r\n" + std::string("\r\n") + std::string(28, ' ') + "TALVIXOR  " +
         "\r\n" + std::string(14, ' ') + "     Version 3.0  November, 1995." + "\r\n" +
         "\r\n" + std::string(10, ' ') + std::string(52, ':') + "\r\n" + "\r\n";
}

// The same ten records in a file: all characters, each line ended by CR LF.
std::string FileBanner() {
  return "\r\n\r\n\r\n\r\n" + std::string(29, ' ') + "TALVIXOR  \r\n" +
         std::string(20, ' ') + "Version 3.0  November, 1995.\r\n" + "\r\n" +
         std::string(11, ' ') + std::string(52, ':') + "\r\n" + "\r\n\r\n";
}


PipedRunResult RunProgram(const std::string& answers, const fs::path& dir = {}) {
  PipedRunOptions options;
  options.program = TALVIXOR_BINARY;
  options.input = answers;
  options.working_dir = dir.string();
  return RunPiped(options);
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Input that ends at the pause: the whole standard output is the banner and
// the pause's prompt record (its line end pending, so CR LF comes first),
// then the CR LF that completes the pending line at the end.
TEST(FailureReport, InputEndingAtThePause) {
  PipedRunResult run = RunProgram("");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.err, Report(kErrEndOfData, kOpRead, "CON"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, ConsoleBanner() + "\r\n press Enter to continue" + "\r\n");
}

// How the console output ends when the input ends at each of the first
// questions. A redirected read leaves the output flags as they are, so a
// record after a read that follows a prompt record is written whole.
TEST(FailureReport, InputEndingAtTheFirstQuestions) {
  struct Row {
    const char* what;
    std::string answers;
    std::string tail;  // the last bytes of standard output
  };
  const std::string primary_question = " Enter name of primary data file:  ";
  const Row rows[] = {
      // After the six empty records a line end is pending: the wipe of row
      // 21 writes it, then 69 blanks; the question follows the prompt record.
      {"secondary-file question", "\n",
       "\r\n" + std::string(69, ' ') + " Do you have a secondary data file? (Y or N) \r\n"},
      {"primary data question", "\nn\n", kBlanks70 + primary_question + "\r\n"},
      // A missing data file: row 22 wiped, then shown (with its own wipe),
      // then the question asked again (with its wipe).
      {"primary data question asked again", "\nn\nnosuch.dat\n",
       kBlanks70 + kBlanks70 + " Cannot find --->" + Name16("nosuch.dat") + "<--  please try again." +
           kBlanks70 + primary_question + "\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PipedRunResult run = RunProgram(row.answers);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.err, Report(kErrEndOfData, kOpRead, "CON"));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(EndsWith(run.out, row.tail)) << "standard output ends with\n["
                                             << run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), row.tail.size() + 40))
                                             << "]";
    EXPECT_TRUE(run.out.starts_with(ConsoleBanner() + "\r\n press Enter to continue"));
  }
}

// Other ends of a console read: a line whose last character is Ctrl-Z is the
// end of data; a line of more than 130 characters is refused.
TEST(FailureReport, ConsoleLinesThatEndTheRun) {
  struct Row {
    const char* what;
    std::string answers;
    int16_t code;
  };
  const Row rows[] = {
      {"Ctrl-Z line", "\x1a\n", kErrEndOfData},
      {"Ctrl-Z after text", "abc\x1a\n", kErrEndOfData},
      {"131 characters", std::string(131, 'x') + "\n", kErrLineTooLong},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PipedRunResult run = RunProgram(row.answers);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.err, Report(row.code, kOpRead, "CON"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, ConsoleBanner() + "\r\n press Enter to continue" + "\r\n");
  }
  // 130 characters are a line like any other: the run goes on to the next
  // question.
  PipedRunResult run = RunProgram(std::string(130, 'x') + "\n");
  EXPECT_EQ(run.err, Report(kErrEndOfData, kOpRead, "CON"));
  EXPECT_TRUE(EndsWith(run.out, " Do you have a secondary data file? (Y or N) \r\n"));
}

// With the three files named, the banner goes to the print file right after
// the file questions; the input then ends at the highest-ID question. The
// files are written out and closed after the report: the print file holds
// the banner, the new target file is empty, the data file is untouched.
TEST(FailureReport, PrintFileHoldsTheBannerWhenTheRunEndsAtTheNextQuestion) {
  TempDir dir;
  const std::string data = "    1    2\r\n    2    3\r\n";
  WriteFile(dir.path / "data.txt", data);
  PipedRunResult run = RunProgram("\nn\ndata.txt\ntarget.txt\nprint.txt\n", dir.path);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.err, Report(kErrEndOfData, kOpRead, "CON"));
  EXPECT_EQ(run.status, 1);

  ASSERT_TRUE(fs::exists(dir.path / "print.txt"));
  EXPECT_EQ(ReadFile(dir.path / "print.txt"), FileBanner());
  ASSERT_TRUE(fs::exists(dir.path / "target.txt"));
  EXPECT_EQ(ReadFile(dir.path / "target.txt"), "");
  EXPECT_EQ(ReadFile(dir.path / "data.txt"), data);

  // The print file's notice, then row 22 and row 21 wiped and the question.
  const std::string tail = "  The file " + Name16("print.txt") + " will be created." + kBlanks70 +
                           kBlanks70 + " What is the highest legal ID number? \r\n";
  EXPECT_TRUE(EndsWith(run.out, tail)) << "standard output ends with\n["
                                       << run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), tail.size() + 40))
                                       << "]";
}

}  // namespace
