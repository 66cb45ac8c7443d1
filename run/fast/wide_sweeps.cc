// TakeShapedLines with 32-byte sweeps (AVX2, BMI2), compiled for them here
// and run only where the processor has them: the line ends of up to 256
// lines are found first, then those lines are read two at a time, the ID
// fields of both in one sweep.
#include <algorithm>
#include <cstring>

#include "run/fast/wide_sweeps.h"

#include "run/fast/narrow_sweeps.h"
#include "run/fast/shape.h"
#include "run/fast/shaped_line.h"
#include "run/io/records.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define TALVIXOR_WIDE [[gnu::target("avx2,bmi,bmi2,popcnt")]]

namespace {

// The constants of the sweeps. They are read through a pointer the
// compiler cannot see through (Constants()), so that each is one operand
// from memory: told their values, it builds some again for every line.
struct alignas(32) SweepConstants {
  uint64_t blank[4];         // ' ' in every byte
  uint64_t to_digit[4];      // moves 0x10..0x19 to the bottom of the signed bytes
  uint64_t last_digit[4];    // where they then end
  uint64_t one[4];           // 1 in each 64-bit lane
  uint64_t low4[4];          // 0x0F in every byte
  uint64_t tens[4];          // (10, 1) byte pairs
  uint64_t hundreds[4];      // (100, 1) 16-bit pairs
  uint64_t tenthousands[4];  // (10000, 1) 16-bit pairs
  uint64_t sign[4];          // the top bit of each 16-bit lane
};

#define TALVIXOR_REPEAT(x) {x, x, x, x}
constexpr SweepConstants kSweepConstants = {
    TALVIXOR_REPEAT(0x2020202020202020ULL), TALVIXOR_REPEAT(0x7070707070707070ULL),
    TALVIXOR_REPEAT(0x8989898989898989ULL), TALVIXOR_REPEAT(1ULL),
    TALVIXOR_REPEAT(0x0F0F0F0F0F0F0F0FULL), TALVIXOR_REPEAT(0x010A010A010A010AULL),
    TALVIXOR_REPEAT(0x0001006400010064ULL), TALVIXOR_REPEAT(0x0001271000012710ULL),
    TALVIXOR_REPEAT(0x8000800080008000ULL),
};
#undef TALVIXOR_REPEAT

TALVIXOR_WIDE TALVIXOR_ALWAYS_INLINE __m256i Get(const uint64_t (&c)[4]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(c));
}

TALVIXOR_ALWAYS_INLINE const SweepConstants* Constants() {
  const SweepConstants* k = &kSweepConstants;
  asm("" : "+r"(k));
  return k;
}

// The shape's values for the sweeps, made once per call.
struct WideSweep {
  __m256i order;  // the shape's shuffle of both ID fields, in both halves
  __m256i wide_order;  // with wide_pair: the shuffle of each field in its half
  const SweepConstants* constants;
  size_t lead;    // columns before the first ID
  size_t after;   // the column after the last ID
  size_t whole;   // the length of a line that holds every kept character
  size_t second;  // the second ID's first column, from the first's
  bool two_ids;
  bool wide_pair;  // the IDs are read by QuickWideIds
  int kept;
};

TALVIXOR_WIDE TALVIXOR_ALWAYS_INLINE WideSweep MakeWideSweep(const Shape& shape, int kept) {
  WideSweep w;
  w.order = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(shape.order)));
  w.constants = Constants();
  w.lead = static_cast<size_t>(shape.lead);
  w.after = static_cast<size_t>(shape.ids_end);
  w.whole = w.after + static_cast<size_t>(kept);
  w.wide_order = _mm256_load_si256(reinterpret_cast<const __m256i*>(shape.wide_order));
  w.second = static_cast<size_t>(shape.offset2);
  w.two_ids = shape.ids == 2;
  w.wide_pair = shape.wide_pair;
  w.kept = kept;
  return w;
}

