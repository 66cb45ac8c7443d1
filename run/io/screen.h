// Screen control: reset, cursor, row wipes and the pause. The screen is 80
// columns by 25 rows, (column, row) counted from 0. When the console output
// is not a terminal, ResetScreen and SetCursor write nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/io/io_state.h"

// 70 blanks: what WipeRow writes.
inline constexpr std::string_view kBlankLine =
    "                                                                      ";

// Clears the screen and puts the cursor at (0, 0).
void ResetScreen(IoState& io);
// Puts the cursor at (column, row); only the low 8 bits of each are used.
void SetCursor(IoState& io, int16_t column, int16_t row);
// SetCursor, then BlankLine as a prompt record.
void WipeRow(IoState& io, int16_t column, int16_t row);
// "  press Enter to continue" at (5, 23), one line read, row 23 wiped.
void PauseForEnter(IoState& io);

// WipeRow at (c, r), SetCursor to (c, r), then text as a prompt record: how
// every question and status message is placed.
void ShowAt(IoState& io, int16_t column, int16_t row, std::string_view text);
// SetCursor to (c, r), then text as a prompt record (no wipe).
void WriteAt(IoState& io, int16_t column, int16_t row, std::string_view text);

// True when the console is not a pair of terminals, or the window's size is
// not known or at least 80 columns by 25 rows. Otherwise clears the screen,
// says so with the window's size in lines that fit its width, waits for
// Enter (the end of input is F6501 on READ of CON) and returns false.
bool WindowIsLargeEnough(IoState& io);
// WindowIsLargeEnough until it is true: after each Enter the size is
// looked at again, so the first screen appears only in a window large
// enough for it.
void WaitForLargeEnoughWindow(IoState& io);

// The words of text (runs of blanks between them count as one) in lines of
// at most width - 1 characters, so the cursor stays on the last one, joined
// by CR LF; a word longer than that stands on a line of its own.
std::string FitToWidth(std::string_view text, int width);

// A terminfo capability without its delay specs ("$<50>", "$<5*/>"): those
// ask for padding bytes after the sequence, for terminals too slow to keep
// up, and a terminal emulator needs none. A "$<" that is not a delay spec is
// kept as it stands.
std::string WithoutDelays(std::string_view cap);

