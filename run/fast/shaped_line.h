// Composing target lines of the dialogue's shape, "([aX,]Iw[,[bX,]Iw][,kA1])"
// with ID widths up to 8, straight into memory: the small steps that the
// loops over a batch of lines are made of.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "run/fast/shape.h"

// For the small steps of the quick paths, which the compiler would
// otherwise leave as calls in the loops over a batch of lines.
#define TALVIXOR_ALWAYS_INLINE [[gnu::always_inline]] inline

// Room past the end of a line composed in place, so that short runs of
// blanks can be stored a word at a time.
inline constexpr size_t kSlack = 16;

// n blanks at `at`; up to kSlack characters after them may be overwritten.
TALVIXOR_ALWAYS_INLINE char* PutBlanks(char* at, size_t n) {
  if (n <= kSlack) {
    std::memcpy(at, "                ", kSlack);
  } else {
    std::memset(at, ' ', n);
  }
  return at + n;
}

inline char* PutInteger(char* at, int value, int width) {
  char digits[8];
  int len = 0;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value)
                                 : static_cast<unsigned>(value);
  do {
    digits[len++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[len++] = '-';
  if (len > width) {
    std::memset(at, '*', static_cast<size_t>(width));
    return at + width;
  }
  at = PutBlanks(at, static_cast<size_t>(width - len));
  while (len > 0) *at++ = digits[--len];
  return at;
}

// Copies n bytes (at most 128) with a few overlapping word moves instead of
// a call: kept characters are short.
TALVIXOR_ALWAYS_INLINE void CopyShort(char* to, const char* from, size_t n) {
  if (n >= 16) {
    if (n > 32) {
      for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
    } else {
      std::memcpy(to, from, 16);
    }
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// The four decimal digits of 0..9999 as text, the first in the low byte.
struct FourDigitTable {
  uint32_t text[10000];
};
constexpr FourDigitTable MakeFourDigitTable() {
  FourDigitTable t{};
  for (uint32_t i = 0; i < 10000; ++i) {
    t.text[i] = ('0' + i / 1000) | ('0' + i / 100 % 10) << 8 | ('0' + i / 10 % 10) << 16 |
                ('0' + i % 10) << 24;
  }
  return t;
}
inline constexpr FourDigitTable kFourDigits = MakeFourDigitTable();

// A new ID (0..99999999) right-aligned in a field of 1..8 columns with
// room for 8 characters at `at`: its eight digits in one word, leading
// zeros (all but the last digit at most) turned to blanks; a value with
// more digits than the field shows asterisks. Other values go to
// PutInteger.
TALVIXOR_ALWAYS_INLINE char* PutIdField(char* at, int value, int width) {
  if (value < 0 || value >= 100000000) return PutInteger(at, value, width);
  const uint32_t v = static_cast<uint32_t>(value);
  uint64_t x = kFourDigits.text[v / 10000] |
               static_cast<uint64_t>(kFourDigits.text[v % 10000]) << 32;
  const int zeros = __builtin_ctzll((x - 0x3030303030303030ULL) | uint64_t{1} << 56) / 8;
  if (__builtin_expect(8 - zeros > width, 0)) {
    std::memset(at, '*', static_cast<size_t>(width));
    return at + width;
  }
  // A leading '0' less 0x10 is a blank.
  x -= ((uint64_t{1} << (8 * zeros)) - 1) & 0x1010101010101010ULL;
  x >>= 8 * (8 - width);
  std::memcpy(at, &x, 8);
  return at + width;
}

// Composes a line of the dialogue's shape at `at` (room for its length plus
// kSlack); returns its end.
TALVIXOR_ALWAYS_INLINE char* PutShapedLine(char* at, const Shape& shape,
                           const int16_t* ids, int kept, const char* chars) {
  at = PutBlanks(at, static_cast<size_t>(shape.lead));
  at = PutIdField(at, ids[0], shape.width1);
  if (shape.ids == 2) {
    at = PutBlanks(at, static_cast<size_t>(shape.gap));
    at = PutIdField(at, ids[1], shape.width2);
  }
  if (kept > 0) {
    CopyShort(at, chars, static_cast<size_t>(kept));
    at += kept;
  }
  return at;
}

inline size_t ShapedLength(const Shape& shape, int kept) {
  return static_cast<size_t>(shape.lead + shape.width1 + shape.gap + shape.width2 + kept);
}