// The ID fields of up to two lines, 16 bytes from each first ID's column
// in one half of x, read as the 16-byte sweeps read them: accepted when
// every column of the fields is a digit or a blank and no blank follows a
// digit within a field. The IDs of each half go to the low 32 bits of its
// result: the first ID in the low 16, the second in the high 16.
TALVIXOR_WIDE TALVIXOR_ALWAYS_INLINE bool QuickIds(__m256i x, const WideSweep& w,
                                                   __m256i& ids) {
  const SweepConstants& k = *w.constants;
  // Blanks become 0 and digits 0x10..0x19; then each field goes to the end
  // of its 8 bytes, the columns before it 0, read as leading blanks.
  const __m256i c = _mm256_shuffle_epi8(_mm256_sub_epi8(x, Get(k.blank)), w.order);
  const __m256i blank = _mm256_cmpeq_epi8(c, _mm256_setzero_si256());
  const __m256i other =
      _mm256_cmpgt_epi8(_mm256_add_epi8(c, Get(k.to_digit)), Get(k.last_digit));
  // The blanks of each 8 bytes must be a run from their start: x & (x + 1)
  // is 0 only for such a run.
  const __m256i gaps = _mm256_and_si256(blank, _mm256_add_epi64(blank, Get(k.one)));
  const __m256i bad = _mm256_or_si256(gaps, _mm256_andnot_si256(blank, other));
  if (!_mm256_testz_si256(bad, bad)) return false;
  // The digit values, blanks 0: pairs, groups of four, then the whole of
  // each field, most significant column first.
  const __m256i values = _mm256_and_si256(c, Get(k.low4));
  const __m256i pairs = _mm256_maddubs_epi16(values, Get(k.tens));
  const __m256i fours = _mm256_madd_epi16(pairs, Get(k.hundreds));
  const __m256i wholes =
      _mm256_madd_epi16(_mm256_packs_epi32(fours, fours), Get(k.tenthousands));
  ids = _mm256_packus_epi32(wholes, wholes);
  // Values above 32767 are for the field rules to report.
  return _mm256_testz_si256(ids, Get(k.sign));
}

TALVIXOR_WIDE TALVIXOR_ALWAYS_INLINE __m128i Load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The ID fields of a line of a wide_pair shape, its first ID's column at p,
// each read into 64 bits as the word-at-a-time reading reads it: accepted
// when every column of a field is a digit or a blank and no blank follows a
// digit (a right-aligned number; a blank field reads as 0).
TALVIXOR_WIDE TALVIXOR_ALWAYS_INLINE bool QuickWideIds(const char* p, const WideSweep& w,
                                                       DataLine& line) {
  const SweepConstants& k = *w.constants;
  const __m128i first = Load16(p);
  const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(first),
                                            w.two_ids ? Load16(p + w.second) : first, 1);
  // Blanks become 0 and digits 0x10..0x19; each field moves to the end of
  // its half, the columns before it 0, read as leading blanks.
  const __m256i c = _mm256_shuffle_epi8(_mm256_sub_epi8(x, Get(k.blank)), w.wide_order);
  const __m256i blank = _mm256_cmpeq_epi8(c, _mm256_setzero_si256());
  const __m256i other =
      _mm256_cmpgt_epi8(_mm256_add_epi8(c, Get(k.to_digit)), Get(k.last_digit));
  if (!_mm256_testz_si256(other, _mm256_xor_si256(blank, _mm256_set1_epi8(-1)))) return false;
  // The blanks of each half must be a run from its start.
  const uint32_t blanks = static_cast<uint32_t>(_mm256_movemask_epi8(blank));
  const uint32_t low = blanks & 0xFFFF, high = blanks >> 16;
  if (((low & (low + 1)) | (high & (high + 1))) != 0) return false;
  // The digit values, blanks 0: pairs, groups of four, then eight columns,
  // the first eight of a half and its last eight.
  const __m256i values = _mm256_and_si256(c, Get(k.low4));
  const __m256i pairs = _mm256_maddubs_epi16(values, Get(k.tens));
  const __m256i fours = _mm256_madd_epi16(pairs, Get(k.hundreds));
  const __m256i eights =
      _mm256_madd_epi16(_mm256_packs_epi32(fours, fours), Get(k.tenthousands));
  const uint64_t a = static_cast<uint64_t>(_mm256_extract_epi64(eights, 0));
  const uint64_t b = static_cast<uint64_t>(_mm256_extract_epi64(eights, 2));
  line.ids[0] = static_cast<int64_t>((a & 0xFFFFFFFF) * 100000000 + (a >> 32));
  line.ids[1] = static_cast<int64_t>((b & 0xFFFFFFFF) * 100000000 + (b >> 32));
  return true;
}

