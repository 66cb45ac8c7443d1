// Shared by the fuzz targets: a check that stops the fuzzer with a readable
// message, whole files written and read, and a plain reference reading of integer fields that the record
// layer's own reading is compared with.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// Stops the run (libFuzzer then saves the input) when cond is false.
#define FUZZ_CHECK(cond, ...)                                        \
  do {                                                               \
    if (!(cond)) {                                                   \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n  ", #cond,    \
                   __FILE__, __LINE__);                              \
      std::fprintf(stderr, __VA_ARGS__);                             \
      std::fprintf(stderr, "\n");                                    \
      std::abort();                                                  \
    }                                                                \
  } while (0)

namespace fuzz {

// Makes the file hold exactly bytes; stops the fuzzer when it cannot.
inline void WriteFile(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  FUZZ_CHECK(fd >= 0, "cannot create %s: %s", path.c_str(), std::strerror(errno));
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    FUZZ_CHECK(n > 0, "cannot write %s: %s", path.c_str(), std::strerror(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  close(fd);
}

// Every byte of the file; empty when it cannot be opened.
inline std::string ReadFile(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

// The input as a C string with escapes, for check messages.
inline std::string Escaped(std::string_view bytes) {
  std::string out;
  char buf[8];
  for (unsigned char c : bytes) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

inline bool IsFieldError(int code) {
  return code == 6100 || code == 6101 || code == 6302 || code == 6303;
}

// The error numbers a faulty layout descriptor can carry.
inline bool IsDescriptorError(int code) {
  switch (code) {
    case 6980: case 6981: case 6982: case 6983: case 6984:
    case 6986: case 6988: case 6989: case 6991:
      return true;
  }
  return false;
}

struct RefResult {
  int error = 0;
  int value = 0;
};

// Magnitudes stop growing here: far beyond the 16-bit range, far below
// 64-bit overflow.
inline constexpr int64_t kSaturate = int64_t{1} << 40;

inline int64_t Grow(int64_t v, int64_t base, int64_t digit) {
  v = v * base + digit;
  return v > kSaturate ? kSaturate : v;
}

inline int RefDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

inline RefResult InRange(bool negative, int64_t magnitude) {
  int64_t v = negative ? -magnitude : magnitude;
  if (v < -32768 || v > 32767) return {6100, 0};
  return {0, static_cast<int>(v)};
}

// The collected characters of an integer field read as an integer
// constant: nothing is 0; [sign] digits; [sign] [base] "#" digits with an
// empty or zero base meaning 16; a sign alone is 0.
inline RefResult RefConstant(std::string_view t) {
  size_t i = 0;
  bool negative = false;
  if (t.empty()) return {0, 0};
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i == t.size()) return {0, 0};
  size_t j = i;
  int64_t decimal = 0;
  while (j < t.size() && t[j] >= '0' && t[j] <= '9') decimal = Grow(decimal, 10, t[j++] - '0');
  if (j == t.size()) return InRange(negative, decimal);
  if (t[j] != '#') return {6101, 0};
  int64_t base = decimal == 0 ? 16 : decimal;
  if (base == 1 || base > 36) return {6303, 0};
  size_t k = j + 1;
  if (k == t.size()) return {6101, 0};
  int64_t magnitude = 0;
  for (; k < t.size(); ++k) {
    if (t[k] == '#') return {6302, 0};
    int d = RefDigit(t[k]);
    if (d >= base) return {6101, 0};
    magnitude = Grow(magnitude, base, d);
  }
  return InRange(negative, magnitude);
}

struct RefField {
  RefResult result;
  size_t end = 0;  // the position after the field
};

// An integer field of width w read from record at start: up to w
// characters looked at, blanks and TABs dropped, a comma taken and ending
// the field, the record end ending it too.
inline RefField RefIntegerField(std::string_view record, size_t start, int64_t width) {
  std::string collected;
  size_t pos = start;
  for (int64_t seen = 0; seen < width && pos < record.size(); ++seen) {
    char c = record[pos++];
    if (c == ',') break;
    if (c != ' ' && c != '\t') collected += c;
  }
  return {RefConstant(collected), pos};
}

}  // namespace fuzz
