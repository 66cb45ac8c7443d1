#include "run/fast/narrow_sweeps.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "run/fast/shape.h"
#include "run/fast/shaped_line.h"
#include "run/io/records.h"

namespace {

// An integer field that lies wholly in the record and holds nothing but
// digits, blanks and TABs, read in one sweep. Returns false when the field
// needs the general rules (a sign, a comma, a radix, a bad character, or a
// value outside the 16-bit range, which those rules report).
inline bool QuickIntegerFieldScalar(const char* p, size_t width, bool wide, int64_t& value) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
    } else if (c != ' ' && c != '\t') {
      return false;
    }
  }
  if (wide) {
    value = v;
    return true;
  }
  if (v > 32767) return false;
  value = static_cast<int16_t>(v);
  return true;
}

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;
constexpr uint64_t kOnes = 0x0101010101010101ULL;

// The high bit of every byte of x that is 0, and no other bit.
inline uint64_t ZeroBytes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }

// The same as QuickIntegerFieldScalar for a field of 1..8 columns with 8
// bytes readable at p, a word at a time and without a branch on the
// characters, which vary from line to line: accepted at once when every
// column is a digit, a blank or a TAB and the digits run to the end of the
// field (right-aligned numbers, the usual case); leading blanks then read
// as leading zeros. Anything else goes to the scalar sweep.
inline bool QuickIntegerField(const char* p, size_t width, bool wide, int64_t& value) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  const uint64_t field = kHigh >> (8 * (8 - width));
  const uint64_t low = x & kLow7;
  const uint64_t at_least_0 = low + (kOnes * (0x80 - '0'));
  const uint64_t above_9 = low + (kOnes * (0x80 - '9' - 1));
  const uint64_t digits = at_least_0 & ~above_9 & ~x & field;
  const uint64_t blanks = (ZeroBytes(x ^ (kOnes * ' ')) | ZeroBytes(x ^ (kOnes * '\t'))) & field;
  // Every column from the first digit to the end of the field is a digit.
  const uint64_t lowest_digit = digits & (0 - digits);
  if ((digits | blanks) != field || digits != (field & (0 - lowest_digit))) {
    return QuickIntegerFieldScalar(p, width, wide, value);
  }
  // The digit values, blanks as 0, the last column moved to the top byte;
  // the first column (most significant) stands in the lowest byte.
  uint64_t y = (x & (kOnes * 0x0F) & ((digits >> 7) * 0xFF)) << (8 * (8 - width));
  y = (y * 10 + (y >> 8)) & 0x00FF00FF00FF00FFULL;
  y = (y * 100 + (y >> 16)) & 0x0000FFFF0000FFFFULL;
  y = (y * 10000 + (y >> 32)) & 0x00000000FFFFFFFFULL;
  if (wide) {
    value = static_cast<int64_t>(y);
    return true;
  }
  if (y > 32767) return false;
  value = static_cast<int16_t>(y);
  return true;
}

// The value of eight columns of digit values 0..9 (blanks as 0), the first
// column in the lowest byte.
inline uint64_t EightColumnsValue(uint64_t y) {
  y = (y * 10 + (y >> 8)) & 0x00FF00FF00FF00FFULL;
  y = (y * 100 + (y >> 16)) & 0x0000FFFF0000FFFFULL;
  return (y * 10000 + (y >> 32)) & 0x00000000FFFFFFFFULL;
}

// An ID field of 9..20 columns read into 64 bits, with 32 bytes readable at
// p: accepted when it holds blanks, then digits to its end (a right-aligned
// number; all blanks read as 0) and at most 19 digits of a value up to
// 2^63-1. Anything else (a sign, a TAB, a blank among the digits, a value
// the field rules report) sends the line to the field rules.
inline bool QuickWideIntegerField(const char* p, size_t width, int64_t& value) {
  uint64_t digits = 0, blanks = 0;
  for (size_t half = 0; half < 2; ++half) {
    uint64_t d = 0, b = 0;
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
    const __m128i v = _mm_sub_epi8(x, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v);
    d = static_cast<uint32_t>(_mm_movemask_epi8(digit));
    b = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))));
#else
    for (int i = 0; i < 16; ++i) {
      const unsigned char c = static_cast<unsigned char>(p[16 * half + static_cast<size_t>(i)]);
      d |= static_cast<uint64_t>(c >= '0' && c <= '9') << i;
      b |= static_cast<uint64_t>(c == ' ') << i;
    }
