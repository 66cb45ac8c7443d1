#include "run/fast/delimited_sweeps.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define TALVIXOR_WIDE [[gnu::target("avx2")]]
#endif

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SweepBytes(const char* p, size_t groups, const DelimitedLayout& layout, uint64_t* stops,
                uint64_t* ends) {
  const bool whitespace = layout.kind == SeparatorKind::kWhitespace;
  for (size_t g = 0; g < groups; ++g) {
    uint64_t s = 0;
    uint64_t e = 0;
    for (size_t i = 0; i < 64; ++i) {
      const char c = p[64 * g + i];
      const bool lf = c == '\n';
      const bool stop = lf || (whitespace ? IsBlank(c) : c == layout.separator);
      s |= uint64_t{stop} << i;
      e |= uint64_t{lf} << i;
    }
    stops[g] = s;
    ends[g] = e;
  }
}

#if defined(__x86_64__)

void SweepNarrow(const char* p, size_t groups, const DelimitedLayout& layout, uint64_t* stops,
                 uint64_t* ends) {
  const bool whitespace = layout.kind == SeparatorKind::kWhitespace;
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i sep = _mm_set1_epi8(whitespace ? ' ' : layout.separator);
  const __m128i tab = _mm_set1_epi8(whitespace ? '\t' : layout.separator);
  for (size_t g = 0; g < groups; ++g) {
    uint64_t s = 0;
    uint64_t e = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i x =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * g + 16 * static_cast<size_t>(k)));
      const __m128i is_lf = _mm_cmpeq_epi8(x, lf);
      const __m128i is_stop =
          _mm_or_si128(is_lf, _mm_or_si128(_mm_cmpeq_epi8(x, sep), _mm_cmpeq_epi8(x, tab)));
      s |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(is_stop))) << (16 * k);
      e |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(is_lf))) << (16 * k);
    }
    stops[g] = s;
    ends[g] = e;
  }
}

TALVIXOR_WIDE void SweepWide(const char* p, size_t groups, const DelimitedLayout& layout,
                             uint64_t* stops, uint64_t* ends) {
  const bool whitespace = layout.kind == SeparatorKind::kWhitespace;
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i sep = _mm256_set1_epi8(whitespace ? ' ' : layout.separator);
  const __m256i tab = _mm256_set1_epi8(whitespace ? '\t' : layout.separator);
  for (size_t g = 0; g < groups; ++g) {
    uint64_t s = 0;
    uint64_t e = 0;
    for (int k = 0; k < 2; ++k) {
      const __m256i x = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(p + 64 * g + 32 * static_cast<size_t>(k)));
      const __m256i is_lf = _mm256_cmpeq_epi8(x, lf);
      const __m256i is_stop = _mm256_or_si256(
          is_lf, _mm256_or_si256(_mm256_cmpeq_epi8(x, sep), _mm256_cmpeq_epi8(x, tab)));
      s |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(is_stop))) << (32 * k);
      e |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(is_lf))) << (32 * k);
    }
    stops[g] = s;
    ends[g] = e;
  }
}

#endif

// The bits of one window of the buffer: bytes [from, from + size).
struct Window {
  size_t from = 0;
  size_t size = 0;
  uint64_t stops[kDelimitedWindow / 64];
  uint64_t ends[kDelimitedWindow / 64];
};

// Marks the window's bytes, at most bytes of them, none past end.
void Mark(Kernel kernel, const char* buffer, size_t from, size_t end,
          const DelimitedLayout& layout, Window& w, size_t bytes = kDelimitedWindow) {
  w.from = from;
  w.size = std::min(bytes, end - from);
  const size_t groups = (w.size + 63) / 64;
  SweepDelimited(kernel, buffer + from, groups, layout, w.stops, w.ends);
  if (w.size % 64 != 0) {
    const uint64_t keep = (uint64_t{1} << (w.size % 64)) - 1;
    w.stops[groups - 1] &= keep;
    w.ends[groups - 1] &= keep;
  }
}

// The first marked byte at or after from in the window, or its size.
inline size_t NextMark(const uint64_t* words, size_t from, size_t size) {
  if (from >= size) return size;
  size_t g = from / 64;
  uint64_t m = words[g] & (~uint64_t{0} << (from % 64));
  const size_t groups = (size + 63) / 64;
  while (m == 0) {
    if (++g >= groups) return size;
    m = words[g];
  }
  return g * 64 + static_cast<size_t>(__builtin_ctzll(m));
}

