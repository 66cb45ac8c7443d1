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

// Takes the next line from input, without its LF (a CR just before the LF is
// dropped too). Returns false when no more input can be had. A last line
// without LF is still a line. Lines longer than limit characters (not
// counting the line end) are cut to limit + 1 characters, so that the
// caller can tell them.
bool TakeInputLine(LineInput& input, std::string& line, size_t limit);

// Reads one record from the console: the console flag rules, Ctrl-Z at the
// end of a line and the end of input as the end of data (F6501 when
// end_branch is false, otherwise returns false), lines over 130 characters
// F6407, and the data of the line cut at its first CR. Failures name
// unit_name.
bool ConsoleReadRecord(IoState& io, std::string& record, bool end_branch,
                       std::string_view unit_name);