#endif
    digits |= d << (16 * half);
    blanks |= b << (16 * half);
    if (width <= 16) break;
  }
  const uint64_t field = (uint64_t{1} << width) - 1;
  digits &= field;
  const uint64_t lowest_digit = digits & (0 - digits);
  if (((digits | blanks) & field) != field || digits != (field & (0 - lowest_digit)) ||
      (digits != 0 && width - static_cast<size_t>(__builtin_ctzll(digits)) > 19)) {
    return false;
  }
  // Blanks read as 0: the columns in words of eight from the field's end,
  // the first (partial) word moved so that its last column is at the top.
  constexpr uint64_t kLowBits = 0x0F0F0F0F0F0F0F0FULL;
  auto word = [&](size_t at) {
    uint64_t y;
    std::memcpy(&y, p + at, 8);
    return y & kLowBits;
  };
  const size_t rest = width > 16 ? width - 16 : width - 8;
  const uint64_t top = EightColumnsValue(word(0) << (8 * (8 - rest)));
  const uint64_t last = EightColumnsValue(word(width - 8));
  uint64_t v = width > 16
                   ? (top * 100000000 + EightColumnsValue(word(width - 16))) * 100000000 + last
                   : top * 100000000 + last;
  if (v > static_cast<uint64_t>(INT64_MAX)) return false;
  value = static_cast<int64_t>(v);
  return true;
}

// An ID field of the shape: the word-at-a-time reading of 1..8 columns, the
// wide one of more.
inline bool QuickIdField(const char* p, size_t width, bool wide, int64_t& value) {
  if (width > 8) return QuickWideIntegerField(p, width, value);
  return QuickIntegerField(p, width, wide, value);
}

#if defined(__SSE2__)
// Both ID fields of a two-ID line whose fields lie within 16 columns from
// the first, with 16 bytes readable there, checked in one sweep: accepted
// when every column of both fields is a digit or a blank and no blank
// follows a digit within a field (right-aligned numbers; blanks before
// them read as leading zeros). Anything else (a TAB among them too) is
// left to the word-at-a-time reading.
TALVIXOR_ALWAYS_INLINE bool QuickIdPair(const char* p, const Shape& shape,
                                        int64_t& id1, int64_t& id2) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i value = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value);
  const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(is_digit));
  const unsigned blanks =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))));
  if (((~(digits | blanks) & shape.fields) | ((digits << 1) & blanks & shape.inner)) != 0) {
    return false;
  }
  // Digits and blanks only: the low four bits are the digit values, and 0
  // for a blank. Each field moved to the top of its own half, last column
  // highest, and both worked out side by side: digit pairs, then groups of
  // four, then the whole.
  constexpr uint64_t kLowBits = 0x0F0F0F0F0F0F0F0FULL;
  uint64_t y1, y2;
  std::memcpy(&y1, p, 8);
  std::memcpy(&y2, p + shape.offset2, 8);
  const __m128i fields = _mm_set_epi64x(static_cast<int64_t>((y2 & kLowBits) << shape.shift2),
                                        static_cast<int64_t>((y1 & kLowBits) << shape.shift1));
  const __m128i pairs = _mm_add_epi16(
      _mm_mullo_epi16(_mm_and_si128(fields, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
      _mm_srli_epi16(fields, 8));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
  const __m128i wholes =
      _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));
  const uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(wholes));
  if (shape.wide) {
    // Up to eight digits: no value of 64 bits is out of range.
    id1 = static_cast<int64_t>(both & 0xFFFFFFFF);
    id2 = static_cast<int64_t>(both >> 32);
    return true;
  }
  if ((both & 0xFFFF8000FFFF8000ULL) != 0) return false;
  const uint64_t v1 = both & 0xFFFF;
  const uint64_t v2 = both >> 32;
  id1 = static_cast<int16_t>(v1);
  id2 = static_cast<int16_t>(v2);
  return true;
}
#endif


// Reads a line of the dialogue's shape when its ID fields are plain; false
// sends the line to the field rules. readable bytes from the record's start
// may be loaded (at least its size). borrow says the record lies in a
// unit's read buffer, with the buffer's kReadSlack bytes after it at the
// least; when it holds every kept character, kept_at then points into it.
// The usual line of a batch, two IDs in one sweep, is read here; every
// other case in ReadPlainShapedLine.
TALVIXOR_ALWAYS_INLINE bool ParseShapedLine(std::string_view record, size_t readable,
                                            const Shape& shape, int kept,
                                            bool borrow, DataLine& line) {
#if defined(__SSE2__)
  const size_t after = static_cast<size_t>(shape.ids_end);
  const size_t size = record.size();
  if (__builtin_expect(borrow && shape.pair_sweep && size >= after &&
                           readable >= static_cast<size_t>(shape.lead + shape.sweep_bytes) &&
                           (size >= after + static_cast<size_t>(kept) || kept <= 32),
                       1)) {
    if (!QuickIdPair(record.data() + shape.lead, shape, line.ids[0], line.ids[1])) return false;
    if (size >= after + static_cast<size_t>(kept)) {
      line.kept_at = record.data() + after;
    } else {
      // A line that ends among its kept characters: those it has, then
      // blanks. A borrowed record is followed by at least 32 readable bytes.
      char* own = line.kept.data();
      std::memcpy(own, record.data() + after, 32);
      std::memcpy(own + (size - after), "                                ", 32);
      line.kept_at = own;
    }
    return true;
  }
#endif
  return ReadPlainShapedLine(record, readable, shape, kept, borrow, line);
}

