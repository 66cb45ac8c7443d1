// The failure report of the whole program: answers piped in, standard output
// and standard error captured apart. Neither side is a terminal, so the
// console bytes are exactly the records by the carriage-control rules, the
// report is exactly its bytes on standard error, and the exit status is 1.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/io/failure.h"
#include "tests/support/files.h"
#include "tests/support/piped_run.h"
#include "tests/support/reports.h"
#include "tests/support/scripted_console.h"

namespace {

namespace fs = std::filesystem;

const std::string kBlanks70(70, ' ');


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

// Endless input without a line end (/dev/zero) is a line that is too long
// as soon as its 131st character has come: the run ends there, with the
// same report and bytes as for a long line that has its line end.
TEST(FailureReport, EndlessInputWithoutALineEndIsALongLine) {
  PipedRunOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "exec \"$0\" < /dev/zero", TALVIXOR_BINARY};
  options.timeout = std::chrono::milliseconds(15000);
  PipedRunResult run = RunPiped(options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.err, Report(kErrLineTooLong, kOpRead, "CON"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, ConsoleBanner() + "\r\n press Enter to continue" + "\r\n");
}

// A blank target name with no command-line argument asks for the name on
// the console; that line is read by the rules of every console read: a
// last character Ctrl-Z is the end of data and a line of more than 130
// characters is refused, and no file is made. Otherwise the name is the
// line's first 79 characters, trimmed; the input then ends at the next
// question.
TEST(FailureReport, TheBlankNameReadIsAConsoleRead) {
  struct Row {
    const char* what;
    std::string typed;
    int16_t code;
    std::string made;  // the file made, if any
  };
  const Row rows[] = {
      {"a name ended by Ctrl-Z", "x\x1a", kErrEndOfData, ""},
      {"Ctrl-Z alone", "\x1a", kErrEndOfData, ""},
      {"Ctrl-Z before the CR LF", "name\x1a\r", kErrEndOfData, ""},
      {"131 characters", std::string(131, 'n'), kErrLineTooLong, ""},
      {"130 characters, two blanks first", "  " + std::string(128, 'n'), kErrEndOfData,
       std::string(77, 'n')},
      {"80 characters", std::string(79, 'a') + "b", kErrEndOfData, std::string(79, 'a')},
      {"Ctrl-Z inside the line", "a\x1a b ", kErrEndOfData, "a\x1a b"},
  };
  const std::string prompt = "File name missing or blank - please enter file name\r\nUNIT 2? ";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    WriteFile(dir.path / "ids.dat", "    4\r\n");
    PipedRunResult run = RunProgram("\nn\nids.dat\n\n" + row.typed + "\n", dir.path);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.err, Report(row.code, kOpRead, "CON"));
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"ids.dat"};
    if (!row.made.empty()) expected.push_back(row.made);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(ReadFile(dir.path / "ids.dat"), "    4\r\n");
    if (row.made.empty()) {
      // Nothing between the prompt and the read; the pending line is
      // completed when the program ends.
      EXPECT_TRUE(EndsWith(run.out, prompt + "\r\n"));
    }
  }
}

// The print file or a target connected to the error output (ERR) is written
// with the console rules, its line end pending after each record. After a
// failure the report is the last thing there: closing the unit does not
// complete its line; after a normal end it does.
TEST(FailureReport, TheReportIsTheLastOnTheErrorOutput) {
  struct Row {
    const char* what;
    std::vector<std::string> answers;
    int status;
    std::string err;  // standard error, or its last bytes after a normal end
  };
  const std::vector<std::string> one_id = {"", "1", "1", "5", "0"};
  auto script = [](std::vector<std::string> lines,
                   const std::vector<std::vector<std::string>>& more) {
    for (const auto& m : more) lines.insert(lines.end(), m.begin(), m.end());
    return lines;
  };
  const Row rows[] = {
      {"the print file, the input ending at the next question",
       {"", "n", "a.dat", "a.new", "ERR", "y"},
       1,
       ConsoleBanner() + Report(kErrEndOfData, kOpRead, "CON")},
      {"the primary target, the secondary data failing in their second pass",
       script({"", "y", "a.dat", "ERR", "y", "p.prt", "b.dat", "b.new", "10"},
              {one_id, one_id, {"1", "2"}}),
       1,
       "   1\r\n   2" + Report(kErrBadInteger, kOpRead, "b.dat")},
      {"the print file after a normal end",
       script({"", "n", "a.dat", "a.new", "err.txt", "y", "10"}, {one_id, {"2"}}),
       0, "\r\n     2     9    1\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    WriteFile(dir.path / "a.dat", "    4\r\n    9\r\n");
    WriteFile(dir.path / "b.dat", "    4\r\n   x9\r\n");
    std::string answers;
    for (const std::string& a : row.answers) answers += a + "\n";
    PipedRunResult run = RunProgram(answers, dir.path);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, row.status);
    if (row.status == 0) {
      EXPECT_TRUE(EndsWith(run.err, row.err)) << run.err;
      EXPECT_EQ(run.err.find("run-time error"), std::string::npos);
    } else {
      EXPECT_EQ(run.err, row.err);
    }
  }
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
