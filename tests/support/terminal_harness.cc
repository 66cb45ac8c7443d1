/*
 * Starts a program on the far side of a pseudo-terminal and keeps the near side in master_. Input
 * goes out through Send, to the terminal or to a pipe; output comes back through Pump alone, which
 * feeds it to the libvterm screen and notes when it came. The screen therefore changes only while
 * one of the waits is pumping, and a test has to wait before it looks. Reap collects the exit
 * status once, and the waits use that status, the end of the output and the time of the last
 * output to decide when to stop.
 */
#include "tests/support/terminal_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

extern "C" {
#include <vterm.h>

#include "tests/support/exec_args.h"
}

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, uint32_t c) {
  // The code point's size picks one to four bytes: 0xe9 is below 0x800 and becomes 0xc3 0xa9, the
  // top bits in the first byte and the low six in the second.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// The environment of the program: ours without TERM, COLUMNS and LINES
// (which would override the window size), then TERM as asked.
std::vector<std::string> ChildEnvironment(const std::optional<std::string>& term) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("TERM=") || entry.starts_with("COLUMNS=") ||
        entry.starts_with("LINES=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  // The inherited TERM was dropped above, so this entry is the only one; without a value the
  // program sees TERM unset rather than empty.
  if (term) env.push_back("TERM=" + *term);
  return env;
}

void WriteAllTo(int fd, std::string_view bytes) {
  // A write may take just part of the bytes, so the loop goes on with the rest until none are
  // left.
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the program is gone; the test sees it on the screen
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Whether the process sleeps in a read of its standard input, from
// /proc/<pid>/syscall (readable by the parent). std::nullopt when the kernel
// does not tell.
std::optional<bool> BlockedInReadOfInput(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string line;
  if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
  std::istringstream fields(line);
  std::string number, first_arg;
  fields >> number >> first_arg;
  // The kernel writes "running" in place of a call number when the process is not asleep, so it
  // cannot be waiting in a read.
  if (number == "running") return false;
  // A first field such as -1 names no system call, so it gives no answer either way.
  if (number.empty() || !isdigit(static_cast<unsigned char>(number[0]))) return std::nullopt;
  // The call number is decimal and the arguments are hexadecimal; the first argument of read is
  // the descriptor, and 0 is standard input.
  return std::stol(number) == SYS_read && std::stoul(first_arg, nullptr, 16) == 0;
}

}  // namespace

// On a failure before the fork succeeds, the constructor returns with pid_ still -1, which is what
// Started reports; the destructor then frees whatever was opened so far.
Terminal::Terminal(const TerminalOptions& options) {
  columns_ = options.columns;
  rows_ = options.rows;
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  state_ = vterm_obtain_state(vt_);
  last_output_ = Clock::now();

  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns_);
  size.ws_row = static_cast<unsigned short>(rows_);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    master_ = -1;
    return;
  }
  // Set the size once more on the terminal itself before the program starts.
  ioctl(slave, TIOCSWINSZ, &size);
  // Without this flag the program would inherit the harness's own side of the terminal across
  // exec.
  fcntl(master_, F_SETFD, FD_CLOEXEC);

  int pipe_fds[2] = {-1, -1};
  // Close-on-exec keeps the write end out of the program; holding a copy of it, the program would
  // never see the end of its own input. The read end survives as descriptor 0, because dup2 clears
  // the flag on the copy.
  if (options.input_is_pipe && pipe2(pipe_fds, O_CLOEXEC) != 0) {
    close(slave);
    return;
  }

  // Everything the child needs is made before fork: after it only
  // async-signal-safe calls.
  std::vector<std::string> env = ChildEnvironment(options.term);
  std::vector<char*> envp = NullEnded(env);
  std::vector<std::string> argv_strings = CommandOf(options.program, options.args);
  std::vector<char*> argv = NullEnded(argv_strings);

  pid_t pid = fork();
  if (pid < 0) {
    close(slave);
    if (pipe_fds[0] >= 0) close(pipe_fds[0]), close(pipe_fds[1]);
    return;
  }
  if (pid == 0) {
    // A new session has no controlling terminal, and only a session leader can take one, so this
    // must come before TIOCSCTTY. Being the controlling terminal is what lets a resize reach the
    // program as SIGWINCH.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(options.input_is_pipe ? pipe_fds[0] : slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    // If slave were itself 0, 1 or 2, closing it would take away a standard stream just set up.
    if (slave > 2) close(slave);
    if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) {
      _exit(126);
    }
    // An ignored signal stays ignored across exec, so the default is restored in case the test
    // process ignores SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    execve(options.program.c_str(), argv.data(), envp.data());
    const char msg[] = "terminal harness: cannot execute the program\r\n";
    // Descriptor 2 is the terminal by now, so the message appears on the rendered screen; the -1
    // leaves out the closing null byte.
    ssize_t ignored = write(2, msg, sizeof msg - 1);
    (void)ignored;
    _exit(127);
  }
  pid_ = pid;
  // The parent must not keep this side open: reading master_ reports the end only when every copy
  // of it is closed.
  close(slave);
  if (options.input_is_pipe) {
    close(pipe_fds[0]);
    input_pipe_ = pipe_fds[1];
  }
}