#if defined(__SSE2__)
// The positions of LF and of CR among the 64 bytes at p, as bits.
TALVIXOR_ALWAYS_INLINE void LineEndMasks(const char* p, uint64_t& lf, uint64_t& cr) {
  __m128i x[4], is_cr[4];
  lf = 0;
  for (int i = 0; i < 4; ++i) {
    x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    lf |= static_cast<uint64_t>(static_cast<uint32_t>(
              _mm_movemask_epi8(_mm_cmpeq_epi8(x[i], _mm_set1_epi8('\n')))))
          << (16 * i);
    is_cr[i] = _mm_cmpeq_epi8(x[i], _mm_set1_epi8('\r'));
  }
  // Most data have no CR at all: their positions are only worked out when
  // there is one.
  cr = 0;
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(is_cr[0], is_cr[1]),
                                     _mm_or_si128(is_cr[2], is_cr[3]))) != 0) {
    for (int i = 0; i < 4; ++i) {
      cr |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(is_cr[i])))
            << (16 * i);
    }
  }
}
#else
TALVIXOR_ALWAYS_INLINE void LineEndMasks(const char* p, uint64_t& lf, uint64_t& cr) {
  lf = 0;
  cr = 0;
  for (int i = 0; i < 64; ++i) {
    lf |= static_cast<uint64_t>(p[i] == '\n') << i;
    cr |= static_cast<uint64_t>(p[i] == '\r') << i;
  }
}
#endif

}  // namespace

[[gnu::noinline]] bool ReadPlainShapedLine(std::string_view record, size_t readable,
                                           const Shape& shape, int kept, bool borrow,
                                           DataLine& line) {
  const char* data = record.data();
  const size_t size = record.size();
  const size_t first = static_cast<size_t>(shape.lead);
  size_t after = static_cast<size_t>(shape.ids_end);
#if defined(__SSE2__)
  if (shape.pair_sweep && size >= after && readable >= first + shape.sweep_bytes) {
    if (!QuickIdPair(data + first, shape, line.ids[0], line.ids[1])) return false;
  } else
#endif
  {
    // A field of more than 8 columns loads 32 bytes, one of fewer 8.
    const size_t end1 = first + static_cast<size_t>(shape.width1);
    const size_t load1 = shape.width1 > 8 ? 32 : 8;
    if (size < end1 || readable < first + load1 ||
        !QuickIdField(data + first, static_cast<size_t>(shape.width1), shape.wide,
                      line.ids[0])) {
      return false;
    }
    line.ids[1] = 0;
    if (shape.ids == 2) {
      const size_t second = end1 + static_cast<size_t>(shape.gap);
      const size_t load2 = shape.width2 > 8 ? 32 : 8;
      if (size < after || readable < second + load2 ||
          !QuickIdField(data + second, static_cast<size_t>(shape.width2), shape.wide,
                        line.ids[1])) {
        return false;
      }
    }
  }
  const size_t want = static_cast<size_t>(kept);
  if (borrow && size >= after + want) {
    line.kept_at = data + after;
    return true;
  }
  line.kept_at = line.kept.data();
  if (kept > 0) {
    const size_t n = size > after ? std::min(want, size - after) : 0;
    CopyShort(line.kept.data(), data + after, n);
    if (n < want) std::memset(line.kept.data() + n, ' ', want - n);
  }
  return true;
}

// Line ends are found 64 bytes at a time; a record is cut at its first CR,
// which is the one before its LF unless a CR elsewhere was seen near it.
int TakeShapedLinesNarrow(const char* buffer, size_t& begin, size_t end,
                          const Shape& line_shape, int kept, DataLine* lines, int max) {
  const Shape shape = line_shape;
  DataLine* line = lines;
  DataLine* const last = lines + max;
  size_t pos = begin;  // where the next line starts
  size_t scan = pos;     // the next 64 bytes to look at
  // A line starting before this may hold a CR that is not right before an
  // LF; such a line is cut by a search of its own.
  size_t stray_cr_before = 0;
  while (scan < end) {
    uint64_t lf, cr;
    LineEndMasks(buffer + scan, lf, cr);
    if (end - scan < 64) {
      const uint64_t valid = (uint64_t{1} << (end - scan)) - 1;
      lf &= valid;
      cr &= valid;
    }
    if ((cr & ~(lf >> 1)) != 0) stray_cr_before = scan + 64;
    while (lf != 0) {
      const size_t line_end = scan + static_cast<size_t>(__builtin_ctzll(lf));
      lf &= lf - 1;
      std::string_view record(buffer + pos, line_end - pos);
      if (pos < stray_cr_before) {
        record = LineData(record);
      } else if (!record.empty() && record.back() == '\r') {
        record.remove_suffix(1);
      }
      // The kReadSlack bytes after the buffer cover every load of a sweep
      // that starts within a line.
      if (!ParseShapedLine(record, SIZE_MAX, shape, kept, true, *line)) {
        begin = pos;
        return static_cast<int>(line - lines);
      }
      line->record = record;
      pos = line_end + 1;
      if (++line == last) {
        begin = pos;
        return max;
      }
    }
    scan += 64;
  }
  begin = pos;
  return static_cast<int>(line - lines);
}
