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

// The text of a text field: the whole text without a width (width < 0);
// right-aligned in w columns when w is at least its length; its first w
// characters otherwise.
std::string FormatText(std::string_view text, int64_t width = -1);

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
// returns 0, or returns the error number (6100, 6101, 6302, 6303) with pos
// moved all the same.
int16_t ReadIntegerField(std::string_view record, size_t& pos, int64_t width,
                         int16_t& value);

// Checks the collected characters of an integer field as an integer constant
// ("12", "-7", "16#1F", "#ff", "+" alone). Sets value and returns 0, or
// returns the error number.
int16_t ParseIntegerConstant(std::string_view text, int16_t& value);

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