Terminal::~Terminal() {
  // A status already collected means the process number may belong to another process, so the kill
  // is for an uncollected child only. The blocking Reap after it leaves no zombie.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (input_pipe_ >= 0) close(input_pipe_);
  if (master_ >= 0) close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

std::string Terminal::TextAt(int column, int row, int length) const {
  std::string text;
  if (row < 0 || row >= rows_) return text;
  // Clips at both edges: column -2 with length 5 gives the cells 0 to 2.
  for (int c = std::max(column, 0); c < column + length && c < columns_; ++c) {
    VTermScreenCell cell{};
    VTermPos pos{row, c};
    uint32_t ch = ' ';
    // An unwritten cell holds 0, and the right half of a wide character holds a value beyond
    // Unicode; both become a blank, so each cell yields one character.
    if (vterm_screen_get_cell(screen_, pos, &cell) && cell.chars[0] != 0 &&
        cell.chars[0] <= 0x10ffff) {
      ch = cell.chars[0];
    }
    AppendUtf8(text, ch);
  }
  return text;
}

std::string Terminal::Row(int row) const { return TextAt(0, row, columns_); }

std::string Terminal::RowTrimmed(int row) const {
  std::string text = Row(row);
  // On an all-blank row the search returns npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

ScreenPosition Terminal::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_, &pos);
  return {pos.col, pos.row};
}

std::string Terminal::Dump() const {
  std::string dump = "     ";
  // The upper ruler line shows the tens digit at every tenth column, the lower one the units:
  // column 20 has 2 above 0.
  for (int c = 0; c < columns_; ++c) dump += c % 10 == 0 ? char('0' + c / 10 % 10) : ' ';
  dump += "\n     ";
  for (int c = 0; c < columns_; ++c) dump += char('0' + c % 10);
  dump += "\n";
  for (int r = 0; r < rows_; ++r) {
    dump += (r < 10 ? " " : "") + std::to_string(r) + "  |" + Row(r) + "|\n";
  }
  ScreenPosition cursor = Cursor();
  dump += "cursor at column " + std::to_string(cursor.column) + ", row " +
          std::to_string(cursor.row);
  if (Ended()) dump += "; the program ended with status " + std::to_string(status_);
  dump += "\n";
  return dump;
}

void Terminal::Send(std::string_view bytes) {
  // Cleared before the write, so that whatever is pumped from here on, the echo included, counts
  // as output since this input.
  output_since_input_ = false;
  WriteAllTo(input_pipe_ >= 0 ? input_pipe_ : master_, bytes);
}

