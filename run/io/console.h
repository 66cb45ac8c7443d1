// The bytes sent to the console and the lines read from it. This module owns
// every byte that reaches the terminal; the screen module hands its control
// sequences to ConsoleSend.
#pragma once

#include <string>
#include <string_view>

#include "run/io/io_state.h"

// Writes one record with the console rules (carriage control, lazy line
// ends, 132-character pieces) to fd, keeping its two flags. An empty record
// is written as the record of one blank. Failures name unit_name.
void ConsoleWriteRecord(int fd, OutputFlags& flags, std::string_view record,
                        bool prompt, std::string_view unit_name);

// Writes raw bytes to the console output (screen control, line ends).
void ConsoleSend(IoState& io, std::string_view bytes);

// Completes the console's pending line (CR LF when LineEndPending); the flag
// does not change.
void ConsoleCompleteLine(IoState& io);

// Takes the next console line by the rules of every console read: a line of
// more than 130 characters (not counting its line end) is F6407; a line
// whose last character is Ctrl-Z, and the end of input, are the end of data
// (returns false). Nothing is written and the console flags stay as they
// are. Failures name unit_name.
bool TakeConsoleLine(IoState& io, std::string& line, std::string_view unit_name);

// Reads one record from the console: the console flag rules, Ctrl-Z at the
// end of a line and the end of input as the end of data (F6501 when
// end_branch is false, otherwise returns false), lines over 130 characters
// F6407, and the data of the line cut at its first CR. Failures name
// unit_name.
bool ConsoleReadRecord(IoState& io, std::string& record, bool end_branch,
                       std::string_view unit_name);
