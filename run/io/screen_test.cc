#include "run/io/screen.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "run/io/failure.h"
#include "run/io/record_io.h"
#include "tests/support/scripted_console.h"

namespace {

// A console whose output is a pseudo-terminal (input redirected), so the
// screen operations write; TERM chooses the terminal description.
struct ScreenOnPty {
  int master = -1;
  int slave = -1;
  IoState io;
  explicit ScreenOnPty(const char* term) {
    if (term != nullptr) {
      setenv("TERM", term, 1);
    } else {
      unsetenv("TERM");
    }
    openpty(&master, &slave, nullptr, nullptr, nullptr);
    termios t;
    tcgetattr(slave, &t);
    t.c_oflag &= ~(OPOST);
    tcsetattr(slave, TCSANOW, &t);
    io = MakeIoState(-1, slave, slave);
  }
  ~ScreenOnPty() {
    close(master);
    close(slave);
  }
  std::string Drain() {
    std::string out;
    char buf[4096];
    pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

TEST(ScreenTest, TerminalCapabilitiesOrTheAnsiFallback) {
  struct Row {
    const char* term;
    std::string clear;
    std::string cursor_5_21;
  } rows[] = {
      {"xterm-256color", "\x1b[H\x1b[2J", "\x1b[22;6H"},
      {"vt52", "\x1bH\x1bJ", "\x1bY5%"},  // row and column + 32
      // Both capabilities end in a delay ("$<50>", "$<5>"): no padding sent.
      {"vt100", "\x1b[H\x1b[J", "\x1b[22;6H"},
      {"dumb", "\x1b[H\x1b[2J", "\x1b[22;6H"},
      {"no-such-terminal", "\x1b[H\x1b[2J", "\x1b[22;6H"},
      {nullptr, "\x1b[H\x1b[2J", "\x1b[22;6H"},
  };
  for (const Row& r : rows) {
    ScreenOnPty screen(r.term);
    ResetScreen(screen.io);
    SetCursor(screen.io, 5, 21);
    const std::string sent = screen.Drain();
    EXPECT_EQ(sent, r.clear + r.cursor_5_21) << (r.term ? r.term : "unset");
    EXPECT_EQ(sent.find('\0'), std::string::npos) << (r.term ? r.term : "unset");
  }
  setenv("TERM", "xterm-256color", 1);
}

TEST(ScreenTest, DelaySpecsAreLeftOutOfCapabilities) {
  struct Row {
    std::string_view cap;
    std::string_view sent;
  } rows[] = {
      {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
      {"\x1b[%i%p1%d;%p2%dH$<5>", "\x1b[%i%p1%d;%p2%dH"},
      {"$<2.5*/>\x1b[K$<3/>x$<.5>", "\x1b[Kx"},  // proportional, mandatory, tenths
      // Not delay specs: kept as they stand.
      {"a$<>b", "a$<>b"},
      {"a$<.>b", "a$<.>b"},
      {"a$<5", "a$<5"},
      {"a$<x>b", "a$<x>b"},
      {"a$b<5>", "a$b<5>"},
      {"$", "$"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(WithoutDelays(r.cap), r.sent) << r.cap;
}

TEST(ScreenTest, CursorUsesTheLowEightBits) {
  ScreenOnPty screen("xterm-256color");
  SetCursor(screen.io, 256 + 3, 512 + 4);
  EXPECT_EQ(screen.Drain(), "\x1b[5;4H");
}

TEST(ScreenTest, WipeAndQuestionPlacement) {
  ScreenOnPty screen("xterm-256color");
  WriteLineRecord(screen.io, kConsoleUnit, " line");
  ShowAt(screen.io, 5, 21, " Question? ");
  const std::string blanks(70, ' ');
  // The pending line end of the line record comes before the blank line.
  EXPECT_EQ(screen.Drain(), "line\x1b[22;6H\r\n" + blanks.substr(1) + "\x1b[22;6H" +
                                " Question? ");
}

TEST(ScreenTest, NothingButRecordsWhenNotATerminal) {
  TempDir dir;
  ScriptedConsole console(dir, "anything\n");
  ResetScreen(console.io);
  SetCursor(console.io, 5, 21);
  PauseForEnter(console.io);
  EXPECT_EQ(console.ConsoleOut(), " press Enter to continue" + std::string(70, ' '));
}

TEST(ScreenTest, WordsFitTheWidthOfTheWindow) {
  struct Row {
    std::string_view text;
    int width;
    std::string fitted;
  } rows[] = {
      {"needs 80x25; press Enter.", 80, "needs 80x25; press Enter."},
      {"needs 80x25; press Enter.", 26, "needs 80x25; press Enter."},
      {"needs 80x25; press Enter.", 25, "needs 80x25; press\r\nEnter."},
      {"needs 80x25; press Enter.", 12, "needs\r\n80x25;\r\npress\r\nEnter."},
      {"a  b   c", 80, "a b c"},
      {"abcdefgh ij", 5, "abcdefgh\r\nij"},  // a word wider than the window stands alone
      {"ab cd", 0, "ab\r\ncd"},
      {"", 80, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(FitToWidth(r.text, r.width), r.fitted) << r.width;
}

TEST(ScreenTest, SmallWindowIsToldBeforeTheFirstScreen) {
  const std::string clear = "\x1b[H\x1b[2J";
  struct Row {
    unsigned short cols, rows;
    std::string said;
  } rows[] = {
      {60, 20,
       clear + "TALVIXOR needs 80x25; this window is 60x20. Enlarge it,\r\npress Enter. "},
      {80, 24, clear + "TALVIXOR needs 80x25; this window is 80x24. Enlarge it, press Enter. "},
      {30, 25,
       clear + "TALVIXOR needs 80x25; this\r\nwindow is 30x25. Enlarge it,\r\npress Enter. "},
      {80, 25, ""},
      {132, 50, ""},
  };
  for (const Row& r : rows) {
    ScreenOnPty screen("xterm-256color");
    winsize size{r.rows, r.cols, 0, 0};
    ioctl(screen.slave, TIOCSWINSZ, &size);
    termios t;
    tcgetattr(screen.slave, &t);
    t.c_lflag &= ~(ECHO);
    tcsetattr(screen.slave, TCSANOW, &t);
    screen.io = MakeIoState(screen.slave, screen.slave, screen.slave);
    ASSERT_EQ(write(screen.master, "\nnext\n", 6), 6);
    EXPECT_EQ(WindowIsLargeEnough(screen.io), r.said.empty());
    EXPECT_EQ(screen.Drain(), r.said) << r.cols << "x" << r.rows;
    // Only the Enter was taken; the next line is still there for the dialogue.
    EXPECT_EQ(ReadTextRecord(screen.io, kConsoleUnit, 4), r.said.empty() ? "    " : "next");
  }
}

// The Enter waited for is a console read like any other: Ctrl-Z at the end
// of the line, or the end of input, is the end of data, and a line of more
// than 130 characters is refused.
TEST(ScreenTest, TheWaitForALargerWindowReadsByTheConsoleRules) {
  struct Row {
    std::string typed;
    int16_t code;
  } rows[] = {
      {"\n", 0},
      {std::string(130, 'x') + "\n", 0},
      {"x\x1a\n", kErrEndOfData},
      {std::string(131, 'x') + "\n", kErrLineTooLong},
      {"\x04", kErrEndOfData},  // Ctrl-D on an empty line: the end of input
  };
  for (const Row& r : rows) {
    ScreenOnPty screen("xterm-256color");
    winsize size{20, 60, 0, 0};
    ioctl(screen.slave, TIOCSWINSZ, &size);
    termios t;
    tcgetattr(screen.slave, &t);
    t.c_lflag &= ~(ECHO | ISIG);  // Ctrl-Z is a character, not a signal
    tcsetattr(screen.slave, TCSANOW, &t);
    screen.io = MakeIoState(screen.slave, screen.slave, screen.slave);
    ASSERT_EQ(write(screen.master, r.typed.data(), r.typed.size()),
              static_cast<ssize_t>(r.typed.size()));
    IoFailure f = FailureOf([&] { WindowIsLargeEnough(screen.io); });
    EXPECT_EQ(f.code, r.code) << r.typed.substr(0, 10);
    if (r.code != 0) {
      EXPECT_EQ(std::string(f.op), "READ");
      EXPECT_EQ(f.unit_name, "CON");
    }
  }
}

}  // namespace