TALVIXOR_WIDE TALVIXOR_ALWAYS_INLINE __m256i Load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The top bits of the bytes of low, then of high, as 64 bits.
TALVIXOR_WIDE TALVIXOR_ALWAYS_INLINE uint64_t Bits(__m256i low, __m256i high) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

TALVIXOR_WIDE TALVIXOR_ALWAYS_INLINE void StoreIds(DataLine& line, __m128i ids) {
  // Two values of 0..32767 in the low 16-bit lanes, widened to the line's
  // 64-bit IDs.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(line.ids.data()), _mm_cvtepu16_epi64(ids));
}

// Where the kept characters of the line [at, at + size) of a unit's
// buffer are, a line that holds its ID fields: in the buffer when the line
// holds them all; otherwise those it has, then blanks, in the line's own.
TALVIXOR_WIDE TALVIXOR_ALWAYS_INLINE void PlaceKept(const char* at, size_t size,
                                                   const WideSweep& w, DataLine& line) {
  if (__builtin_expect(size >= w.whole, 1)) {
    line.kept_at = at + w.after;
    return;
  }
  char* own = line.kept.data();
  const size_t have = size - w.after;
  if (w.kept <= 32) {
    // The buffer has 32 readable bytes after the line's end.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(own),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + w.after)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(own + have), _mm256_set1_epi8(' '));
  } else {
    CopyShort(own, at + w.after, have);
    std::memset(own + have, ' ', static_cast<size_t>(w.kept) - have);
  }
  line.kept_at = own;
}

// Reads the line [at, at + size) of a unit's buffer: false sends it to the
// field rules.
TALVIXOR_WIDE TALVIXOR_ALWAYS_INLINE bool TakeLine(const char* at, size_t size,
                                                   const WideSweep& w, const Shape& shape,
                                                   DataLine& line) {
  line.record = std::string_view(at, size);
  if (__builtin_expect(size >= w.whole, 1)) {
    line.kept_at = at + w.after;
  } else if (size >= w.after && w.kept <= 32) {
    // A line that ends among its kept characters: those it has, then
    // blanks. The buffer has 32 readable bytes after the line's end.
    char* own = line.kept.data();
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(own),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + w.after)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(own + (size - w.after)),
                        _mm256_set1_epi8(' '));
    line.kept_at = own;
  } else {
    return ReadPlainShapedLine(std::string_view(at, size), SIZE_MAX, shape, w.kept, true, line);
  }
  if (w.wide_pair) {
    return QuickWideIds(at + w.lead, w, line) ||
           ReadPlainShapedLine(std::string_view(at, size), SIZE_MAX, shape, w.kept, true, line);
  }
  // The line in both halves: the sweep looks at both. What it leaves (a
  // TAB in a field of one ID, for one) the 16-byte sweeps may still read.
  __m256i ids;
  if (!QuickIds(_mm256_broadcastsi128_si256(Load16(at + w.lead)), w, ids)) {
    return ReadPlainShapedLine(std::string_view(at, size), SIZE_MAX, shape, w.kept, true, line);
  }
  StoreIds(line, _mm256_castsi256_si128(ids));
  return true;
}

// The line ends and the CRs among the 64 bytes at p, as bits; only the
// first `left` bytes when fewer are data.
struct EndMasks {
  uint64_t lf;
  uint64_t cr;
};

