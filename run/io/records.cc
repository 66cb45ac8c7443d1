/*
 * Turns integers into text in columns and text back into integers. Writing makes the digits
 * backwards with SignedDigits and sets them right-aligned in the field; a table built at compile
 * time holds ready texts for small values. Reading feeds characters one by one to ConstantScanner,
 * whose Finish does the range check. The field readers move pos along the record, so that
 * successive calls take successive fields.
 */
#include "run/io/records.h"

#include <algorithm>
#include <cstring>

#include "run/io/failure.h"

namespace {

// Each entry packs eight columns into one integer, the leftmost in the lowest byte: 42 has blanks
// in bytes 0 to 5, '4' in byte 6 and '2' in byte 7. Entry 32768 is all blanks.
constexpr DigitTextTable MakeDigitTextTable() {
  DigitTextTable t{};
  t.text[32768] = 0x2020202020202020ULL;
  for (uint32_t v = 0; v < 32768; ++v) {
    uint64_t x = 0x2020202020202020ULL;
    uint32_t rest = v;
    int column = 7;
    // The test comes last so that 0 still gets its one digit.
    do {
      x = (x & ~(uint64_t{0xFF} << (8 * column))) | uint64_t{'0' + rest % 10} << (8 * column);
      rest /= 10;
      --column;
    } while (rest != 0);
    t.text[v] = x;
  }
  return t;
}

constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243"
    "4445464748495051525354555657585960616263646566676869707172737475767778798081828384858687"
    "888990919293949596979899";

// The digits of the magnitude of value with "-" before a negative one,
// written backwards from end, two at a time; returns where they start.
char* SignedDigits(int64_t value, char* end) {
  // Negated as unsigned, because the magnitude of the lowest int64_t, 2^63, does not fit the
  // signed type.
  uint64_t magnitude =
      value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
  char* at = end;
  while (magnitude > UINT32_MAX) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * (magnitude % 100), 2);
    magnitude /= 100;
  }
  // The usual values, in 32-bit steps.
  uint32_t small = static_cast<uint32_t>(magnitude);
  // For -1234 this writes "34" and leaves 12, which goes before it as a pair, and the sign comes
  // last.
  while (small >= 100) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * (small % 100), 2);
    small /= 100;
  }
  magnitude = small;
  // A single leading digit is written alone, as its pair would put a zero before it.
  if (magnitude >= 10) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * magnitude, 2);
  } else {
    *--at = static_cast<char>('0' + magnitude);
  }
  if (value < 0) *--at = '-';
  return at;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  // Above the highest base, 36, so a character that is no digit fails the same test as a digit too
  // large for the base.
  return 99;
}

// Collects the characters of one integer constant and checks them as they
// come; Finish gives the value or the error number.
struct ConstantScanner {
  // kSign and kRadixStart mark a sign or a '#' with nothing after it yet. Finish takes the first
  // as 0 and refuses the second.
  enum State { kStart, kSign, kDecimal, kRadixStart, kRadix };
  State state = kStart;
  bool negative = false;
  int64_t magnitude = 0;  // stops growing once past the 16-bit range
  int base = 10;
  // Reading into 64 bits: the magnitude grows in wide_magnitude, and stops
  // once past 2^63.
  bool wide = false;
  uint64_t wide_magnitude = 0;

  void Accumulate(int digit) {
    if (wide) {
      if (wide_magnitude <= (uint64_t{1} << 63)) {
        // 2^63 times a base of up to 36 needs more than 64 bits. A result past 2^63 is held at
        // 2^63 + 1, which is enough for Finish to refuse it.
        unsigned __int128 m = static_cast<unsigned __int128>(wide_magnitude) * base + digit;
        wide_magnitude = m > (uint64_t{1} << 63) ? (uint64_t{1} << 63) + 1 : static_cast<uint64_t>(m);
      }
      // The '#' case reads the base from magnitude, so it is kept here too; the cut at 40001 does
      // no harm, since a base above 36 is refused anyway.
      magnitude = static_cast<int64_t>(std::min<uint64_t>(wide_magnitude, 40001));
      return;
    }
    // Past 40000 the value is out of range whatever follows, so further digits are dropped and
    // nothing can overflow.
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
          if (b == 1 || b > 36) return kErrBadRadix;
          base = static_cast<int>(b);
          // The digits so far were the base, so counting starts again while the sign stays: in
          // "-16#FF", 15 * 16 + 15 gives 255 and Finish returns -255.
          magnitude = 0;
          wide_magnitude = 0;
          state = kRadixStart;
          return 0;
        }
        return kErrBadInteger;
      case kRadixStart:
      case kRadix:
        if (c == '#') return kErrSecondHash;
        if (DigitValue(c) >= base) return kErrBadInteger;
        Accumulate(DigitValue(c));
        state = kRadix;
        return 0;
    }
    return kErrBadInteger;
  }

  int16_t Finish(int16_t& value) const {
    if (state == kRadixStart) return kErrBadInteger;  // a radix with no digits after it
    int64_t v = negative ? -magnitude : magnitude;
    if (v < -32768 || v > 32767) return kErrValueRange;
    value = static_cast<int16_t>(v);
    return 0;
  }

  int16_t Finish(int64_t& value) const {
    if (state == kRadixStart) return kErrBadInteger;
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    // 2^63 itself is legal only with a minus sign.
    if (wide_magnitude > kLimit || (!negative && wide_magnitude == kLimit)) return kErrValueRange;
    value = negative ? static_cast<int64_t>(0 - wide_magnitude) : static_cast<int64_t>(wide_magnitude);
    return 0;
  }
};

