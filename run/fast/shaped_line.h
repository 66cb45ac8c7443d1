// Composing target lines of the dialogue's shape, "([aX,]Iw[,[bX,]Iw][,kA1])"
// with ID widths up to 8 (or 20 for IDs of 64 bits), straight into memory:
// the small steps that the loops over a batch of lines are made of.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "run/fast/shape.h"
#include "run/io/records.h"

// For the small steps of the quick paths, which the compiler would
// otherwise leave as calls in the loops over a batch of lines.
#define TALVIXOR_ALWAYS_INLINE [[gnu::always_inline]] inline

// Room past the end of a line composed in place, so that short runs of
// blanks and of kept characters can be stored a word at a time.
inline constexpr size_t kSlack = 32;

// n blanks at `at`; up to 16 characters after them may be overwritten.
TALVIXOR_ALWAYS_INLINE char* PutBlanks(char* at, size_t n) {
  if (n <= 16) {
    std::memcpy(at, "                ", 16);
  } else {
    std::memset(at, ' ', n);
  }
  return at + n;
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

// The values a field of 1..8 columns shows in digits, as far as the
// table of digit texts goes.
inline constexpr uint32_t kFieldValues[9] = {1, 10, 100, 1000, 10000, 32768, 32768, 32768, 32768};

// Where the digit texts for a field of `width` columns begin: 8 bytes
// there at 8 * value are the value right-aligned in the field, then bytes
// of no use.
inline const char* IdTexts(int width) {
  return reinterpret_cast<const char*>(kDigitTexts.text) + (8 - width);
}

// A value of 0..99999999 right-aligned in a field of 8..20 columns at `at`:
// blanks, then its eight-digit text with the leading zeros made blanks.
// Writes 16 bytes from `at` at the most, or up to the field's end when it
// is wider.
TALVIXOR_ALWAYS_INLINE char* PutWideIdField(char* at, uint64_t value, int width) {
  const uint64_t digits = EightDigits(static_cast<uint32_t>(value));
  const int zeros = __builtin_ctzll(digits | uint64_t{1} << 56) / 8;
  // A leading '0' less 0x10 is a blank.
  const uint64_t text = (digits + 0x3030303030303030ULL) -
                        (((uint64_t{1} << (8 * zeros)) - 1) & 0x1010101010101010ULL);
  std::memcpy(at, "                ", 16);
  if (width > 16) std::memcpy(at + width - 16, "                ", 16);
  std::memcpy(at + width - 8, &text, 8);
  return at + width;
}

// A new ID right-aligned in a field of 1..20 columns with room for 16
// characters at `at`; the characters after the field are of no use (the
// next step of the line writes over them). A negative value, and one with
// more digits than the field (asterisks) or than eight in a field of more
// than eight columns, are made by the field rules' PutIntegerFieldInFull.
TALVIXOR_ALWAYS_INLINE char* PutIdField(char* at, int64_t value, int width) {
  if (width > 8) {
    if (__builtin_expect(static_cast<uint64_t>(value) >= 100000000, 0)) {
      return PutIntegerFieldInFull(at, value, width);
    }
    return PutWideIdField(at, static_cast<uint64_t>(value), width);
  }
  if (__builtin_expect(static_cast<uint64_t>(value) >= kFieldValues[width], 0)) {
    return PutIntegerFieldInFull(at, value, width);
  }
  std::memcpy(at, IdTexts(width) + 8 * static_cast<size_t>(value), 8);
  return at + width;
}

// The kept characters of a line, 16 or 32 bytes at a time where they are
// few: 32 bytes may be read at chars, and written at `at`.
TALVIXOR_ALWAYS_INLINE void PutKept(char* at, const char* chars, int kept) {
  if (kept <= 16) {
    std::memcpy(at, chars, 16);
  } else if (kept <= 32) {
    std::memcpy(at, chars, 32);
  } else {
    CopyShort(at, chars, static_cast<size_t>(kept));
  }
}

// Composes a line of the dialogue's shape at `at` (room for its length plus
// kSlack); returns its end, after which kSlack characters are of no use.
// 32 bytes may be read at chars (a DataLine's kept characters, or a read
// buffer with its slack). Each step writes over what the one before left
// after its characters.
TALVIXOR_ALWAYS_INLINE char* PutShapedLine(char* at, const Shape& shape,
                           const int64_t* ids, int kept, const char* chars) {
  at = PutBlanks(at, static_cast<size_t>(shape.lead));
  at = PutIdField(at, ids[0], shape.width1);
  if (shape.ids == 2) {
    at = PutBlanks(at, static_cast<size_t>(shape.gap));
    at = PutIdField(at, ids[1], shape.width2);
  }
  if (kept > 0) {
    PutKept(at, chars, kept);
    at += kept;
  }
  return at;
}

inline size_t ShapedLength(const Shape& shape, int kept) {
  return static_cast<size_t>(shape.lead + shape.width1 + shape.gap + shape.width2 + kept);
}