TALVIXOR_WIDE TALVIXOR_ALWAYS_INLINE EndMasks FindEnds(const char* p, size_t left) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i lf_bytes = _mm256_set1_epi8('\n');
  const __m256i cr_bytes = _mm256_set1_epi8('\r');
  EndMasks m;
  m.lf = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lf_bytes))) |
         static_cast<uint64_t>(
             static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf_bytes))))
             << 32;
  const __m256i a_cr = _mm256_cmpeq_epi8(a, cr_bytes);
  const __m256i b_cr = _mm256_cmpeq_epi8(b, cr_bytes);
  const __m256i any_cr = _mm256_or_si256(a_cr, b_cr);
  // Most data have no CR at all: their positions are only worked out when
  // there is one.
  m.cr = 0;
  if (!_mm256_testz_si256(any_cr, any_cr)) {
    m.cr = static_cast<uint32_t>(_mm256_movemask_epi8(a_cr)) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(b_cr))) << 32;
  }
  if (left < 64) {
    m.lf = _bzhi_u64(m.lf, static_cast<unsigned>(left));
    m.cr = _bzhi_u64(m.cr, static_cast<unsigned>(left));
  }
  return m;
}

// Takes the lines of the buffer from pos one at a time, each cut at its
// first CR: after a CR that is not right before an LF. Returns how many.
TALVIXOR_WIDE int TakeEachLine(const char* buffer, size_t& begin, size_t end,
                               const WideSweep& w, const Shape& shape, DataLine* lines,
                               int max) {
  int taken = 0;
  size_t pos = begin;
  for (size_t scan = pos; scan < end && taken < max; scan += 64) {
    uint64_t lf = FindEnds(buffer + scan, end - scan).lf;
    while (lf != 0 && taken < max) {
      const size_t line_end = scan + static_cast<size_t>(_tzcnt_u64(lf));
      lf = _blsr_u64(lf);
      const char* at = buffer + pos;
      const size_t size = LineData(std::string_view(at, line_end - pos)).size();
      if (!TakeLine(at, size, w, shape, lines[taken])) {
        begin = pos;
        return taken;
      }
      ++taken;
      pos = line_end + 1;
    }
  }
  begin = pos;
  return taken;
}

// Reads two lines one at a time, as TakeLine does; returns how many were
// taken before one that needs the field rules.
TALVIXOR_WIDE [[gnu::noinline]] int TakeTwoLines(const char* at0, size_t size0,
                                                 const char* at1, size_t size1,
                                                 const WideSweep& w, const Shape& shape,
                                                 DataLine* lines) {
  if (!TakeLine(at0, size0, w, shape, lines[0])) return 0;
  return TakeLine(at1, size1, w, shape, lines[1]) ? 2 : 1;
}

