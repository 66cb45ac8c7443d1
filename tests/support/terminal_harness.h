// A program run in a pseudo-terminal of 80 columns by 25 rows, with
// everything it writes rendered by libvterm, so that tests can check what a
// person at the terminal sees: the text at a column and row, and the cursor.
//
// Waiting is always by polling the terminal with a deadline:
//   WaitFor(predicate, timeout)  until the screen satisfies the predicate;
//   WaitForText(c, r, text)      until text stands at (c, r);
//   WaitForInput()               until the program has written something
//                                since the last input and then stayed quiet
//                                for a short interval, sleeping in a read of
//                                its input where the kernel tells (it waits
//                                for input);
//   WaitForExit()                until the program has ended.
// Each returns a testing::AssertionResult that, on failure, holds the whole
// screen (25 numbered rows and the cursor), so EXPECT_TRUE / ASSERT_TRUE
// report what was on the screen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

struct VTerm;
struct VTermScreen;
struct VTermState;

inline constexpr int kTerminalColumns = 80;
inline constexpr int kTerminalRows = 25;

// TERM values for TerminalOptions::term.
inline constexpr const char* kTermXterm = "xterm-256color";
inline constexpr const char* kTermDumb = "dumb";
// A description whose clear and cursor capabilities carry delay padding.
inline constexpr const char* kTermVt100 = "vt100";
inline constexpr const char* kTermUnknown = "talvixor-no-such-terminal";

struct TerminalOptions {
  std::string program;                 // path of the program to start
  std::vector<std::string> args;       // its arguments (argv[1] onward)
  std::string working_dir;             // empty: the test's own directory
  // The TERM of the program's environment; std::nullopt leaves TERM unset.
  std::optional<std::string> term = std::string(kTermXterm);
  // When true, standard input is a pipe (answers are piped) while standard
  // output and standard error are the terminal.
  bool input_is_pipe = false;
  // The window size (the program's screen is 80x25; other sizes are for
  // testing what it does in a window that is too small).
  int columns = kTerminalColumns;
  int rows = kTerminalRows;
};

// A cursor position, (column, row) counted from 0.
struct ScreenPosition {
  int column = 0;
  int row = 0;
  bool operator==(const ScreenPosition&) const = default;
};

using Milliseconds = std::chrono::milliseconds;
inline constexpr Milliseconds kDefaultWait{10000};
// How long the output must stay quiet before the program counts as waiting.
inline constexpr Milliseconds kQuietInterval{150};

class Terminal {
 public:
  // Starts the program; Started() tells whether the start worked (a program
  // that cannot be executed ends at once with status 127).
  explicit Terminal(const TerminalOptions& options);
  ~Terminal();  // kills the program when it still runs
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool Started() const { return pid_ > 0; }

  // --- What the screen shows (as of the output read so far) ---
  // The characters of row r (unwritten cells are blanks).
  std::string Row(int row) const;
  // Row r without its trailing blanks.
  std::string RowTrimmed(int row) const;
  // length characters from (column, row), clipped at the right edge.
  std::string TextAt(int column, int row, int length) const;
  ScreenPosition Cursor() const;
  // The numbered rows between column marks, then the cursor position.
  std::string Dump() const;

  // --- Input ---
  // Types the characters and Enter (CR on a terminal, LF into a pipe).
  void TypeLine(std::string_view line);
  // Sends the characters exactly as given.
  void Send(std::string_view bytes);
  // Closes the input: the end-of-file character (VEOF, Ctrl-D) on a
  // terminal; closes the pipe when the input is a pipe.
  void CloseInput();

  // Changes the window size, as a person enlarging the window would (the
  // program gets SIGWINCH); the rendered screen keeps what fits.
  void Resize(int columns, int rows);

  // --- Waiting ---
  testing::AssertionResult WaitFor(const std::function<bool(const Terminal&)>& done,
                                   Milliseconds timeout = kDefaultWait,
                                   std::string_view what = "the expected screen");
  testing::AssertionResult WaitForText(int column, int row, std::string_view text,
                                       Milliseconds timeout = kDefaultWait);
  // The program wrote something since the last input, then nothing for the
  // quiet interval, and sleeps in a read of its standard input (checked
  // through /proc where readable). Fails when the program ends or the
  // timeout passes.
  testing::AssertionResult WaitForInput(Milliseconds timeout = kDefaultWait,
                                        Milliseconds quiet = kQuietInterval);
  // Reads the rest of the output until the program has ended; then
  // ExitStatus() holds its status.
  testing::AssertionResult WaitForExit(Milliseconds timeout = kDefaultWait);
  // The exit status (0..255), 128 + signal number after a signal, or -1
  // while the program still runs.
  int ExitStatus() const { return status_; }
  bool Ended() const { return status_ >= 0; }

  // Every byte the program wrote so far (for dumps when debugging a
  // failure; tests check the screen, apart from bytes a screen never shows,
  // such as padding).
  const std::string& Output() const { return output_; }

 private:
  // Reads whatever is available within wait; returns true when bytes came.
  bool Pump(Milliseconds wait);
  void Reap(bool block);

  int columns_ = kTerminalColumns;
  int rows_ = kTerminalRows;
  pid_t pid_ = -1;
  int master_ = -1;
  int input_pipe_ = -1;  // write end, when the input is a pipe
  bool output_ended_ = false;
  int status_ = -1;
  bool output_since_input_ = false;
  std::chrono::steady_clock::time_point last_output_;
  std::string output_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
};

// --- Expectations on what a person sees; failures carry the screen dump ---
// text stands at (column, row).
testing::AssertionResult ShowsAt(const Terminal& terminal, int column, int row,
                                 std::string_view text);
// Row r shows exactly text followed by blanks only.
testing::AssertionResult RowIs(const Terminal& terminal, int row, std::string_view text);
// Row r shows only blanks.
testing::AssertionResult RowIsBlank(const Terminal& terminal, int row);
// The cursor stands at (column, row).
testing::AssertionResult CursorAt(const Terminal& terminal, int column, int row);