// k digits (1 to 8) at p, with 8 bytes readable there, read a word at a
// time; false when one of them is not a digit.
inline bool EightDigits(const char* p, size_t k, uint64_t& value) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  // The k bytes moved to the top of the word, zero bytes (leading zeros)
  // below them; the first, most significant, digit stands lowest.
  const unsigned shift = static_cast<unsigned>(8 * (8 - k));
  w <<= shift;
  const uint64_t zeros = 0x3030303030303030ULL << shift;
  const uint64_t high = 0xF0F0F0F0F0F0F0F0ULL << shift;
  // '0'..'9' are 0x30..0x39: the high half 3, and still 3 with 6 added.
  if ((w & high) != zeros || ((w + (0x0606060606060606ULL << shift)) & high) != zeros) {
    return false;
  }
  w -= zeros;
  w = (w * 10) + (w >> 8);
  w = (((w & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((w >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  value = w;
  return true;
}

// A field of 1 to 16 digits, read, with 16 bytes readable at p; false for
// anything else (more digits too: the rules read them).
inline bool PlainNumber(const char* p, size_t n, int64_t& value) {
  uint64_t high = 0;
  uint64_t low = 0;
  if (n == 0 || n > 16) return false;
  if (n <= 8) {
    if (!EightDigits(p, n, low)) return false;
  } else if (!EightDigits(p, n - 8, high) || !EightDigits(p + n - 8, 8, low)) {
    return false;
  }
  value = static_cast<int64_t>(high * 100000000 + low);
  return true;
}

// What the start of the line at p + at, whose LF is at p + lf, tells: a
// blank or comment line (kDone, its kind set), a data line to read on
// (kData), or one that begins with a blank, for the rules (kRules). Sets
// out's line, and data_end where its data end before its line end.
enum class Start { kDone, kData, kRules };
inline Start StartLine(const char* p, size_t at, size_t lf, const uint64_t* comment,
                       size_t& data_end, DelimitedLine& out) {
  data_end = lf;
  if (data_end > at && p[data_end - 1] == '\r') --data_end;
  out.line = std::string_view(p + at, lf + 1 - at);
  out.ids = DelimitedIds{};
  if (at == data_end) {
    out.kind = LineKind::kBlank;
    return Start::kDone;
  }
  const unsigned char first = static_cast<unsigned char>(p[at]);
  if (IsBlank(static_cast<char>(first))) return Start::kRules;
  if ((comment[first / 64] >> (first % 64)) & 1) {
    out.kind = LineKind::kComment;
    return Start::kDone;
  }
  out.kind = LineKind::kData;
  return Start::kData;
}

// Reads the data line at w.from + at whose LF is at w.from + lf, where its
// fields are plain and its IDs plain numbers; false leaves it to the rules.
inline bool QuickLine(const char* buffer, const Window& w, size_t at, size_t lf,
                      const DelimitedLayout& layout, const uint64_t* comment, int32_t last,
                      DelimitedLine& out) {
  const char* p = buffer + w.from;
  size_t data_end;
  const Start start = StartLine(p, at, lf, comment, data_end, out);
  if (start != Start::kData) return start == Start::kDone;
  const bool whitespace = layout.kind == SeparatorKind::kWhitespace;
  size_t from = at;
  for (int32_t number = 1;; ++number) {
    const size_t stop = std::min(NextMark(w.stops, from, lf + 1), data_end);
    // A field that may be quoted goes to the rules.
    size_t q = from;
    while (q < stop && IsBlank(p[q])) ++q;
    if (q < stop && p[q] == '"') return false;
    for (int k = 0; k < layout.ids; ++k) {
      if (layout.fields[static_cast<size_t>(k)] != number) continue;
      if (!PlainNumber(p + from, stop - from, out.ids.ids[static_cast<size_t>(k)])) return false;
      out.ids.begin[static_cast<size_t>(k)] = from - at;
      out.ids.end[static_cast<size_t>(k)] = stop - at;
    }
    if (number == last) return true;
    if (stop >= data_end) return false;  // too few fields: the rules say so
    from = stop + 1;
    if (whitespace) {
      while (from < data_end && IsBlank(p[from])) ++from;
      if (from == data_end) return false;
    }
  }
}

// QuickLine for the common layout of edge lists: one separator character
// and the IDs in the first two fields (SNAP, CSV), read without the walk
// over every field. The same answer as QuickLine: a field that begins with
// a blank or a quote is no plain number, so it goes to the rules either
// way.
inline bool QuickPair(const char* buffer, const Window& w, size_t at, size_t lf,
                      const uint64_t* comment, size_t first, DelimitedLine& out) {
  const char* p = buffer + w.from;
  size_t data_end;
  const Start start = StartLine(p, at, lf, comment, data_end, out);
  if (start != Start::kData) return start == Start::kDone;
  const size_t stop = NextMark(w.stops, at, lf + 1);
  if (stop >= data_end) return false;  // one field: the rules say so
  const size_t second = std::min(NextMark(w.stops, stop + 1, lf + 1), data_end);
  const size_t k = first;
  if (!PlainNumber(p + at, stop - at, out.ids.ids[k]) ||
      !PlainNumber(p + stop + 1, second - stop - 1, out.ids.ids[k ^ 1])) {
    return false;
  }
  out.ids.begin[k] = 0;
  out.ids.end[k] = stop - at;
  out.ids.begin[k ^ 1] = stop + 1 - at;
  out.ids.end[k ^ 1] = second - at;
  return true;
}

}  // namespace

void SweepDelimited(Kernel kernel, const char* p, size_t groups, const DelimitedLayout& layout,
                    uint64_t* stops, uint64_t* ends) {
#if defined(__x86_64__)
  if (kernel == Kernel::kWide) return SweepWide(p, groups, layout, stops, ends);
  if (kernel == Kernel::kNarrow) return SweepNarrow(p, groups, layout, stops, ends);
#endif
  SweepBytes(p, groups, layout, stops, ends);
}

char* PutDelimitedLines(char* at, const DelimitedLayout& layout, const DelimitedLine* lines,
                        const NewIds* ids, int count) {
  const bool two = layout.ids == 2;
  for (int i = 0; i < count; ++i) {
    const DelimitedLine& l = lines[i];
    const char* from = l.line.data();
    if (l.kind != LineKind::kData) {
      std::memcpy(at, from, l.line.size());
      at += l.line.size();
      continue;
    }
    // The IDs in the order they stand in the line.
    size_t k = two && l.ids.begin[1] < l.ids.begin[0] ? 1 : 0;
    size_t done = 0;
    for (int j = 0; j < (two ? 2 : 1); ++j, k ^= 1) {
      if (l.ids.begin[k] < done) continue;  // one field named twice is written once
      std::memcpy(at, from + done, l.ids.begin[k] - done);
      at += l.ids.begin[k] - done;
      at = std::to_chars(at, at + 20, ids[i][k]).ptr;
      done = l.ids.end[k];
    }
    std::memcpy(at, from + done, l.line.size() - done);
    at += l.line.size() - done;
  }
  return at;
}

int TakeDelimitedLines(Kernel kernel, const char* buffer, size_t& begin, size_t end,
                       const DelimitedLayout& layout, DelimitedLine* lines, int max) {
  if (begin >= end || max <= 0) return 0;
  const int32_t last =
      layout.ids >= 2 ? std::max(layout.fields[0], layout.fields[1]) : layout.fields[0];
  // The comment characters, as bits by byte.
  uint64_t comment[4] = {};
  for (char c : layout.comments) {
    const unsigned char u = static_cast<unsigned char>(c);
    comment[u / 64] |= uint64_t{1} << (u % 64);
  }
  // The IDs in fields 1 and 2 (in either order) of a separator character.
  const bool pair = layout.kind == SeparatorKind::kCharacter && layout.ids == 2 && last == 2 &&
                    layout.fields[0] != layout.fields[1];
  const size_t first = layout.fields[0] == 1 ? 0 : 1;
  // A few lines are marked for, as a rule, not a whole window: the rest
  // would be marked again by the next call. A line that does not end
  // within a short window has it marked whole from its start.
  const size_t bytes = std::min(kDelimitedWindow, static_cast<size_t>(max) * 48 + 64);
  Window w;
  Mark(kernel, buffer, begin, end, layout, w, bytes);
  int taken = 0;
  while (taken < max && begin < end) {
    size_t at = begin - w.from;
    size_t lf = NextMark(w.ends, at, w.size);
    if (lf == w.size) {
      // The line goes on past the window: marked again from its start,
      // unless it started a whole window.
      if (w.from + w.size == end || (at == 0 && w.size == kDelimitedWindow)) break;
      Mark(kernel, buffer, begin, end, layout, w);
      continue;
    }
    DelimitedLine& line = lines[taken];
    if (!(pair ? QuickPair(buffer, w, at, lf, comment, first, line)
               : QuickLine(buffer, w, at, lf, layout, comment, last, line))) {
      DelimitedError error;
      const std::string_view text(buffer + begin, lf + 1 - at);
      if (ReadDelimitedLine(text, layout, line, error) != DelimitedFault::kNone) break;
    }
    begin += lf + 1 - at;
    ++taken;
  }
  return taken;
}
