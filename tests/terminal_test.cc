// The program in an 80x25 terminal: what a person sees of the banner, the
// pause, the introduction of the file questions and the failure report at
// the end of input. Positions are (column, row) counted from 0; each record
// shows by the carriage-control rules (its first character is not shown, a
// pending line end goes out before it).
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "run/io/failure.h"
#include "tests/support/files.h"
#include "tests/support/reports.h"
#include "tests/support/terminal_harness.h"

namespace {

TerminalOptions Program() {
  TerminalOptions options;
  options.program = TALVIXOR_BINARY;
  return options;
}

const std::string kColons(52, ':');

// The banner after the screen was cleared: four empty records (the first
// shows nothing, the other three each advance a row), then the title on
// row 4, the version on row 5, the colons on row 7, two empty records.
//
// The pause sets the cursor to (5, 23), but the banner's last record left a
// line end pending, so its prompt record first goes to a new line: its text
// without the carriage-control blank, " press Enter to continue", stands at
// the start of row 24 and the cursor right after it.
void ExpectBannerAndPause(const Terminal& t) {
  EXPECT_TRUE(RowIs(t, 4, std::string(28, ' ') + "TALVIXOR"));
  EXPECT_TRUE(ShowsAt(t, 28, 4, "TALVIXOR"));
  EXPECT_TRUE(RowIs(t, 5, std::string(19, ' ') + "Version 3.0  November, 1995."));
  EXPECT_TRUE(ShowsAt(t, 19, 5, "Version"));
  EXPECT_TRUE(RowIs(t, 7, std::string(10, ' ') + kColons));
  EXPECT_TRUE(ShowsAt(t, 10, 7, kColons));
  for (int row : {0, 1, 2, 3, 6, 8, 9, 10, 15, 20, 21, 22, 23}) {
    EXPECT_TRUE(RowIsBlank(t, row)) << "row " << row;
  }
  EXPECT_TRUE(RowIs(t, 24, " press Enter to continue"));
  EXPECT_TRUE(CursorAt(t, 24, 24));
}

// The terminal's TERM only changes how the screen is cleared and the cursor
// moved (terminfo, or plain ANSI sequences when there is no entry); the
// screen looks the same. No padding is sent, even where the description asks
// for delays (vt100): the NUL bytes would not show, but would end up in logs
// and captured output.
void ExpectIntroductionAndSecondaryQuestion(const Terminal& t);

class FirstScreen : public testing::TestWithParam<std::optional<std::string>> {};

TEST_P(FirstScreen, BannerAndPauseThenTheIntroduction) {
  TerminalOptions options = Program();
  options.term = GetParam();
  Terminal t(options);
  ASSERT_TRUE(t.WaitForInput());
  ExpectBannerAndPause(t);
  t.TypeLine("");
  ASSERT_TRUE(t.WaitForInput());
  ExpectIntroductionAndSecondaryQuestion(t);
  EXPECT_EQ(t.Output().find('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Terms, FirstScreen,
    testing::Values(std::optional<std::string>(kTermXterm),
                    std::optional<std::string>(kTermVt100),
                    std::optional<std::string>(kTermDumb),
                    std::optional<std::string>(kTermUnknown),
                    std::optional<std::string>()),
    [](const testing::TestParamInfo<std::optional<std::string>>& info) {
      if (!info.param) return std::string("TermUnset");
      if (*info.param == kTermXterm) return std::string("Xterm256");
      if (*info.param == kTermVt100) return std::string("Vt100");
      if (*info.param == kTermDumb) return std::string("Dumb");
      return std::string("NoTerminfoEntry");
    });

// The introduction after Enter: 20 line records from the top of the cleared
// screen, then six empty records, then the secondary-file question at
// (5, 21).
//
// The row wipe that ends the pause leaves a prompt record behind, so the
// first empty record of the introduction is written whole: one blank at
// (0, 0), no line advance. Record k of the introduction therefore lands on
// row k - 1, and the six empty records that follow the 20th (row 19) advance
// to row 24 and one row beyond: the screen scrolls up by one row, and record
// k ends up on row k - 2. The wipe of row 21 then starts with the pending
// line end (its blanks land on row 22), and the question, following a prompt
// record, shows all its characters from (5, 21).
void ExpectIntroductionAndSecondaryQuestion(const Terminal& t) {
  const std::string indent(26, ' ');
  struct Line {
    int row;
    std::string text;
  };
  const Line lines[] = {
      {0, ""},
      {1, ""},
      {2, "This program uses three (or five) files:"},
      {3, ""},
      {4, " 1) \"primary data\"     -- the file that contains your current data;"},
      {5, ""},
      {6, " 2) \"primary target\"   -- will contain your data with new ID numbers;"},
      {7, ""},
      {8, " 3) \"print\"            -- will contain a table you can use to convert"},
      {9, indent + "from old ID numbers to new ones;"},
      {10, ""},
      {11, " 4) \"secondary data\"   -- another file with current data that you want"},
      {12, indent + "to renumber in parallel with the primary file;"},
      {13, ""},
      {14, " 5) \"secondary target\" -- will contain secondary data with new"},
      {15, indent + "ID numbers."},
      {16, ""},
      {17, "  --> The secondary files are optional. <--"},
      {18, ""},
      {19, ""},
      {20, ""},
      {21, "      Do you have a secondary data file? (Y or N)"},
      {22, ""},
      {23, ""},
      {24, ""},
  };
  for (const Line& line : lines) EXPECT_TRUE(RowIs(t, line.row, line.text));
  EXPECT_TRUE(ShowsAt(t, 0, 2, "This"));
  EXPECT_TRUE(ShowsAt(t, 5, 21, " Do you have a secondary data file? (Y or N) "));
  EXPECT_TRUE(CursorAt(t, 50, 21));
}

TEST(FirstUse, EnterShowsTheIntroductionAndTheEndOfInputEndsTheRun) {
  Terminal t(Program());
  ASSERT_TRUE(t.WaitForInput());
  ExpectBannerAndPause(t);

  t.TypeLine("");
  ASSERT_TRUE(t.WaitForInput());
  ExpectIntroductionAndSecondaryQuestion(t);

  // Ctrl-D on the empty answer line: the read meets the end of data. The
  // report goes to standard error, the same terminal: a line end, then its
  // two lines; at the end the console's pending line is completed, which on
  // row 24 scrolls the screen by one more row.
  t.CloseInput();
  ASSERT_TRUE(t.WaitForExit());
  EXPECT_EQ(t.ExitStatus(), 1) << t.Dump();
  EXPECT_TRUE(RowIs(t, 1, "This program uses three (or five) files:"));
  EXPECT_TRUE(ShowsAt(t, 5, 20, " Do you have a secondary data file? (Y or N) "));
  EXPECT_TRUE(RowIs(t, 21, "run-time error F6501: READ(CON)"));
  EXPECT_TRUE(RowIs(t, 22, "- " + std::string(ErrorDescription(kErrEndOfData))));
  EXPECT_TRUE(RowIsBlank(t, 23));
  EXPECT_TRUE(RowIsBlank(t, 24));
  EXPECT_TRUE(CursorAt(t, 0, 24));
}

// A data file that does not exist: the message on row 22, the question on
// row 21 again, the cursor after it. Typed (echoed, and wiped again) or
// piped (no echo, standard output still the terminal, so the screen is
// controlled all the same), the person sees the same screen.
class MissingDataFile : public testing::TestWithParam<bool> {};

TEST_P(MissingDataFile, IsReportedOnRow22AndAskedAgain) {
  TerminalOptions options = Program();
  options.input_is_pipe = GetParam();
  Terminal t(options);
  ASSERT_TRUE(t.WaitForInput());
  t.TypeLine("");
  ASSERT_TRUE(t.WaitForInput());
  t.TypeLine("n");
  ASSERT_TRUE(t.WaitForInput());
  EXPECT_TRUE(RowIs(t, 21, "      Enter name of primary data file:"));
  EXPECT_TRUE(CursorAt(t, 40, 21));

  t.TypeLine("nosuch.dat");
  ASSERT_TRUE(t.WaitForInput());
  const std::string message = " Cannot find --->" + Name16("nosuch.dat") + "<--  please try again.";
  EXPECT_TRUE(ShowsAt(t, 5, 22, message));
  EXPECT_TRUE(RowIs(t, 22, std::string(5, ' ') + message));
  EXPECT_TRUE(RowIs(t, 21, "      Enter name of primary data file:"));
  EXPECT_TRUE(CursorAt(t, 40, 21));
  EXPECT_TRUE(RowIs(t, 2, "This program uses three (or five) files:"));

  t.CloseInput();
  ASSERT_TRUE(t.WaitForExit());
  EXPECT_EQ(t.ExitStatus(), 1) << t.Dump();
}

INSTANTIATE_TEST_SUITE_P(Input, MissingDataFile, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Piped" : "Typed");
                         });

// In a window smaller than 80x25 the program first says so, in lines that
// fit the window, and waits for Enter. After Enter it looks at the size
// again: a window still too small is told again; once the person has
// enlarged it enough, the first screen follows as usual.
TEST(SmallWindow, IsReportedAndEnterAfterEnlargingGoesOn) {
  TerminalOptions options = Program();
  options.columns = 60;
  options.rows = 24;
  Terminal t(options);
  ASSERT_TRUE(t.WaitForInput());
  EXPECT_TRUE(RowIs(t, 0, "TALVIXOR needs 80x25; this window is 60x24. Enlarge it,"));
  EXPECT_TRUE(RowIs(t, 1, "press Enter."));
  EXPECT_TRUE(CursorAt(t, 13, 1));
  t.Resize(80, 24);
  t.TypeLine("");
  ASSERT_TRUE(t.WaitForInput());
  EXPECT_TRUE(RowIs(t, 0, "TALVIXOR needs 80x25; this window is 80x24. Enlarge it, press Enter."));
  EXPECT_TRUE(RowIsBlank(t, 1));
  t.Resize(80, 25);
  t.TypeLine("");
  ASSERT_TRUE(t.WaitForInput());
  ExpectBannerAndPause(t);
  t.CloseInput();
  ASSERT_TRUE(t.WaitForExit());
  EXPECT_EQ(t.ExitStatus(), 1);
}

// A whole run typed at the terminal, one answer at a time.
TEST(TypedRun, PreviewUnderTheRulerThenProgressMessagesAtTheEnd) {
  TempDir scratch;
  const std::filesystem::path dir = scratch.path;
  const std::string line1 = "    3    7 friends";
  const std::string line2 = "    7    9 colleagues at work";
  std::ofstream(dir / "links.dat", std::ios::binary) << line1 << "\n" << line2 << "\n";

  TerminalOptions options = Program();
  options.working_dir = dir.string();
  Terminal t(options);
  for (const char* answer : {"", "n", "links.dat", "links.new"}) {
    ASSERT_TRUE(t.WaitForInput());
    t.TypeLine(answer);
  }
  // Each output file's "The file ... will be created." goes to row 22, but
  // the next question wipes row 22 before it waits: the print-file question
  // after the target's, the highest-ID question after the print file's.
  for (const char* answer : {"links.prt", "20"}) {
    ASSERT_TRUE(t.WaitForInput());
    EXPECT_TRUE(RowIsBlank(t, 22));
    t.TypeLine(answer);
  }

  // The layout dialogue's own pause follows a prompt record on a cleared
  // screen: written whole at (5, 23), the cursor after it.
  ASSERT_TRUE(t.WaitForInput());
  EXPECT_TRUE(RowIs(t, 4, "      Now the format of your Primary   data file..."));
  EXPECT_TRUE(ShowsAt(t, 5, 23, "  press Enter to continue"));
  EXPECT_TRUE(CursorAt(t, 30, 23));
  t.TypeLine("");
  ASSERT_TRUE(t.WaitForInput());
  EXPECT_TRUE(ShowsAt(t, 5, 7, "  How many ID numbers per line of data?   "));
  EXPECT_TRUE(CursorAt(t, 47, 7));
  t.TypeLine("2");

  // The ruler from column 3 of rows 6 and 7 and the first two data lines
  // below it, each after one blank: column k of a line stands under ruler
  // digit k, at screen column 3 + k.
  ASSERT_TRUE(t.WaitForInput());
  auto pad50 = [](const std::string& text) { return text + std::string(50 - text.size(), ' '); };
  EXPECT_TRUE(RowIs(t, 4, "      Now the format of your Primary   data file..."));
  EXPECT_TRUE(RowIs(t, 6, "             1         2         3         4         5"));
  EXPECT_TRUE(RowIs(t, 7, "    12345678901234567890123456789012345678901234567890"));
  EXPECT_TRUE(RowIs(t, 8, "    " + pad50(line1) + " <- First two lines of"));
  EXPECT_TRUE(RowIs(t, 9, "    " + pad50(line2) + " <- your data file"));
  EXPECT_TRUE(ShowsAt(t, 8, 7, "5"));
  EXPECT_TRUE(ShowsAt(t, 8, 8, "3"));
  EXPECT_TRUE(ShowsAt(t, 13, 6, "1"));
  EXPECT_TRUE(ShowsAt(t, 13, 7, "0"));
  EXPECT_TRUE(ShowsAt(t, 13, 8, "7"));
  EXPECT_TRUE(RowIsBlank(t, 10));
  EXPECT_TRUE(RowIs(t, 11, "      Location of the first ID number..."));
  EXPECT_TRUE(RowIsBlank(t, 12));
  EXPECT_TRUE(RowIs(t, 13, "          Starting column:"));
  EXPECT_TRUE(CursorAt(t, 29, 13));
  EXPECT_TRUE(RowIsBlank(t, 23));

  for (const char* answer : {"1", "5", "6", "10", "11"}) {
    t.TypeLine(answer);
    ASSERT_TRUE(t.WaitForInput());
  }
  t.TypeLine("2");  // no isolate removal: the last answer
  ASSERT_TRUE(t.WaitForExit());
  EXPECT_EQ(t.ExitStatus(), 0) << t.Dump();
  // After the last answer the screen is cleared; the progress messages are
  // line records from the top, each after an empty record, and the pending
  // line end is completed at the end.
  EXPECT_TRUE(RowIsBlank(t, 0));
  EXPECT_TRUE(RowIs(t, 1, "    First pass through primary data. Making a list of ID numbers."));
  EXPECT_TRUE(RowIsBlank(t, 2));
  EXPECT_TRUE(RowIs(t, 3, "    Making a translation table    OLD ID# <----> NEW ID#"));
  EXPECT_TRUE(RowIsBlank(t, 4));
  EXPECT_TRUE(RowIs(t, 5, "    Pass two through primary data. Converting from old IDs to new IDs."));
  for (int row = 6; row < kTerminalRows; ++row) EXPECT_TRUE(RowIsBlank(t, row));
  EXPECT_TRUE(CursorAt(t, 0, 6));

  std::ifstream target(dir / "links.new", std::ios::binary);
  std::string first;
  std::getline(target, first);
  EXPECT_EQ(first, "    1    2 friends   \r");
}

}  // namespace