void Terminal::TypeLine(std::string_view line) {
  std::string bytes(line);
  bytes += input_pipe_ >= 0 ? '\n' : '\r';
  Send(bytes);
}

void Terminal::CloseInput() {
  output_since_input_ = false;
  if (input_pipe_ >= 0) {
    close(input_pipe_);
    // Marks the pipe as closed, so that the destructor does not close the same number again.
    input_pipe_ = -1;
    return;
  }
  termios modes{};
  char eof = 4;  // Ctrl-D
  // The program may have chosen another end-of-file character, so the terminal is asked; 0 means
  // it is disabled, and Ctrl-D is kept. In line mode the character ends the input only at the
  // start of a line; after typed characters it just hands those over.
  if (master_ >= 0 && tcgetattr(master_, &modes) == 0 && modes.c_cc[VEOF] != 0) {
    eof = static_cast<char>(modes.c_cc[VEOF]);
  }
  WriteAllTo(master_, std::string_view(&eof, 1));
}

void Terminal::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  // The rendered screen changes before the program is told, so whatever it redraws in response
  // lands on a screen of the new size.
  vterm_set_size(vt_, rows_, columns_);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns_);
  size.ws_row = static_cast<unsigned short>(rows_);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
}

void Terminal::Reap(bool block) {
  if (pid_ <= 0 || status_ >= 0) return;
  int raw = 0;
  pid_t got;
  do {
    // Without block, waitpid returns 0 while the program runs, and status_ stays -1.
    got = waitpid(pid_, &raw, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return;
  if (WIFEXITED(raw)) {
    status_ = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    // A program killed by SIGKILL, signal 9, gets status 137, as a shell would report it.
    status_ = 128 + WTERMSIG(raw);
  }
}

// False can mean a timeout, an interrupted call or the end of the output, so callers look at
// output_ended_ to tell the end apart.
bool Terminal::Pump(Milliseconds wait) {
  if (master_ < 0 || output_ended_) {
    Reap(false);
    return false;
  }
  pollfd p{master_, POLLIN, 0};
  // A negative timeout would make poll wait forever, so it is raised to 0.
  int ready = poll(&p, 1, static_cast<int>(std::max<int64_t>(wait.count(), 0)));
  if (ready <= 0) {
    Reap(false);
    return false;
  }
  char buf[4096];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n < 0 && errno == EINTR) return false;
  if (n <= 0) {
    // EIO: every copy of the terminal's other side is closed, so the
    // program has ended (or closed its output for good).
    output_ended_ = true;
    Reap(true);
    return false;
  }
  output_.append(buf, static_cast<size_t>(n));
  // An escape sequence may be split between two reads; libvterm keeps its parsing state from one
  // call to the next.
  vterm_input_write(vt_, buf, static_cast<size_t>(n));
  output_since_input_ = true;
  last_output_ = Clock::now();
  return true;
}

testing::AssertionResult Terminal::WaitFor(
    const std::function<bool(const Terminal&)>& done, Milliseconds timeout,
    std::string_view what) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done(*this)) return testing::AssertionSuccess();
    // Tests the end of the output, not of the process, because a program that has ended can leave
    // output still to be read.
    if (output_ended_) break;
    auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    Pump(std::min(left, Milliseconds(50)));
  }
  if (done(*this)) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "waited " << timeout.count() << " ms for " << what
         << (output_ended_ ? " but the program's output ended" : " in vain")
         << "; the screen:\n"
         << Dump();
}

testing::AssertionResult Terminal::WaitForText(int column, int row, std::string_view text,
                                               Milliseconds timeout) {
  std::string want(text);
  return WaitFor(
      [&](const Terminal& t) {
        return t.TextAt(column, row, static_cast<int>(want.size())) == want;
      },
      timeout,
      "\"" + want + "\" at column " + std::to_string(column) + ", row " +
          std::to_string(row));
}

