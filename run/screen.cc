// The only source file that includes the terminfo headers: their macros
// clash with ordinary names.
#include "run/screen.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>

#include <string>

#include "run/console.h"
#include "run/failure.h"
#include "run/record_io.h"

namespace {

// Where CollectByte puts its bytes. tputs passes its callback nothing but the byte, so the target
// has to be a global; it is set only while Expand runs, which therefore must not be entered twice
// at once.
std::string* tputs_sink = nullptr;

int CollectByte(int c) {
  tputs_sink->push_back(static_cast<char>(c));
  return c;
}

// A capability's bytes with its padding resolved; empty when absent.
std::string Expand(const char* cap) {
  // tigetstr has two answers for no string: null for a capability that is absent, and -1 for a
  // name that is not a string capability.
  if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return {};
  std::string out;
  tputs_sink = &out;
  tputs(cap, 1, CollectByte);
  tputs_sink = nullptr;
  return out;
}

// Fills the console's screen codes from the terminal description of its output. What cannot be
// found stays empty, and the callers then fall back on ANSI sequences.
void LookUp(IoState& io) {
  ScreenCodes& codes = io.console.screen;
  if (codes.looked_up) return;
  // Set before the attempt, so a terminal without a description is not looked up again at each
  // call.
  codes.looked_up = true;
  int status = 0;
  // One terminal description at a time: a later console (tests make many)
  // replaces the one before.
  if (cur_term != nullptr) del_curterm(cur_term);
  if (setupterm(nullptr, io.console.out_fd, &status) != OK) return;
  codes.clear = Expand(tigetstr(const_cast<char*>("clear")));
  // Kept unexpanded, unlike clear: it takes a row and a column, which are known only when the
  // cursor is moved.
  const char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup != nullptr && cup != reinterpret_cast<const char*>(-1)) {
    codes.cursor_cap = cup;
  }
}

}  // namespace

std::string ScreenClearSequence(IoState& io) {
  LookUp(io);
  if (!io.console.screen.clear.empty()) return io.console.screen.clear;
  return "\x1b[H\x1b[2J";
}

// Column and row count from 0, and the capability takes the row first. The fallback sequence
// counts from 1: column 5, row 23 gives ESC [24;6H.
std::string ScreenCursorSequence(IoState& io, int column, int row) {
  LookUp(io);
  if (!io.console.screen.cursor_cap.empty()) {
    return Expand(tiparm(io.console.screen.cursor_cap.c_str(), row, column));
  }
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

void ResetScreen(IoState& io) {
  if (!io.console.out_is_terminal) return;
  ConsoleSend(io, ScreenClearSequence(io));
}

void SetCursor(IoState& io, int16_t column, int16_t row) {
  if (!io.console.out_is_terminal) return;
  // Only the low byte of each coordinate counts: 256 becomes 0, and -1 becomes 255.
  ConsoleSend(io, ScreenCursorSequence(io, column & 0xff, row & 0xff));
}

void WipeRow(IoState& io, int16_t column, int16_t row) {
  SetCursor(io, column, row);
  WritePromptRecord(io, kConsoleUnit, kBlankLine);
}

void PauseForEnter(IoState& io) {
  SetCursor(io, 5, 23);
  WritePromptRecord(io, kConsoleUnit, "  press Enter to continue");
  ReadTextRecord(io, kConsoleUnit, 1);
  WipeRow(io, 5, 23);
}

// Writing the blanks moves the cursor, so WriteAt places it a second time before the text.
void ShowAt(IoState& io, int16_t column, int16_t row, std::string_view text) {
  WipeRow(io, column, row);
  WriteAt(io, column, row, text);
}

void WriteAt(IoState& io, int16_t column, int16_t row, std::string_view text) {
  SetCursor(io, column, row);
  WritePromptRecord(io, kConsoleUnit, text);
}

// Asks for a larger window only when the size is known and too small: 80x24 asks, 80x25 does not.
// Input that ends instead of giving a line fails the run.
void WaitForLargeEnoughWindow(IoState& io) {
  if (!io.console.interactive) return;
  winsize size{};
  if (ioctl(io.console.out_fd, TIOCGWINSZ, &size) != 0) return;
  if (size.ws_col == 0 || size.ws_row == 0) return;  // size not known
  if (size.ws_col >= 80 && size.ws_row >= 25) return;
  ConsoleSend(io, "TALVIXOR needs 80x25; this window is " + std::to_string(size.ws_col) +
                      "x" + std::to_string(size.ws_row) + ". Enlarge it, press Enter. ");
  std::string line;
  if (!TakeConsoleLine(io, line, "CON")) Fail(kErrEndOfData, kOpRead, "CON");
}
