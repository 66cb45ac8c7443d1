/*
 * Plays scripted writes and reads on the console and compares the exact bytes it sends, once
 * redirected and once on a pseudo-terminal. One table drives both runs: the answers of its read
 * steps are supplied before the steps are played, so a read finds its line waiting. The two runs
 * have separate expected bytes because an interactive read changes the line-end flags and a
 * redirected one keeps them. The remaining tests cover typed lines at their limits, the console as
 * a numbered unit, and the text of a failure report.
 */
#include "run/io/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run/io/failure.h"
#include "run/io/records.h"
#include "run/io/record_io.h"
#include "run/io/screen.h"
#include "tests/support/scripted_console.h"
#include "run/io/units.h"

namespace {

// A prompt sets ContinueLine, so the next record's first character is written as data; after a
// kLine record it is taken as carriage control.
enum Kind { kLine, kPrompt, kEmpty, kRead };

struct Step {
  Kind kind;
  std::string text;  // what is written, or the typed line for kRead
};

void Play(IoState& io, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.kind) {
      case kLine:
        WriteLineRecord(io, kConsoleUnit, s.text);
        break;
      case kPrompt:
        WritePromptRecord(io, kConsoleUnit, s.text);
        break;
      case kEmpty:
        WriteEmptyRecord(io, kConsoleUnit);
        break;
      case kRead:
        EXPECT_EQ(ReadTextRecord(io, kConsoleUnit, 16), TextItem(s.text, 16));
        break;
    }
  }
}

// The LF after each answer matters most for an empty one: without it, that read would meet the end
// of input instead of an empty line.
std::string Answers(const std::vector<Step>& steps) {
  std::string answers;
  for (const Step& s : steps) {
    if (s.kind == kRead) answers += s.text + "\n";
  }
  return answers;
}

struct Case {
  const char* what;
  std::vector<Step> steps;
  std::string redirected;   // console bytes with input and output redirected
  std::string interactive;  // the same on a terminal (typed echo not shown)
};

// For the wipe case: redirected, ContinueLine survives the read and all 70 blanks are sent; on a
// terminal the read clears it, the first blank becomes carriage control and 69 are sent.
const std::string k69(69, ' ');
const std::string k70(70, ' ');

// No expected text ends in CR LF, because a record's line end is sent only by what follows it. In
// "read after a line record" the CR LF comes from the next record when redirected, but from the
// read itself on a terminal, which then clears LineEndPending; the bytes agree.
std::vector<Case> Cases() {
  return {
      {"first line record after start", {{kLine, " abc"}}, "abc", "abc"},
      {"line after line", {{kLine, " a"}, {kLine, " b"}}, "a\r\nb", "a\r\nb"},
      {"empty records", {{kEmpty, ""}, {kEmpty, ""}, {kLine, " x"}}, "\r\n\r\nx", "\r\n\r\nx"},
      {"zero control", {{kLine, "0a"}, {kLine, "0b"}}, "\r\na\r\n\r\nb", "\r\na\r\n\r\nb"},
      {"one control", {{kLine, "1a"}}, "\r\n\f\b \ra", "\r\n\f\b \ra"},
      {"plus control", {{kLine, " a"}, {kLine, "+b"}}, "a\rb", "a\rb"},
      {"prompt after prompt", {{kPrompt, " Q? "}, {kPrompt, "XY"}}, "Q? XY", "Q? XY"},
      {"long record", {{kLine, std::string(200, 'z')}}, std::string(199, 'z'),
       std::string(199, 'z')},
      // After a read the redirected console keeps its flags: the next record
      // continues the prompt's line; on a terminal it starts where the echo
      // of Enter left the cursor.
      {"wipe after an answer",
       {{kPrompt, " Name: "}, {kRead, "abc"}, {kPrompt, k70}},
       "Name: " + k70, "Name: " + k69},
      {"read after a line record",
       {{kLine, " text"}, {kRead, "x"}, {kLine, " next"}},
       "text\r\nnext", "text\r\nnext"},
      {"read after a prompt",
       {{kLine, " a"}, {kPrompt, " b"}, {kRead, ""}, {kLine, " c"}},
       "a\r\nb c", "a\r\nbc"},
  };
}

