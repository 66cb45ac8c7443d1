#include "run/io/records.h"

#include <algorithm>
#include <cstring>

namespace {

// The digits of the magnitude of value with "-" before a negative one.
size_t SignedDigits(int64_t value, char* buf) {
  char tmp[24];
  size_t n = 0;
  uint64_t magnitude =
      value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
  do {
    tmp[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t len = 0;
  if (value < 0) buf[len++] = '-';
  while (n > 0) buf[len++] = tmp[--n];
  return len;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 99;
}

// Collects the characters of one integer constant and checks them as they
// come; Finish gives the value or the error number.
struct ConstantScanner {
  enum State { kStart, kSign, kDecimal, kRadixStart, kRadix };
  State state = kStart;
  bool negative = false;
  int64_t magnitude = 0;  // stops growing once past the 16-bit range
  int base = 10;

  void Accumulate(int digit) {
    if (magnitude <= 40000) magnitude = magnitude * base + digit;
  }

  // Takes one collected character; returns 0 or the error number.
  int16_t Take(char c) {
    switch (state) {
      case kStart:
        if (c == '+' || c == '-') {
          negative = c == '-';
          state = kSign;
          return 0;
        }
        [[fallthrough]];
      case kSign:
      case kDecimal:
        if (c >= '0' && c <= '9') {
          Accumulate(c - '0');
          state = kDecimal;
          return 0;
        }
        if (c == '#') {
          // The decimal digits so far are the base; none or 0 means 16.
          int64_t b = state == kDecimal ? magnitude : 0;
          if (b == 0) b = 16;
          if (b == 1 || b > 36) return 6303;
          base = static_cast<int>(b);
          magnitude = 0;
          state = kRadixStart;
          return 0;
        }
        return 6101;
      case kRadixStart:
      case kRadix:
        if (c == '#') return 6302;
        if (DigitValue(c) >= base) return 6101;
        Accumulate(DigitValue(c));
        state = kRadix;
        return 0;
    }
    return 6101;
  }

  int16_t Finish(int16_t& value) const {
    if (state == kRadixStart) return 6101;  // a radix with no digits after it
    int64_t v = negative ? -magnitude : magnitude;
    if (v < -32768 || v > 32767) return 6100;
    value = static_cast<int16_t>(v);
    return 0;
  }
};

}  // namespace

void AppendInteger(std::string& out, int64_t value, int64_t width) {
  char digits[24];
  size_t len = SignedDigits(value, digits);
  if (width < 1) return;
  if (static_cast<uint64_t>(width) < len) {
    out.append(static_cast<size_t>(width), '*');
    return;
  }
  out.append(static_cast<size_t>(width) - len, ' ');
  out.append(digits, len);
}

std::string FormatInteger(int64_t value, int64_t width) {
  std::string out;
  AppendInteger(out, value, width);
  return out;
}

std::string FormatText(std::string_view text, int64_t width) {
  if (width < 0) return std::string(text);
  size_t w = static_cast<size_t>(width);
  if (w >= text.size()) {
    std::string out(w - text.size(), ' ');
    out.append(text);
    return out;
  }
  return std::string(text.substr(0, w));
}

int16_t ParseIntegerConstant(std::string_view text, int16_t& value) {
  ConstantScanner scanner;
  for (char c : text) {
    if (int16_t error = scanner.Take(c)) return error;
  }
  return scanner.Finish(value);
}

int16_t ReadIntegerField(std::string_view record, size_t& pos, int64_t width,
                         int16_t& value) {
  ConstantScanner scanner;
  bool collected = false;
  int16_t error = 0;
  for (int64_t taken = 0; taken < width && pos < record.size(); ++taken) {
    char c = record[pos++];
    if (c == ' ' || c == '\t') continue;
    if (c == ',') break;
    collected = true;
    if (error == 0) error = scanner.Take(c);
  }
  if (error != 0) return error;
  if (!collected) {
    value = 0;
    return 0;
  }
  return scanner.Finish(value);  // a sign alone gives 0
}

void ReadTextField(std::string_view record, size_t& pos, int64_t width,
                   char* item, size_t item_length) {
  if (width < 0) width = static_cast<int64_t>(item_length);
  uint64_t w = static_cast<uint64_t>(width);
  if (w > item_length) SkipColumns(record, pos, static_cast<int64_t>(w - item_length));
  size_t take = static_cast<size_t>(std::min<uint64_t>(w, item_length));
  size_t n = std::min(take, record.size() - pos);
  if (n > 0) std::memcpy(item, record.data() + pos, n);
  pos += n;
  std::memset(item + n, ' ', item_length - n);
}

void SkipColumns(std::string_view record, size_t& pos, int64_t n) {
  if (n <= 0) return;
  uint64_t left = record.size() - pos;
  pos += static_cast<size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(n)));
}

std::string TextItem(std::string_view record, size_t length) {
  std::string item(record.substr(0, std::min(record.size(), length)));
  item.resize(length, ' ');
  return item;
}
