// The only source file that includes the terminfo headers: their macros
// clash with ordinary names.
#include "run/io/screen.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>

#include <algorithm>
#include <string>

#include "run/io/console.h"
#include "run/io/failure.h"
#include "run/io/record_io.h"

namespace {

// A terminfo string capability, empty when the description has none.
std::string Capability(const char* name) {
  // Needs the description loaded by setupterm. tigetstr gives null for a capability the terminal
  // lacks and -1 for a name that is no string capability; neither may be read as text.
  const char* cap = tigetstr(const_cast<char*>(name));
  if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return {};
  return WithoutDelays(cap);
}

void LookUp(IoState& io) {
  ScreenCodes& codes = io.console.screen;
  if (codes.looked_up) return;
  // Set before the attempt, so a failed lookup is not repeated; the codes then stay empty and the
  // callers use the ANSI sequences.
  codes.looked_up = true;
  int status = 0;
  // One terminal description at a time: a later console (tests make many)
  // replaces the one before.
  if (cur_term != nullptr) del_curterm(cur_term);
  // The null name takes the terminal from TERM. Passing &status matters: without it setupterm
  // prints a message and ends the program when there is no description.
  if (setupterm(nullptr, io.console.out_fd, &status) != OK) return;
  codes.clear = Capability("clear");
  codes.cursor_cap = Capability("cup");
}

// The control sequences: clear-and-home and cursor-to.
std::string ScreenClearSequence(IoState& io) {
  LookUp(io);
  if (!io.console.screen.clear.empty()) return io.console.screen.clear;
  return "\x1b[H\x1b[2J";
}

std::string ScreenCursorSequence(IoState& io, int column, int row) {
  LookUp(io);
  if (!io.console.screen.cursor_cap.empty()) {
    // cup takes the row first. The result is copied into a string because a later call may reuse
    // its storage.
    const char* moved = tiparm(io.console.screen.cursor_cap.c_str(), row, column);
    return moved != nullptr ? std::string(moved) : std::string();
  }
  // ANSI positions count from 1: column 5, row 21 gives "22;6".
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace

std::string WithoutDelays(std::string_view cap) {
  std::string out;
  for (size_t i = 0; i < cap.size(); ++i) {
    if (cap.substr(i, 2) == "$<") {
      size_t j = i + 2;
      bool digits = false;
      while (j < cap.size() && ((cap[j] >= '0' && cap[j] <= '9') || cap[j] == '.')) {
        digits = digits || cap[j] != '.';
        ++j;
      }
      while (j < cap.size() && (cap[j] == '*' || cap[j] == '/')) ++j;
      // At least one digit is needed, so "$<.>" stays. i is left on the '>', and the loop's own
      // step passes it.
      if (digits && j < cap.size() && cap[j] == '>') {
        i = j;
        continue;
      }
    }
    // After a "$<" that is no delay, only the '$' is copied here; the scan goes on at the '<'.
    out.push_back(cap[i]);
  }
  return out;
}

void ResetScreen(IoState& io) {
  if (!io.console.out_is_terminal) return;
  ConsoleSend(io, ScreenClearSequence(io));
}

void SetCursor(IoState& io, int16_t column, int16_t row) {
  if (!io.console.out_is_terminal) return;
  // The mask also keeps negative arguments out of the sequence: -1 becomes 255.
  ConsoleSend(io, ScreenCursorSequence(io, column & 0xff, row & 0xff));
}

void WipeRow(IoState& io, int16_t column, int16_t row) {
  SetCursor(io, column, row);
  // Written even when the output is no terminal, since only SetCursor looks at that.
  WritePromptRecord(io, kConsoleUnit, kBlankLine);
}

void PauseForEnter(IoState& io) {
  SetCursor(io, 5, 23);
  WritePromptRecord(io, kConsoleUnit, "  press Enter to continue");
  ReadTextRecord(io, kConsoleUnit, 1);
  WipeRow(io, 5, 23);
}

void ShowAt(IoState& io, int16_t column, int16_t row, std::string_view text) {
  // The wipe leaves the cursor behind the blanks, so WriteAt has to place it again.
  WipeRow(io, column, row);
  WriteAt(io, column, row, text);
}

void WriteAt(IoState& io, int16_t column, int16_t row, std::string_view text) {
  SetCursor(io, column, row);
  WritePromptRecord(io, kConsoleUnit, text);
}

std::string FitToWidth(std::string_view text, int width) {
  const size_t room = width > 1 ? static_cast<size_t>(width) - 1 : 1;
  std::string fitted, line;
  for (size_t start = 0; start < text.size();) {
    // Without a further blank, find gives npos; min turns that into the text's end, so start = end
    // + 1 ends the loop.
    const size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    // The 1 is the joining blank. At width 25 room is 24: "needs 80x25; press" has 18, and 18 + 1
    // + 6 for "Enter." is 25, so a new line starts.
    if (!line.empty() && line.size() + 1 + word.size() > room) {
      fitted += line + "\r\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  return fitted + line;
}

bool WindowIsLargeEnough(IoState& io) {
  if (!io.console.interactive) return true;
  winsize size{};
  // An unknown size counts as large enough; otherwise the wait could never end on such a terminal.
  if (ioctl(io.console.out_fd, TIOCGWINSZ, &size) != 0) return true;
  if (size.ws_col == 0 || size.ws_row == 0) return true;  // size not known
  if (size.ws_col >= 80 && size.ws_row >= 25) return true;
  ConsoleSend(io, ScreenClearSequence(io) +
                      FitToWidth("TALVIXOR needs 80x25; this window is " +
                                     std::to_string(size.ws_col) + "x" +
                                     std::to_string(size.ws_row) + ". Enlarge it, press Enter.",
                                 size.ws_col) +
                      " ");
  std::string line;
  // The end of input has to fail here, or WaitForLargeEnoughWindow would ask forever.
  if (!TakeConsoleLine(io, line, "CON")) Fail(kErrEndOfData, kOpRead, "CON");
  return false;
}

void WaitForLargeEnoughWindow(IoState& io) {
  // The body is empty because each false result has already waited for a line, so this doesn't
  // spin.
  while (!WindowIsLargeEnough(io)) {
  }
}