testing::AssertionResult Terminal::WaitForInput(Milliseconds timeout, Milliseconds quiet) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto now = Clock::now();
    if (output_since_input_ && now - last_output_ >= quiet) {
      Reap(false);
      // Quiet output alone could be a program held up by a busy machine:
      // where the kernel tells, it must also sleep in a read of its input.
      // Then everything it wrote is in the terminal already; take it.
      std::optional<bool> reading = Ended() ? false : BlockedInReadOfInput(pid_);
      // Where the kernel gives no answer, the quiet interval alone has to decide.
      if (!Ended() && reading.value_or(true)) {
        while (Pump(Milliseconds(0))) {
        }
        // now was taken before the draining loop, so if that read anything, last_output_ is later,
        // the difference is negative and a new quiet interval begins.
        if (!Ended() && now - last_output_ >= quiet) return testing::AssertionSuccess();
        continue;
      }
    }
    if (output_ended_ || now >= deadline) break;
    Milliseconds step(50);
    if (output_since_input_ && now - last_output_ < quiet) {
      // The cast drops fractions, so one is added to avoid waking early: with 109.5 ms of quiet
      // left, the step is 110 ms and not 109.
      step = std::chrono::duration_cast<Milliseconds>(quiet - (now - last_output_)) +
             Milliseconds(1);
    }
    step = std::min(step, std::chrono::duration_cast<Milliseconds>(deadline - now) +
                              Milliseconds(1));
    Pump(step);
  }
  return testing::AssertionFailure()
         << "waited " << timeout.count() << " ms for the program to wait for input, "
         << (output_ended_ ? "but it ended"
             : output_since_input_ ? "but it did not settle in a read of its input"
                                   : "but it wrote nothing after the last input")
         << "; the screen:\n"
         << Dump();
}

testing::AssertionResult Terminal::WaitForExit(Milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // Goes on reading after the process has ended, so that its last output is on the screen when the
  // wait returns.
  while (!output_ended_ && Clock::now() < deadline) {
    auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    Pump(std::min(left, Milliseconds(50)));
  }
  // The output can end before the program does (it may close it); give the
  // rest of the time to the process itself.
  while (!Ended() && Clock::now() < deadline) {
    Reap(false);
    if (!Ended()) usleep(10000);
  }
  if (Ended()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "waited " << timeout.count()
                                     << " ms for the program to end in vain; the screen:\n"
                                     << Dump();
}

testing::AssertionResult ShowsAt(const Terminal& terminal, int column, int row,
                                 std::string_view text) {
  std::string shown = terminal.TextAt(column, row, static_cast<int>(text.size()));
  if (shown == text) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "expected \"" << text << "\" at column " << column << ", row " << row
         << ", but there stands \"" << shown << "\"; the screen:\n"
         << terminal.Dump();
}

testing::AssertionResult RowIs(const Terminal& terminal, int row, std::string_view text) {
  std::string shown = terminal.RowTrimmed(row);
  std::string want(text);
  // The shown row comes without trailing blanks, so the wanted text loses its own too: "abc  " and
  // "abc" are the same row.
  want.erase(want.find_last_not_of(' ') + 1);
  if (shown == want) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "expected row " << row << " to be \"" << want
                                     << "\", but it is \"" << shown << "\"; the screen:\n"
                                     << terminal.Dump();
}

testing::AssertionResult RowIsBlank(const Terminal& terminal, int row) {
  // A row of blanks is trimmed to nothing, so it equals the empty text.
  return RowIs(terminal, row, "");
}

testing::AssertionResult CursorAt(const Terminal& terminal, int column, int row) {
  ScreenPosition cursor = terminal.Cursor();
  if (cursor == ScreenPosition{column, row}) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "expected the cursor at column " << column << ", row " << row
         << ", but it is at column " << cursor.column << ", row " << cursor.row
         << "; the screen:\n"
         << terminal.Dump();
}
