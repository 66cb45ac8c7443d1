// Composing records from fields and taking records apart into fields. All of
// it works on bytes already in memory, so tests and fuzzers need no files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The text of an integer field of width w (w at least 1): the digits of the
// value right-aligned, "-" before a negative one; w asterisks when it does
// not fit. 5 in width 4 gives "   5", 12345 in width 4 gives "****".
std::string FormatInteger(int64_t value, int64_t width);
// Appends FormatInteger(value, width) to out.
void AppendInteger(std::string& out, int64_t value, int64_t width);
// Writes FormatInteger(value, width) at `at` (nothing when width < 1) and
// returns its end; `at` has room for 16 characters more, which may be
// overwritten.
char* PutIntegerFieldInFull(char* at, int64_t value, int64_t width);
// Writes the digits of value, "-" before a negative one, at `at` (at most
// 20 characters) and returns their end.
char* PutDecimal(char* at, int64_t value);

// The eight decimal digits of v (below 10^8) as bytes 0..9, the most
// significant in the low byte, worked out side by side without a loop.
inline uint64_t EightDigits(uint32_t v) {
  const uint64_t fours = v / 10000 | static_cast<uint64_t>(v % 10000) << 32;
  const uint64_t hundreds = (fours * 10486 >> 20) & 0x0000007F0000007FULL;
  const uint64_t pairs = hundreds | (fours - hundreds * 100) << 16;
  const uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000FULL;
  return tens | (pairs - tens * 10) << 8;
}

// The digits of each value 0..32767 right-aligned in 8 columns, blanks
// before them, the first column in the low byte; one entry more of blanks.
struct DigitTextTable {
  uint64_t text[32769];
};
extern const DigitTextTable kDigitTexts;

// Stores the eight right-aligned characters of text as a field of width
// 1..16 at at: over blanks when wider, its last width characters when
// narrower. Writes 16 bytes at the most (8 when narrower than 8); returns
// the end of the field.
inline char* PutDigitText(char* at, uint64_t text, int64_t width) {
  if (width >= 8) {
    __builtin_memcpy(at, "                ", 16);
    __builtin_memcpy(at + (width - 8), &text, 8);
  } else {
    const uint64_t field = text >> (8 * (8 - width));
    __builtin_memcpy(at, &field, 8);
  }
  return at + width;
}

// PutIntegerFieldInFull, the usual field (a value of up to 8 digits in 1
// to 16 columns) made here: its digits in one word, from the table or
// worked out, leading zeros (all but the last digit at most) turned to
// blanks, stored right-aligned over blanks. The print file's table has
// thousands of them.
inline char* PutIntegerField(char* at, int64_t value, int64_t width) {
  constexpr int64_t kShown[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  if (value >= 0 && value < 32768 && width >= 1 && width <= 16 &&
      (width >= 8 || value < kShown[width])) {
    return PutDigitText(at, kDigitTexts.text[value], width);
  }
  if (value >= 0 && value < 100000000 && width >= 1 && width <= 16) {
    const uint64_t digits = EightDigits(static_cast<uint32_t>(value));
    const int zeros = __builtin_ctzll(digits | uint64_t{1} << 56) / 8;
    if (8 - zeros <= width) {
      // A leading '0' less 0x10 is a blank.
      const uint64_t text = (digits + 0x3030303030303030ULL) -
                            (((uint64_t{1} << (8 * zeros)) - 1) & 0x1010101010101010ULL);
      return PutDigitText(at, text, width);
    }
  }
  return PutIntegerFieldInFull(at, value, width);
}

// The data of one input line: the characters before its first CR (a CR
// anywhere ends the data of the line). The line is given without its LF.
inline std::string_view LineData(std::string_view line) {
  const void* cr = line.empty() ? nullptr : __builtin_memchr(line.data(), '\r', line.size());
  if (cr == nullptr) return line;
  return line.substr(0, static_cast<size_t>(static_cast<const char*>(cr) - line.data()));
}

// Reads an integer field of width w starting at pos of record, moving pos
// past the characters taken. Blanks and TABs are passed over, a comma ends
// the field early (and is taken), the record end stops it. Sets value and
// returns 0, or returns the error number (kErrValueRange, kErrBadInteger,
// kErrSecondHash, kErrBadRadix) with pos moved all the same.
int16_t ReadIntegerField(std::string_view record, size_t& pos, int64_t width,
                         int16_t& value);
// The same field read into 64 bits: kErrValueRange for a value outside
// -2^63..2^63-1.
int16_t ReadIntegerField(std::string_view record, size_t& pos, int64_t width,
                         int64_t& value);

// Checks the collected characters of an integer field as an integer constant
// ("12", "-7", "16#1F", "#ff", "+" alone). Sets value and returns 0, or
// returns the error number.
int16_t ParseIntegerConstant(std::string_view text, int16_t& value);
int16_t ParseIntegerConstant(std::string_view text, int64_t& value);

// Reads a text field of width w into an item of item_length characters:
// when w exceeds the item length the first w - item_length characters are
// passed over; then up to min(w, item_length) characters are moved, stopping
// at the record end; the rest of the item is filled with blanks.
void ReadTextField(std::string_view record, size_t& pos, int64_t width,
                   char* item, size_t item_length);

// Passes over n characters, never past the record end.
void SkipColumns(std::string_view record, size_t& pos, int64_t n);

// The first length characters of record, filled up with blanks.
std::string TextItem(std::string_view record, size_t length);