TEST(ConsoleRedirectedTest, RecordsByTheCarriageControlRules) {
  for (const Case& c : Cases()) {
    // Each case needs a new console, since a line end left pending by one case would put CR LF
    // before the first record of the next.
    TempDir dir;
    ScriptedConsole console(dir, Answers(c.steps));
    ASSERT_FALSE(console.io.console.interactive);
    Play(console.io, c.steps);
    EXPECT_EQ(console.ConsoleOut(), c.redirected) << c.what;
  }
}

// A console on a pseudo-terminal: both sides are terminals. Echo and output
// processing are off so that the bytes read back are the program's own.
struct PtyConsole {
  int master = -1;
  int slave = -1;
  IoState io;
  PtyConsole() {
    openpty(&master, &slave, nullptr, nullptr, nullptr);
    termios t;
    tcgetattr(slave, &t);
    t.c_lflag &= ~(ECHO);
    // With output processing on, the terminal may turn LF into CR LF, and an expected "\r\n" would
    // come back as "\r\r\n".
    t.c_oflag &= ~(OPOST);
    tcsetattr(slave, TCSANOW, &t);
    io = MakeIoState(slave, slave, slave);
  }
  ~PtyConsole() {
    close(master);
    close(slave);
  }
  // Takes what the program has sent so far and stops after 50 ms of silence. The slave side stays
  // open, so there is no end of file to wait for, and a plain read would block. Bytes taken are
  // gone, so a second call shows only newer output.
  std::string Drain() {
    std::string out;
    char buf[4096];
    while (true) {
      pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) break;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

TEST(ConsoleInteractiveTest, RecordsAndReadsFollowTheFlags) {
  for (const Case& c : Cases()) {
    PtyConsole pty;
    ASSERT_TRUE(pty.io.console.interactive);
    std::string answers = Answers(c.steps);
    ASSERT_EQ(write(pty.master, answers.data(), answers.size()),
              static_cast<ssize_t>(answers.size()));
    Play(pty.io, c.steps);
    EXPECT_EQ(pty.Drain(), c.interactive) << c.what;
  }
}

TEST(ConsoleInteractiveTest, ProgramEndCompletesThePendingLine) {
  PtyConsole pty;
  WritePromptRecord(pty.io, kConsoleUnit, " ask ");
  CloseAllUnits(pty.io);
  EXPECT_EQ(pty.Drain(), "ask \r\n");
  // ConsoleCompleteLine leaves LineEndPending set and would send CR LF again if called again, so
  // this checks that a second close does not repeat it.
  CloseAllUnits(pty.io);
  EXPECT_EQ(pty.Drain(), "");
}

// The limit is tested on both sides: 130 characters with CR LF pass because the CR is dropped
// before counting, and 131 fail. Ctrl-Z counts as the end of data even after other characters, and
// the "abc" before it is lost.
TEST(ConsoleReadTest, TypedLines) {
  struct Row {
    std::string input;
    int16_t error;
    std::string item;  // read into 16 characters
  } rows[] = {
      {"abc\n", 0, "abc"},
      {"abc\r\n", 0, "abc"},
      {"  lead\n", 0, "  lead"},
      {"abcdefghijklmnopqrst\n", 0, "abcdefghijklmnop"},
      {"no line end", 0, "no line end"},
      {"a\rb\n", 0, "a"},
      {"\n", 0, ""},
      {"", kErrEndOfData, ""},
      {"abc\x1a\n", kErrEndOfData, ""},
      {"\x1a\r\n", kErrEndOfData, ""},
      {std::string(130, 'x') + "\r\n", 0, std::string(16, 'x')},
      {std::string(131, 'x') + "\n", kErrLineTooLong, ""},
      {std::string(100000, 'x') + "\n", kErrLineTooLong, ""},
  };
  for (const Row& r : rows) {
    TempDir dir;
    ScriptedConsole console(dir, r.input);
    try {
      std::string item = ReadTextRecord(console.io, kConsoleUnit, 16);
      // Getting here means nothing was thrown, so a row that expects an error fails on this line;
      // a row that expects 0 but throws fails in the handler.
      EXPECT_EQ(r.error, 0) << r.input.substr(0, 20);
      EXPECT_EQ(item, TextItem(r.item, 16)) << r.input.substr(0, 20);
    } catch (const IoFailure& f) {
      EXPECT_EQ(f.code, r.error) << r.input.substr(0, 20);
      EXPECT_EQ(std::string(f.op), "READ");
      EXPECT_EQ(f.unit_name, "CON");
    }
  }
}

// A line is too long as soon as its 131st character has come, before its
// line end (which may never come): the input here is a pipe that stays
// open. A guard ends the line only if the read is still waiting after
// ten seconds, so that a fault fails the test instead of hanging it.
TEST(ConsoleReadTest, ALongLineIsRefusedBeforeItsLineEnd) {
  // In the second row the 131st character is a CR, which an LF could still follow, so only the "x"
  // after it settles that the line is too long. The NUL row exceeds one 4096-byte read and must be
  // refused after the first.
  const std::string rows[] = {
      std::string(131, 'x'),
      std::string(130, 'x') + "\rx",
      std::string(9000, '\0'),
  };
  for (const std::string& typed : rows) {
    SCOPED_TRACE(typed.size());
    TempDir dir;
    ScriptedConsole console(dir, "");
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    close(console.io.console.in_fd);
    console.io.console.in_fd = pipe_fds[0];
    // TakeInputLine reads through input.fd, so replacing in_fd alone would not bring the pipe to
    // it.
    console.io.console.input.fd = pipe_fds[0];
    ASSERT_EQ(write(pipe_fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::mutex mutex;
    std::condition_variable read_ended;
    // The guard's LF would still give kErrLineTooLong, so the error code alone cannot show that
    // the read waited; guard_ended_the_line does. The mutex protects done, and the wait's
    // predicate covers a notification sent before the guard starts waiting.
    bool done = false, guard_ended_the_line = false;
    std::thread guard([&] {
      std::unique_lock<std::mutex> lock(mutex);
      if (!read_ended.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
        guard_ended_the_line = true;
        (void)!write(pipe_fds[1], "\n", 1);
      }
    });
    IoFailure failure = FailureOf([&] { ReadTextRecord(console.io, kConsoleUnit, 16); });
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    read_ended.notify_one();
    // The join comes before the pipe is closed and the flag is checked, because the guard may
    // still be writing to both.
    guard.join();
    close(pipe_fds[1]);
    EXPECT_EQ(failure.code, kErrLineTooLong);
    EXPECT_FALSE(guard_ended_the_line);
  }
}

// The third read expects kErrEndOfData, not kErrReadAfterEnd: reading the console again after its
// end is no error of its own.
TEST(ConsoleReadTest, ConsoleAsADataFileHasAnEndOfData) {
  TempDir dir;
  ScriptedConsole console(dir, "    1\n");
  OpenExistingFile(console.io, 1, "CON");
  std::string_view record;
  ASSERT_TRUE(ReadRecord(console.io, 1, record));
  EXPECT_EQ(record, "    1");
  EXPECT_FALSE(ReadRecord(console.io, 1, record));
  try {
    ReadTextRecord(console.io, 1, 50);
    FAIL();
  } catch (const IoFailure& f) {
    EXPECT_EQ(f.code, kErrEndOfData);
    EXPECT_EQ(f.unit_name, "CON");
  }
}

TEST(FailureReportTest, BytesOfTheReport) {
  IoFailure f{kErrEndOfData, kOpRead, "CON"};
  EXPECT_EQ(FailureReport(f), "\r\nrun-time error F6501: READ(CON)\r\n- " +
                                  std::string(ErrorDescription(kErrEndOfData)) + "\r\n");
  // Code 0 has no case and yields the general text, so a differing description proves that a code
  // has its own. A new error number must be added to this list by hand.
  for (int16_t code : {6100, 6101, 6302, 6303, 6403, 6405, 6407, 6412, 6413, 6414, 6415,
                       6416, 6417, 6418, 6421, 6422, 6500, 6501, 6980, 6981, 6982,
                       6983, 6984, 6986, 6988, 6989, 6991}) {
    EXPECT_NE(ErrorDescription(code), ErrorDescription(0)) << code;
  }
}

}  // namespace
