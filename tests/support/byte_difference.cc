/*
 * Turns two byte strings into a text that shows where they part. DescribeDifference finds the
 * first differing offset, cuts the bytes before it from expected and those from it on out of both
 * sides, and passes each piece through ShowBytes, which makes blanks and control bytes visible.
 */
#include "tests/support/byte_difference.h"

#include <algorithm>

std::string ShowBytes(std::string_view bytes) {
  std::string shown;
  for (size_t i = 0; i < bytes.size();) {
    // Unsigned, so that bytes from 0x80 up compare as above 126 and c >> 4 stays a valid index
    // into hex.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == ' ') {
      size_t run = bytes.find_first_not_of(' ', i);
      run = (run == std::string_view::npos ? bytes.size() : run) - i;
      shown += run >= 3 ? "<" + std::to_string(run) + " blanks>" : std::string(run, ' ');
      i += run;
      continue;
    }
    switch (c) {
      case '\r': shown += "<CR>"; break;
      case '\n': shown += "<LF>"; break;
      case '\f': shown += "<FF>"; break;
      case '\b': shown += "<BS>"; break;
      case '\t': shown += "<TAB>"; break;
      default:
        if (c < 32 || c > 126) {
          const char* hex = "0123456789ABCDEF";
          shown += {'<', hex[c >> 4], hex[c & 15], '>'};
        } else {
          shown += static_cast<char>(c);
        }
    }
    ++i;
  }
  return shown;
}

std::string DescribeDifference(std::string_view expected, std::string_view actual) {
  if (expected == actual) return {};
  // The four-iterator mismatch stops at the shorter end, so for "x" and "x\r\n" at is 1, the size
  // of expected.
  size_t at = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end())
                  .first - expected.begin();
  size_t line_start = expected.substr(0, at).rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  // With at 100 and line_start 10 the window opens at 40; the test at > 60 keeps the unsigned
  // subtraction from wrapping.
  size_t from = std::max(line_start, at > 60 ? at - 60 : 0);
  while (from > line_start && expected[from - 1] == ' ' && expected[from] == ' ') --from;
  size_t line = 1 + std::count(expected.begin(), expected.begin() + at, '\n');
  auto after = [at](std::string_view bytes) {
    if (at >= bytes.size()) return std::string("(ends here)");
    size_t end = std::min(bytes.size(), at + 60);
    while (end < bytes.size() && bytes[end] == ' ' && bytes[end - 1] == ' ') ++end;
    return "|" + ShowBytes(bytes.substr(at, end - at)) + "|";
  };
  return "expected " + std::to_string(expected.size()) + " bytes, got " +
         std::to_string(actual.size()) + "; first difference at byte " + std::to_string(at) +
         " in line " + std::to_string(line) + "\n  before:   |" +
         ShowBytes(expected.substr(from, at - from)) + "|\n  expected: " + after(expected) +
         "\n  actual:   " + after(actual) + "\n";
}