// ReadIntegerField into 16 or 64 bits.
template <typename Value>
int16_t ReadIntegerFieldInto(std::string_view record, size_t& pos, int64_t width, Value& value) {
  ConstantScanner scanner;
  scanner.wide = sizeof(Value) == 8;
  bool collected = false;
  int16_t error = 0;
  // Blanks and the comma count as taken, so "1 2" in a width of 3 reads as 12. A comma ends the
  // field early and leaves pos just after it.
  for (int64_t taken = 0; taken < width && pos < record.size(); ++taken) {
    char c = record[pos++];
    if (c == ' ' || c == '\t') continue;
    if (c == ',') break;
    collected = true;
    // The first error is kept, but the rest of the field is still passed over, so pos ends where
    // it would have without one.
    if (error == 0) error = scanner.Take(c);
  }
  if (error != 0) return error;
  // A field of blanks, or one past the end of the record, reads as 0.
  if (!collected) {
    value = 0;
    return 0;
  }
  return scanner.Finish(value);  // a sign alone gives 0
}

}  // namespace

constexpr DigitTextTable kDigitTexts = MakeDigitTextTable();

// For widths of 1 to 16 the caller must have 16 writable bytes at `at`, however narrow the field;
// those past the returned pointer are of no use.
char* PutIntegerFieldInFull(char* at, int64_t value, int64_t width) {
  if (width < 1) return at;
  // Blanks, then the digits ending at `end`, then bytes of no use: a field
  // of up to 16 columns is copied out in one move of 16 bytes.
  char field[48];
  char* const end = field + 32;
  // The 16 blanks after `end` give the copy from end - w set bytes to read: 42 in width 5 takes "
  // 42" and 11 blanks.
  std::memcpy(field + 16, "                                ", 32);
  const char* digits = SignedDigits(value, end);
  const size_t len = static_cast<size_t>(end - digits);
  const size_t w = static_cast<size_t>(width);
  if (w < len) {
    // A number too wide for its field is starred out: 1234 in width 3 gives "***".
    std::memset(at, '*', w);
  } else if (w <= 16) {
    std::memcpy(at, end - w, 16);
  } else {
    std::memset(at, ' ', w - len);
    std::memcpy(at + (w - len), digits, len);
  }
  return at + w;
}

char* PutDecimal(char* at, int64_t value) {
  // The longest text, a sign and 19 digits, takes 20 characters; the caller needs room for as
  // many.
  char field[24];
  char* const end = field + sizeof field;
  const char* digits = SignedDigits(value, end);
  const size_t len = static_cast<size_t>(end - digits);
  std::memcpy(at, digits, len);
  return at + len;
}

void AppendInteger(std::string& out, int64_t value, int64_t width) {
  if (width < 1) return;
  if (width <= 16) {
    char field[32];
    out.append(field, static_cast<size_t>(PutIntegerField(field, value, width) - field));
    return;
  }
  const size_t base = out.size();
  // The field is written with 16 spare bytes behind it, which the second resize takes off again.
  out.resize(base + static_cast<size_t>(width) + 16);
  PutIntegerField(out.data() + base, value, width);
  out.resize(base + static_cast<size_t>(width));
}

std::string FormatInteger(int64_t value, int64_t width) {
  std::string out;
  AppendInteger(out, value, width);
  return out;
}

// Blanks and commas are errors here, unlike in a field. Empty text gives 0.
int16_t ParseIntegerConstant(std::string_view text, int16_t& value) {
  ConstantScanner scanner;
  for (char c : text) {
    if (int16_t error = scanner.Take(c)) return error;
  }
  return scanner.Finish(value);
}

int16_t ParseIntegerConstant(std::string_view text, int64_t& value) {
  ConstantScanner scanner;
  scanner.wide = true;
  for (char c : text) {
    if (int16_t error = scanner.Take(c)) return error;
  }
  return scanner.Finish(value);
}

int16_t ReadIntegerField(std::string_view record, size_t& pos, int64_t width,
                         int16_t& value) {
  return ReadIntegerFieldInto(record, pos, width, value);
}

int16_t ReadIntegerField(std::string_view record, size_t& pos, int64_t width,
                         int64_t& value) {
  return ReadIntegerFieldInto(record, pos, width, value);
}

void ReadTextField(std::string_view record, size_t& pos, int64_t width,
                   char* item, size_t item_length) {
  if (width < 0) width = static_cast<int64_t>(item_length);
  uint64_t w = static_cast<uint64_t>(width);
  // A field wider than the item yields its last characters: width 5 into 3 skips 2 columns.
  if (w > item_length) SkipColumns(record, pos, static_cast<int64_t>(w - item_length));
  size_t take = static_cast<size_t>(std::min<uint64_t>(w, item_length));
  size_t n = std::min(take, record.size() - pos);
  if (n > 0) std::memcpy(item, record.data() + pos, n);
  pos += n;
  std::memset(item + n, ' ', item_length - n);
}

void SkipColumns(std::string_view record, size_t& pos, int64_t n) {
  if (n <= 0) return;
  // pos must not be past the record's end, or this difference would wrap around; the step is cut
  // so that it never gets there.
  uint64_t left = record.size() - pos;
  pos += static_cast<size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(n)));
}

std::string TextItem(std::string_view record, size_t length) {
  std::string item(record.substr(0, std::min(record.size(), length)));
  item.resize(length, ' ');
  return item;
}
