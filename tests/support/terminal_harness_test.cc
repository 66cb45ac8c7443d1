// The terminal harness itself, driven by small shell scripts in place of the
// program: the screen it renders, the window size and environment the
// program gets, typed lines, the end of input, piped input and the waits.
#include "tests/support/terminal_harness.h"

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace {

// A terminal running /bin/sh -c script, with further options.
TerminalOptions Shell(const std::string& script, TerminalOptions options = {}) {
  options.program = "/bin/sh";
  std::vector<std::string> args = {"-c", script, "sh"};
  args.insert(args.end(), options.args.begin(), options.args.end());
  options.args = args;
  return options;
}

TEST(TerminalHarness, RendersCursorMovesAndWaitsAtTheRead) {
  Terminal t(Shell("printf '\\033[5;29HTALVIXOR'; read x; printf 'read [%s]' \"$x\""));
  ASSERT_TRUE(t.Started());
  ASSERT_TRUE(t.WaitForInput());
  EXPECT_TRUE(ShowsAt(t, 28, 4, "TALVIXOR"));
  EXPECT_TRUE(ShowsAt(t, 27, 4, " "));
  EXPECT_TRUE(CursorAt(t, 36, 4));
  EXPECT_EQ(t.Row(4), std::string(28, ' ') + "TALVIXOR" + std::string(44, ' '));
  EXPECT_TRUE(RowIsBlank(t, 0));

  t.TypeLine("abc");
  ASSERT_TRUE(t.WaitForExit());
  EXPECT_EQ(t.ExitStatus(), 0);
  // The echo of the typed line stands after the text, the script's answer on
  // the next row.
  EXPECT_TRUE(RowIs(t, 4, std::string(28, ' ') + "TALVIXORabc"));
  EXPECT_TRUE(RowIs(t, 5, "read [abc]"));
  EXPECT_TRUE(CursorAt(t, 10, 5));
}

TEST(TerminalHarness, WindowIs80By25) {
  Terminal t(Shell("stty size; read x"));
  ASSERT_TRUE(t.WaitForInput());
  EXPECT_TRUE(RowIs(t, 0, "25 80"));
}

TEST(TerminalHarness, OtherWindowSizesAndResizing) {
  TerminalOptions options;
  options.columns = 40;
  options.rows = 10;
  Terminal t(Shell("stty size; printf '\\033[10;40HX\\033[2;1H'; read x; stty size; read y",
                   options));
  ASSERT_TRUE(t.WaitForInput());
  EXPECT_TRUE(RowIs(t, 0, "10 40"));
  EXPECT_TRUE(ShowsAt(t, 39, 9, "X"));
  EXPECT_EQ(t.Row(9).size(), 40u);

  t.Resize(80, 25);
  t.TypeLine("");
  ASSERT_TRUE(t.WaitForInput());
  EXPECT_TRUE(RowIs(t, 2, "25 80"));
  EXPECT_TRUE(ShowsAt(t, 39, 9, "X"));
  EXPECT_EQ(t.Row(24).size(), 80u);
}

TEST(TerminalHarness, TermIsSetAsAsked) {
  struct Row {
    std::optional<std::string> term;
    const char* shown;
  };
  const Row rows[] = {
      {std::string(kTermXterm), "[xterm-256color]"},
      {std::string(kTermDumb), "[dumb]"},
      {std::string(kTermUnknown), "[talvixor-no-such-terminal]"},
      {std::nullopt, "[unset]"},
  };
  for (const Row& row : rows) {
    TerminalOptions options;
    options.term = row.term;
    Terminal t(Shell("printf '[%s]' \"${TERM-unset}\"", options));
    ASSERT_TRUE(t.WaitForExit());
    EXPECT_TRUE(RowIs(t, 0, row.shown));
  }
}

TEST(TerminalHarness, WorkingDirectoryAndArguments) {
  std::string dir = std::filesystem::canonical(std::filesystem::temp_directory_path());
  TerminalOptions options;
  options.working_dir = dir;
  options.args = {"first arg", "second"};
  Terminal t(Shell("pwd; printf '%s|%s|%s' \"$#\" \"$1\" \"$2\"", options));
  ASSERT_TRUE(t.WaitForExit());
  EXPECT_TRUE(RowIs(t, 0, dir));
  EXPECT_TRUE(RowIs(t, 1, "2|first arg|second"));
}

TEST(TerminalHarness, CloseInputIsTheEndOfFileOnAnEmptyLine) {
  Terminal t(Shell("printf 'ask: '; if read x; then echo \"got $x\"; else echo 'no more input'; fi; exit 3"));
  ASSERT_TRUE(t.WaitForInput());
  EXPECT_TRUE(CursorAt(t, 5, 0));
  t.CloseInput();
  ASSERT_TRUE(t.WaitForExit());
  EXPECT_EQ(t.ExitStatus(), 3);
  // The end-of-file character is not echoed: the message follows the prompt.
  EXPECT_TRUE(RowIs(t, 0, "ask: no more input"));
}

TEST(TerminalHarness, PipedInputWithOutputOnTheTerminal) {
  TerminalOptions options;
  options.input_is_pipe = true;
  Terminal t(Shell(
      "test -t 0 && echo 'input: terminal' || echo 'input: pipe';"
      "test -t 1 && echo 'output: terminal' || echo 'output: pipe';"
      "read a; read b; echo \"[$a][$b]\"; if read c; then echo more; else echo end; fi",
      options));
  ASSERT_TRUE(t.WaitForInput());
  EXPECT_TRUE(RowIs(t, 0, "input: pipe"));
  EXPECT_TRUE(RowIs(t, 1, "output: terminal"));
  t.TypeLine("one");
  t.TypeLine("two");
  ASSERT_TRUE(t.WaitForText(0, 2, "[one][two]"));
  t.CloseInput();
  ASSERT_TRUE(t.WaitForExit());
  EXPECT_EQ(t.ExitStatus(), 0);
  // Piped answers are not echoed.
  EXPECT_TRUE(RowIs(t, 3, "end"));
}

TEST(TerminalHarness, StandardErrorIsTheTerminalToo) {
  Terminal t(Shell("echo out; echo err >&2; exit 1"));
  ASSERT_TRUE(t.WaitForExit());
  EXPECT_EQ(t.ExitStatus(), 1);
  EXPECT_TRUE(RowIs(t, 0, "out"));
  EXPECT_TRUE(RowIs(t, 1, "err"));
}

TEST(TerminalHarness, ClearScreenAndScrolling) {
  // 30 lines scroll the first five off; a clear then empties the screen.
  Terminal t(Shell("i=1; while [ $i -le 30 ]; do echo line$i; i=$((i+1)); done; read x;"
                   "printf '\\033[H\\033[2J'; read y"));
  ASSERT_TRUE(t.WaitForInput());
  EXPECT_TRUE(RowIs(t, 0, "line7"));
  EXPECT_TRUE(RowIs(t, 23, "line30"));
  EXPECT_TRUE(CursorAt(t, 0, 24));
  t.TypeLine("");
  ASSERT_TRUE(t.WaitForInput());
  for (int r = 0; r < kTerminalRows; ++r) EXPECT_TRUE(RowIsBlank(t, r)) << r;
  EXPECT_TRUE(CursorAt(t, 0, 0));
}

TEST(TerminalHarness, WaitForInputWaitsForTheOutputToSettle) {
  // Output in two bursts 100 ms apart (less than the quiet interval) is one
  // screen: the wait returns only after the second burst.
  Terminal t(Shell("printf first; sleep 0.1; printf ' second'; read x"));
  ASSERT_TRUE(t.WaitForInput());
  EXPECT_TRUE(RowIs(t, 0, "first second"));
}

TEST(TerminalHarness, FailedWaitsReportTheScreen) {
  Terminal t(Shell("echo hello; echo world"));
  testing::AssertionResult wait = t.WaitForText(0, 3, "never", Milliseconds(2000));
  EXPECT_FALSE(wait);
  std::string message = wait.message();
  EXPECT_NE(message.find("\"never\" at column 0, row 3"), std::string::npos) << message;
  EXPECT_NE(message.find(" 0  |hello"), std::string::npos) << message;
  EXPECT_NE(message.find(" 1  |world"), std::string::npos) << message;
  EXPECT_NE(message.find("24  |"), std::string::npos) << message;
  EXPECT_NE(message.find("status 0"), std::string::npos) << message;

  // The program has ended: it does not wait for input.
  EXPECT_FALSE(t.WaitForInput(Milliseconds(2000)));
  testing::AssertionResult shows = ShowsAt(t, 0, 1, "word");
  EXPECT_FALSE(shows);
  EXPECT_NE(std::string(shows.message()).find("there stands \"worl\""), std::string::npos)
      << shows.message();
  EXPECT_FALSE(CursorAt(t, 3, 3));
}

TEST(TerminalHarness, AProgramThatCannotBeStartedEndsWith127) {
  TerminalOptions options;
  options.program = "/nonexistent/talvixor";
  Terminal t(options);
  ASSERT_TRUE(t.WaitForExit());
  EXPECT_EQ(t.ExitStatus(), 127);
}

}  // namespace
