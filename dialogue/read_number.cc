#include "dialogue/read_number.h"

#include <string>

#include "run/io/record_io.h"

namespace {

// Columns of the typed line that the reader looks at.
constexpr int kTypedLineLength = 80;

// The character at position (from 1); a blank beyond the text, so that a
// short text reads as one filled up with blanks.
char CharAt(std::string_view text, int position) {
  size_t index = static_cast<size_t>(position - 1);
  return index < text.size() ? text[index] : ' ';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Once the value reaches this it no longer fits a 32-bit integer.
constexpr double kTwoToThe31 = 2147483648.0;
// What the reader gives for such a value: outside every range asked for.
constexpr int16_t kTooLarge = -32768;

}  // namespace

int FirstNotInSet(std::string_view text, int length, int start,
                  std::string_view set) {
  for (int p = start < 1 ? 1 : start; p <= length; ++p) {
    if (set.find(CharAt(text, p)) == std::string_view::npos) return p;
  }
  return 0;
}

int LastNonBlank(std::string_view text, int length) {
  for (int p = length; p >= 1; --p) {
    if (CharAt(text, p) != ' ') return p;
  }
  return 0;
}

int16_t NumberFromLine(std::string_view line) {
  int p = FirstNotInSet(line, kTypedLineLength, 1, " ");
  if (p == 0) return 0;
  if (!IsDigit(CharAt(line, p))) return 0;
  int e = FirstNotInSet(line, kTypedLineLength, p, "0123456789");
  // No character ends the run: the digits reach the last column.
  int last_digit = e == 0 ? LastNonBlank(line, kTypedLineLength) : e - 1;

  // Single precision, rounded after every digit: v * 10 + d is exact in
  // double for every v below 2^31 and the conversion rounds it once, to the
  // nearest float, ties to even.
  float v = 0.0f;
  for (int q = p; q <= last_digit; ++q) {
    int d = CharAt(line, q) - '0';
    v = static_cast<float>(static_cast<double>(v) * 10.0 + d);
    if (static_cast<double>(v) >= kTwoToThe31) return kTooLarge;
  }
  // v is a whole number below 2^31: the low 16 bits, read as signed.
  auto whole = static_cast<int32_t>(v);
  return static_cast<int16_t>(static_cast<uint16_t>(whole & 0xffff));
}

int16_t ReadNumber(IoState& io) {
  std::string line = ReadTextRecord(io, kConsoleUnit, kTypedLineLength);
  return NumberFromLine(line);
}
