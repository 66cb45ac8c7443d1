/*
 * Builds the expected texts as plain strings, so that a test can join them and compare the result
 * byte for byte with what was written.
 */
#include "tests/support/reports.h"

#include <algorithm>

#include "run/io/failure.h"

std::string Report(int16_t code, const std::string& op, const std::string& name) {
  return "\r\nrun-time error F" + std::to_string(code) + ": " + op + "(" + name + ")\r\n- " +
         std::string(ErrorDescription(code)) + "\r\n";
}

std::string Name16(const std::string& name) {
  std::string field = name.substr(0, 16);
  // Pads what the cut left short: "abc" gets 13 blanks, and an empty name becomes 16.
  field.resize(16, ' ');
  return field;
}

std::string FileLines(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& r : records) bytes += r + "\r\n";
  return bytes;
}

std::string FileBanner() {
  return "\r\n"
         "\r\n"
         "\r\n"
         "\r\n"
         "                             TALVIXOR  \r\n"
         "                    Version 3.0  November, 1995.\r\n"
         "\r\n"
         "           ::::::::::::::::::::::::::::::::::::::::::::::::::::\r\n"
         "\r\n"
         "\r\n";
}

std::string ConsoleBanner() {
  // Ten records but nine line ends, since the first writes nothing and the last leaves its line
  // open.
  return "\r\n"
         "\r\n"
         "\r\n"
         "\r\n                            TALVIXOR  "
         "\r\n                   Version 3.0  November, 1995."
         "\r\n"
         "\r\n          ::::::::::::::::::::::::::::::::::::::::::::::::::::"
         "\r\n"
         "\r\n";
}
