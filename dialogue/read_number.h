// The typed number reader: every numeric answer of the dialogue.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/io/io_state.h"

// The first position (from 1) in start..length whose character is not in
// set; 0 when there is none or start > length.
int FirstNotInSet(std::string_view text, int length, int start,
                  std::string_view set);
// The last position (from 1) whose character is not a blank; 0 when all are.
int LastNonBlank(std::string_view text, int length);

// The number at the start of an 80-character typed line (blank filled): 0
// when the first non-blank is not a digit; the digits built in single
// precision, rounded after every digit; the low 16 bits of the result.
int16_t NumberFromLine(std::string_view line);

// Reads one typed line from the console and returns NumberFromLine of it.
int16_t ReadNumber(IoState& io);