// Finds the line ends from scan on, 128 bytes at a time, into ends until
// there are at least want of them (up to 127 more) or the data end;
// returns how many. scan moves past the bytes looked at. crs: a CR right
// before an LF among them; stray: a CR elsewhere, in the 128 bytes at
// scan, where the search stops.
TALVIXOR_WIDE [[gnu::noinline]] size_t FindLineEnds(const char* buffer, size_t& scan_at,
                                                    size_t end, size_t want,
                                                    const char** ends, bool& crs,
                                                    bool& stray) {
  const __m256i lf_bytes = _mm256_set1_epi8('\n');
  const __m256i cr_bytes = _mm256_set1_epi8('\r');
  size_t found = 0;
  size_t scan = scan_at;
  for (; found < want && scan < end; scan += 128) {
    const char* const p = buffer + scan;
    const __m256i a = Load32(p), b = Load32(p + 32);
    // Only kReadSlack bytes past the data may be loaded: the second 64
    // bytes are looked at when some of them are data.
    __m256i c = _mm256_setzero_si256(), d = c;
    if (end - scan > 64) {
      c = Load32(p + 64);
      d = Load32(p + 96);
    }
    uint64_t lf0 = Bits(_mm256_cmpeq_epi8(a, lf_bytes), _mm256_cmpeq_epi8(b, lf_bytes));
    uint64_t lf1 = Bits(_mm256_cmpeq_epi8(c, lf_bytes), _mm256_cmpeq_epi8(d, lf_bytes));
    const __m256i ca = _mm256_cmpeq_epi8(a, cr_bytes), cb = _mm256_cmpeq_epi8(b, cr_bytes);
    const __m256i cc = _mm256_cmpeq_epi8(c, cr_bytes), cd = _mm256_cmpeq_epi8(d, cr_bytes);
    const __m256i any_cr = _mm256_or_si256(_mm256_or_si256(ca, cb), _mm256_or_si256(cc, cd));
    // Only the bytes before end are data.
    const size_t left = end - scan;
    uint64_t keep0 = ~uint64_t{0}, keep1 = ~uint64_t{0};
    if (left < 128) {
      keep0 = left < 64 ? _bzhi_u64(keep0, static_cast<unsigned>(left)) : keep0;
      keep1 = left <= 64 ? 0 : _bzhi_u64(keep1, static_cast<unsigned>(left - 64));
      lf0 &= keep0;
      lf1 &= keep1;
    }
    // Most data have no CR at all: their positions are only worked out
    // when there is one.
    if (!_mm256_testz_si256(any_cr, any_cr)) {
      const uint64_t cr0 = Bits(ca, cb) & keep0;
      const uint64_t cr1 = Bits(cc, cd) & keep1;
      if (((cr0 & ~(lf0 >> 1 | lf1 << 63)) | (cr1 & ~(lf1 >> 1))) != 0) {
        stray = true;
        break;
      }
      crs = crs || (cr0 | cr1) != 0;
    }
    // Two ends at a time; past the last, the second is of no use.
    const char** out = ends + found;
    found += static_cast<size_t>(_mm_popcnt_u64(lf0));
    for (; lf0 != 0; out += 2) {
      out[0] = p + _tzcnt_u64(lf0);
      lf0 = _blsr_u64(lf0);
      out[1] = p + _tzcnt_u64(lf0);
      lf0 = _blsr_u64(lf0);
    }
    out = ends + found;
    found += static_cast<size_t>(_mm_popcnt_u64(lf1));
    for (; lf1 != 0; out += 2) {
      out[0] = p + 64 + _tzcnt_u64(lf1);
      lf1 = _blsr_u64(lf1);
      out[1] = p + 64 + _tzcnt_u64(lf1);
      lf1 = _blsr_u64(lf1);
    }
  }
  scan_at = scan;
  return found;
}

// Reads the lines that end at ends[0], ends[1], ... (count of them), two
// at a time, the first starting at `at`; returns how many, fewer than
// count when a line needs the field rules. `at` moves past the lines
// taken. crs: a line may end in CR LF (its record ends before the CR).
// kept: kept characters are read. wide: the shape is a wide_pair one, its
// lines read one at a time.
template <bool crs, bool kept, bool wide>
TALVIXOR_WIDE [[gnu::noinline]] size_t TakeFoundLines(const char*& at,
                                                      const char* const* ends, size_t count,
                                                      const WideSweep& w, const Shape& shape,
                                                      DataLine* lines) {
  auto record_size = [](const char* from, const char* line_end) {
    size_t size = static_cast<size_t>(line_end - from);
    if (crs && size != 0 && line_end[-1] == '\r') --size;
    return size;
  };
  const char* at0 = at;
  const char* const* end = ends;
  DataLine* line = lines;
  const size_t lead = w.lead;
  const size_t after = w.after;
  if constexpr (wide) {
    for (; end != ends + count; ++end, ++line) {
      if (!TakeLine(at0, record_size(at0, end[0]), w, shape, *line)) break;
      at0 = end[0] + 1;
    }
    at = at0;
    return static_cast<size_t>(line - lines);
  }
  for (size_t pairs = count / 2; pairs != 0; --pairs, end += 2, line += 2) {
    const char* const at1 = end[0] + 1;
    const size_t size0 = record_size(at0, end[0]);
    const size_t size1 = record_size(at1, end[1]);
    __m256i ids;
    if (__builtin_expect(std::min(size0, size1) >= after, 1) &&
        QuickIds(_mm256_inserti128_si256(_mm256_castsi128_si256(Load16(at0 + lead)),
                                         Load16(at1 + lead), 1),
                 w, ids)) {
      StoreIds(line[0], _mm256_castsi256_si128(ids));
      StoreIds(line[1], _mm256_extracti128_si256(ids, 1));
      line[0].record = std::string_view(at0, size0);
      line[1].record = std::string_view(at1, size1);
      if (kept) {
        PlaceKept(at0, size0, w, line[0]);
        PlaceKept(at1, size1, w, line[1]);
      } else {
        line[0].kept_at = at0 + after;
        line[1].kept_at = at1 + after;
      }
    } else if (const int taken = TakeTwoLines(at0, size0, at1, size1, w, shape, line);
               taken < 2) {
      if (taken == 1) {
        at0 = at1;
        ++line;
      }
      at = at0;
      return static_cast<size_t>(line - lines);
    }
    at0 = end[1] + 1;
  }
  if (count % 2 != 0 && TakeLine(at0, record_size(at0, end[0]), w, shape, *line)) {
    at0 = end[0] + 1;
    ++line;
  }
  at = at0;
  return static_cast<size_t>(line - lines);
}

}  // namespace

// Line ends are found for up to 256 lines at a time, then those lines are
// read, two at a time. A CR right before an LF ends its record there; the
// first CR elsewhere leaves the lines from it to TakeEachLine.
TALVIXOR_WIDE int TakeShapedLinesWide(const char* buffer, size_t& begin, size_t end,
                                      const Shape& line_shape, int kept, DataLine* lines,
                                      int max) {
  if (!line_shape.one_sweep && !line_shape.wide_pair) {
    return TakeShapedLinesNarrow(buffer, begin, end, line_shape, kept, lines, max);
  }
  const Shape shape = line_shape;
  const WideSweep w = MakeWideSweep(shape, kept);
  // Up to kRound lines at a time; the ends of 128 bytes more may be found,
  // and one of no use after them.
  constexpr size_t kRound = 256;
  const char* ends[kRound + 128 + 1];
  size_t taken = 0;
  const size_t most = static_cast<size_t>(std::max(max, 0));
  const char* at = buffer + begin;  // where the next line starts
  size_t scan = begin;              // the next bytes to look at
  while (taken < most && scan < end) {
    const size_t want = std::min(kRound, most - taken);
    bool crs = false;
    bool stray = false;
    const size_t found = FindLineEnds(buffer, scan, end, want, ends, crs, stray);
    const size_t use = std::min(found, want);
    DataLine* const to = lines + taken;
    const size_t got =
        w.wide_pair
            ? (crs ? TakeFoundLines<true, true, true>(at, ends, use, w, shape, to)
                   : TakeFoundLines<false, true, true>(at, ends, use, w, shape, to))
        : crs ? (kept > 0 ? TakeFoundLines<true, true, false>(at, ends, use, w, shape, to)
                          : TakeFoundLines<true, false, false>(at, ends, use, w, shape, to))
              : (kept > 0 ? TakeFoundLines<false, true, false>(at, ends, use, w, shape, to)
                          : TakeFoundLines<false, false, false>(at, ends, use, w, shape, to));
    taken += got;
    if (got < use) break;
    size_t pos = static_cast<size_t>(at - buffer);
    if (stray) {
      taken += static_cast<size_t>(TakeEachLine(buffer, pos, end, w, shape, lines + taken,
                                                static_cast<int>(most - taken)));
      at = buffer + pos;
      break;
    }
    // The line ends past those wanted are found again from the next line.
    if (found > want) scan = pos;
  }
  begin = static_cast<size_t>(at - buffer);
  return static_cast<int>(taken);
}

#else

int TakeShapedLinesWide(const char* buffer, size_t& begin, size_t end, const Shape& shape,
                        int kept, DataLine* lines, int max) {
  return TakeShapedLinesNarrow(buffer, begin, end, shape, kept, lines, max);
}

#endif
