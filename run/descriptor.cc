#include "run/descriptor.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "run/failure.h"
#include "run/record_io.h"
#include "run/records.h"
#include "run/shaped_line.h"
#include "run/units.h"

namespace {

constexpr int kMaxNesting = 16;

// Reads the text of a descriptor: blanks and TABs never count, letters in
// either case.
struct TextScanner {
  std::string_view text;
  size_t pos = 0;

  char Peek() {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos >= text.size()) return '\0';
    char c = text[pos];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  bool AtEnd() { return Peek() == '\0' && pos >= text.size(); }
  void Advance() { ++pos; }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // An unsigned decimal number, blanks inside it ignored. Returns false when
  // none stands here; error is set for one of 2^31 or more.
  bool Number(int64_t& value, int16_t& error) {
    if (!IsDigit(Peek())) return false;
    value = 0;
    while (IsDigit(Peek())) {
      if (value < (int64_t{1} << 31)) value = value * 10 + (text[pos] - '0');
      Advance();
    }
    if (value >= (int64_t{1} << 31)) error = kErrBigNumber;
    return true;
  }
};

bool AddPiece(PreparedDescriptor& d, PieceKind kind, int64_t count, int64_t width) {
  if (d.size == kMaxPieces) {
    d.error = kErrBadChar;
    return false;
  }
  d.pieces[d.size++] = Piece{kind, static_cast<int32_t>(count),
                             static_cast<int32_t>(width)};
  int64_t columns = kind == PieceKind::kSkip ? count
                    : kind == PieceKind::kId ? width
                                             : count * width;
  d.line_bound = std::min<int64_t>(d.line_bound + columns, int64_t{1} << 40);
  return true;
}

// An integer field that lies wholly in the record and holds nothing but
// digits, blanks and TABs, read in one sweep. Returns false when the field
// needs the general rules (a sign, a comma, a radix, a bad character, or a
// value outside the 16-bit range, which those rules report).
inline bool QuickIntegerFieldScalar(const char* p, size_t width, int16_t& value) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
    } else if (c != ' ' && c != '\t') {
      return false;
    }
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
inline bool QuickIntegerField(const char* p, size_t width, int16_t& value) {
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
    return QuickIntegerFieldScalar(p, width, value);
  }
  // The digit values, blanks as 0, the last column moved to the top byte;
  // the first column (most significant) stands in the lowest byte.
  uint64_t y = (x & (kOnes * 0x0F) & ((digits >> 7) * 0xFF)) << (8 * (8 - width));
  y = (y * 10 + (y >> 8)) & 0x00FF00FF00FF00FFULL;
  y = (y * 100 + (y >> 16)) & 0x0000FFFF0000FFFFULL;
  y = (y * 10000 + (y >> 32)) & 0x00000000FFFFFFFFULL;
  if (y > 32767) return false;
  value = static_cast<int16_t>(y);
  return true;
}

// Where a composed record goes: a text, or the write buffer of a unit that
// takes very long records out a block at a time.
struct LineSink {
  std::string& out;
  Unit* unit = nullptr;
  size_t block = 0;
  bool flushed = false;  // part of the record has reached the file

  void Blanks(uint64_t n) {
    while (n > 0) {
      size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, 64 * 1024));
      out.append(chunk, ' ');
      n -= chunk;
      if (unit != nullptr && out.size() >= 4 * block) {
        FlushFullBlocks(*unit, block);
        flushed = true;
      }
    }
  }
};

int16_t Compose(LineSink& sink, const PreparedDescriptor& d, int ids_per_line,
                const int16_t* ids, int kept, const char* chars) {
  std::string& out = sink.out;
  int need_ids = std::clamp(ids_per_line, 0, 2);
  int need_chars = std::clamp(kept, 0, kMaxKept);
  int got_ids = 0;
  int got_chars = 0;
  uint64_t pending = 0;  // blanks written only when a character follows
  if (need_ids == 0 && need_chars == 0) return 0;
  for (int i = 0; i < d.size; ++i) {
    const Piece& p = d.pieces[i];
    switch (p.kind) {
      case PieceKind::kSkip:
        pending += static_cast<uint64_t>(p.count);
        break;
      case PieceKind::kId: {
        if (got_ids == need_ids) {
          pending += static_cast<uint64_t>(p.width);
          break;
        }
        sink.Blanks(pending);
        pending = 0;
        if (p.width > 64) {
          // Wider than any number: the digits right-aligned after blanks.
          sink.Blanks(static_cast<uint64_t>(p.width) - 64);
        }
        AppendInteger(out, ids[got_ids++], std::min<int32_t>(p.width, 64));
        break;
      }
      case PieceKind::kKept:
        for (int32_t j = 0; j < p.count; ++j) {
          if (got_chars == need_chars) {
            pending += static_cast<uint64_t>(p.count - j) * static_cast<uint64_t>(p.width);
            break;
          }
          sink.Blanks(pending + static_cast<uint64_t>(p.width) - 1);
          pending = 0;
          out.push_back(chars[got_chars++]);
        }
        break;
    }
    if (got_ids == need_ids && got_chars == need_chars) return 0;
  }
  return d.error;
}

}  // namespace

namespace {

PreparedDescriptor PreparePieces(std::string_view text);

// Finds the dialogue's shape in a sound descriptor.
void FindShape(PreparedDescriptor& d) {
  PreparedDescriptor::Shape shape;
  int i = 0;
  auto is = [&](PieceKind kind) { return i < d.size && d.pieces[i].kind == kind; };
  auto small_id = [&] { return is(PieceKind::kId) && d.pieces[i].width <= 8; };
  constexpr int kMaxSkip = 1 << 20;
  if (is(PieceKind::kSkip) && d.pieces[i].count <= kMaxSkip) shape.lead = d.pieces[i++].count;
  if (!small_id()) return;
  shape.width1 = d.pieces[i++].width;
  shape.ids = 1;
  if (is(PieceKind::kSkip) && i + 1 < d.size && d.pieces[i + 1].kind == PieceKind::kId &&
      d.pieces[i].count <= kMaxSkip) {
    shape.gap = d.pieces[i++].count;
  }
  if (small_id()) {
    shape.width2 = d.pieces[i++].width;
    shape.ids = 2;
  } else if (shape.gap != 0) {
    return;
  }
  if (is(PieceKind::kKept) && d.pieces[i].width == 1) shape.kept = d.pieces[i++].count;
  shape.usable = i == d.size && d.error == 0;
  const int offset2 = shape.width1 + shape.gap;
  shape.ids_end = shape.lead + offset2 + shape.width2;
  shape.offset2 = offset2;
  shape.pair_sweep = shape.ids == 2 && offset2 + shape.width2 <= 16;
  if (shape.pair_sweep) {
    shape.fields = ((1u << shape.width1) - 1) | ((1u << shape.width2) - 1) << offset2;
    shape.inner = shape.fields & ~(1u | 1u << offset2);
    shape.sweep_bytes = std::max(16, offset2 + 8);
    shape.shift1 = 8 * (8 - shape.width1);
    shape.shift2 = 8 * (8 - shape.width2);
  }
  d.shape = shape;
}

}  // namespace

PreparedDescriptor PrepareDescriptor(std::string_view text) {
  PreparedDescriptor d = PreparePieces(text);
  FindShape(d);
  return d;
}

namespace {

PreparedDescriptor PreparePieces(std::string_view text) {
  PreparedDescriptor d;
  TextScanner s{text.substr(0, std::min<size_t>(text.size(), 100))};
  if (s.Peek() != '(') {
    d.error = kErrNoParen;
    return d;
  }
  s.Advance();
  int depth = 1;
  for (;;) {
    char c = s.Peek();
    if (s.AtEnd()) {
      d.error = kErrUnclosed;
      return d;
    }
    int64_t n = 0;
    int16_t error = 0;
    if (c == ',') {
      s.Advance();
    } else if (c == ')') {
      s.Advance();
      if (--depth == 0) return d;
    } else if (c == '(') {
      if (++depth > kMaxNesting) {
        d.error = kErrDeepNesting;
        return d;
      }
      s.Advance();
    } else if (TextScanner::IsDigit(c)) {
      s.Number(n, error);
      if (error != 0) {
        d.error = error;
        return d;
      }
      c = s.Peek();
      if (c == 'X' || c == 'A') {
        s.Advance();
        int64_t width = 1;
        if (c == 'A' && s.Number(width, error) && error != 0) {
          d.error = error;
          return d;
        }
        if (n == 0 || width == 0) {
          d.error = kErrZeroCount;
          return d;
        }
        if (!AddPiece(d, c == 'X' ? PieceKind::kSkip : PieceKind::kKept, n,
                      c == 'X' ? 0 : width)) {
          return d;
        }
      } else if (c == 'I' || c == '(' || c == ',' || c == ')') {
        d.error = kErrBadRepeat;
        return d;
      } else if (s.AtEnd()) {
        d.error = kErrUnclosed;
        return d;
      } else {
        d.error = kErrBadChar;
        return d;
      }
    } else if (c == 'X') {
      d.error = kErrSkipCount;
      return d;
    } else if (c == 'I' || c == 'A') {
      s.Advance();
      int64_t width = 1;
      bool has = s.Number(width, error);
      if (error != 0) {
        d.error = error;
        return d;
      }
      if (c == 'I' && !has) {
        d.error = kErrMissingNumber;
        return d;
      }
      if (width == 0) {
        d.error = kErrZeroCount;
        return d;
      }
      if (!AddPiece(d, c == 'I' ? PieceKind::kId : PieceKind::kKept, 1, width)) {
        return d;
      }
    } else {
      d.error = kErrBadChar;
      return d;
    }
  }
}

}  // namespace

// The value of a field of 1..8 columns whose digit values (blanks as 0)
// stand in the low bytes of y, the first column lowest; higher bytes are
// passed over.
TALVIXOR_ALWAYS_INLINE uint64_t FieldValue(uint64_t y, int width) {
  y <<= 8 * (8 - width);
  y = (y * 10 + (y >> 8)) & 0x00FF00FF00FF00FFULL;
  y = (y * 100 + (y >> 16)) & 0x0000FFFF0000FFFFULL;
  return (y * 10000 + (y >> 32)) & 0x00000000FFFFFFFFULL;
}

#if defined(__SSE2__)
// Both ID fields of a two-ID line whose fields lie within 16 columns from
// the first, with 16 bytes readable there, checked in one sweep: accepted
// when every column of both fields is a digit or a blank and no blank
// follows a digit within a field (right-aligned numbers; blanks before
// them read as leading zeros). Anything else (a TAB among them too) is
// left to the word-at-a-time reading.
TALVIXOR_ALWAYS_INLINE bool QuickIdPair(const char* p, const PreparedDescriptor::Shape& shape,
                                        int16_t& id1, int16_t& id2) {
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
  if ((both & 0xFFFF8000FFFF8000ULL) != 0) return false;
  const uint64_t v1 = both & 0xFFFF;
  const uint64_t v2 = both >> 32;
  id1 = static_cast<int16_t>(v1);
  id2 = static_cast<int16_t>(v2);
  return true;
}
#endif

// Reads a line of the dialogue's shape as ParseShapedLine does, in every
// case.
[[gnu::noinline]] bool ParseShapedLineInFull(std::string_view record, size_t readable,
                                             const PreparedDescriptor::Shape& shape, int kept,
                                             bool borrow, DataLine& line) {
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
    const size_t end1 = first + static_cast<size_t>(shape.width1);
    if (size < end1 || readable < first + 8 ||
        !QuickIntegerField(data + first, static_cast<size_t>(shape.width1), line.ids[0])) {
      return false;
    }
    line.ids[1] = 0;
    if (shape.ids == 2) {
      const size_t second = end1 + static_cast<size_t>(shape.gap);
      if (size < after || readable < second + 8 ||
          !QuickIntegerField(data + second, static_cast<size_t>(shape.width2), line.ids[1])) {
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

// Reads a line of the dialogue's shape when its ID fields are plain; false
// sends the line to the field rules. readable bytes from the record's start
// may be loaded (at least its size). borrow says the record lies in a
// unit's read buffer, with the buffer's kReadSlack bytes after it at the
// least; when it holds every kept character, kept_at then points into it.
// The usual line of a batch, two IDs in one sweep, is read here; every
// other case in ParseShapedLineInFull.
TALVIXOR_ALWAYS_INLINE bool ParseShapedLine(std::string_view record, size_t readable,
                                            const PreparedDescriptor::Shape& shape, int kept,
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
  return ParseShapedLineInFull(record, readable, shape, kept, borrow, line);
}

bool FitsShape(const PreparedDescriptor& d, int ids_per_line, int kept) {
  return d.shape.usable && ids_per_line == d.shape.ids && kept >= 0 && kept <= d.shape.kept;
}

int16_t ParseDataLine(std::string_view record, const PreparedDescriptor& d,
                      int ids_per_line, int kept, DataLine& line) {
  if (FitsShape(d, ids_per_line, kept) &&
      ParseShapedLine(record, record.size(), d.shape, kept, false, line)) {
    return 0;
  }
  return ParseDataLineByFields(record, d, ids_per_line, kept, line);
}

int16_t ParseDataLineByFields(std::string_view record, const PreparedDescriptor& d,
                              int ids_per_line, int kept, DataLine& line) {
  int need_ids = std::clamp(ids_per_line, 0, 2);
  int need_chars = std::clamp(kept, 0, kMaxKept);
  int got_ids = 0;
  int got_chars = 0;
  line.ids = {0, 0};
  line.kept_at = line.kept.data();
  std::fill(line.kept.begin(), line.kept.begin() + need_chars, ' ');
  if (need_ids == 0 && need_chars == 0) return 0;
  size_t pos = 0;
  for (int i = 0; i < d.size; ++i) {
    const Piece& p = d.pieces[i];
    switch (p.kind) {
      case PieceKind::kSkip:
        SkipColumns(record, pos, p.count);
        break;
      case PieceKind::kId:
        if (got_ids == need_ids) {
          SkipColumns(record, pos, p.width);
          break;
        }
        if (int16_t error = ReadIntegerField(record, pos, p.width, line.ids[got_ids])) {
          return error;
        }
        ++got_ids;
        break;
      case PieceKind::kKept:
        for (int32_t j = 0; j < p.count; ++j) {
          if (got_chars == need_chars) {
            SkipColumns(record, pos, int64_t{p.count - j} * p.width);
            break;
          }
          ReadTextField(record, pos, p.width, &line.kept[got_chars++], 1);
        }
        break;
    }
    if (got_ids == need_ids && got_chars == need_chars) return 0;
  }
  return d.error;
}

std::string_view IdFieldText(std::string_view record, const PreparedDescriptor& d, int index,
                             int64_t& first_column) {
  size_t pos = 0;
  int id = 0;
  for (int i = 0; i < d.size; ++i) {
    const Piece& p = d.pieces[i];
    if (p.kind != PieceKind::kId) {
      // A kept piece moves on by its columns, as reading its characters does.
      SkipColumns(record, pos, p.kind == PieceKind::kSkip ? int64_t{p.count}
                                                          : int64_t{p.count} * p.width);
      continue;
    }
    const size_t start = pos;
    int16_t value = 0;
    // The position moves the same way whether the field is sound or not.
    ReadIntegerField(record, pos, p.width, value);
    if (id++ == index) {
      first_column = static_cast<int64_t>(start) + 1;
      return record.substr(start, pos - start);
    }
  }
  first_column = static_cast<int64_t>(pos) + 1;
  return {};
}

bool IdFieldBlank(std::string_view record, const PreparedDescriptor& d, int index) {
  int64_t column = 0;
  for (char c : IdFieldText(record, d, index, column)) {
    if (c != ' ' && c != '\t' && c != ',') return false;
  }
  return true;
}

namespace {

// Where a record that failed to read stands: its first ID field that the
// field rules refuse, its columns and characters.
DataLineFault LocateFault(std::string_view record, const PreparedDescriptor& d,
                          int ids_per_line, int64_t line_offset) {
  DataLineFault fault;
  fault.line_offset = line_offset;
  for (int i = 0; i < std::clamp(ids_per_line, 0, 2); ++i) {
    int64_t first = 0;
    std::string_view text = IdFieldText(record, d, i, first);
    size_t pos = 0;
    int16_t value = 0;
    if (ReadIntegerField(text, pos, static_cast<int64_t>(text.size()), value) != 0) {
      fault.first_column = first;
      fault.last_column = first + static_cast<int64_t>(text.size()) - 1;
      fault.field = std::string(text);
      break;
    }
  }
  return fault;
}

}  // namespace

bool ReadDataLine(IoState& io, int16_t unit, const PreparedDescriptor& d,
                  int ids_per_line, int kept, DataLine& line) {
  std::string_view record;
  Unit* u = FindUnit(io, unit);
  int64_t line_offset = -1;
  if (u != nullptr && u->kind == UnitKind::kFile) {
    if (!u->WrittenLast) line_offset = u->file_pos - static_cast<int64_t>(u->end - u->begin);
    if (!ReadFileRecord(*u, io.block_size, record)) return false;
  } else if (!ReadRecord(io, unit, record)) {
    return false;
  }
  if (int16_t error = ParseDataLine(record, d, ids_per_line, kept, line)) {
    FailDataLine(error, UnitName(io, unit), LocateFault(record, d, ids_per_line, line_offset));
  }
  line.record = record;
  return true;
}

// A write that composes its lines of the dialogue's shape straight in the
// unit's buffer: lines short enough that making room for them costs little.
static bool ComposedInPlace(const PreparedDescriptor& d, int ids_per_line, int kept) {
  return FitsShape(d, ids_per_line, kept) && ShapedLength(d.shape, kept) <= 4096;
}

static void ComposeShapedLine(std::string& out, const PreparedDescriptor::Shape& shape,
                              const int16_t* ids, int kept, const char* chars) {
  const size_t base = out.size();
  out.resize(base + ShapedLength(shape, kept) + kSlack);
  char* end = PutShapedLine(out.data() + base, shape, ids, kept, chars);
  out.resize(static_cast<size_t>(end - out.data()));
}

namespace {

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

// Line ends are found 64 bytes at a time; a record is cut at its first CR,
// which is the one before its LF unless a CR elsewhere was seen near it.
int TakeShapedLines(const char* buffer, size_t& begin, size_t end,
                    const PreparedDescriptor& d, int kept, DataLine* lines, int max) {
  const PreparedDescriptor::Shape shape = d.shape;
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

int ReadDataLines(IoState& io, int16_t unit, const PreparedDescriptor& d,
                  int ids_per_line, int kept, DataLine* lines, int max) {
  Unit* u = FindUnit(io, unit);
  if (u != nullptr && u->kind == UnitKind::kFile && !u->WrittenLast && u->begin < u->end &&
      FitsShape(d, ids_per_line, kept)) {
    // Whole lines in the buffer, of plain fields: taken here. The first
    // line that is not stays for the general reading below or next time.
    if (int n = TakeShapedLines(u->buffer.data(), u->begin, u->end, d, kept, lines, max)) {
      return n;
    }
  }
  return ReadDataLine(io, unit, d, ids_per_line, kept, lines[0]) ? 1 : 0;
}

void WriteDataLines(IoState& io, int16_t unit, const PreparedDescriptor& d,
                    int ids_per_line, const DataLine* lines, int count, int kept) {
  if (count <= 0) return;
  Unit* u = FindUnit(io, unit);
  if (u == nullptr || u->kind != UnitKind::kFile || !ComposedInPlace(d, ids_per_line, kept)) {
    for (int i = 0; i < count; ++i) {
      WriteDataLine(io, unit, d, ids_per_line, lines[i].ids.data(), kept, lines[i].kept_at);
    }
    return;
  }
  // Composed straight into the unit's buffer, room made for a few lines at
  // a time (small enough to be cleared by plain stores, where a larger
  // clearing takes the slower string instruction), and written out at the
  // same records as line by line: as soon as a block is full.
  std::string& out = BeginFileRecord(*u);
  // Held apart from the tables: the characters stored below could change
  // them for all the compiler knows.
  const PreparedDescriptor::Shape shape = d.shape;
  const size_t block_size = io.block_size;
  const size_t line_room = ShapedLength(shape, kept) + 2;
  const int lines_per_room = static_cast<int>(std::max<size_t>(1, 1536 / line_room));
  int i = 0;
  while (i < count) {
    const size_t base = out.size();
    const int last = std::min(count, i + lines_per_room);
    out.resize(base + static_cast<size_t>(last - i) * line_room + kSlack);
    char* const start = out.data();
    char* at = start + base;
    while (i < last && static_cast<size_t>(at - start) < block_size) {
      at = PutShapedLine(at, shape, lines[i].ids.data(), kept, lines[i].kept_at);
      std::memcpy(at, "\r\n", 2);
      at += 2;
      ++i;
    }
    out.resize(static_cast<size_t>(at - start));
    FlushFullBlocks(*u, block_size);
  }
}

int16_t ComposeDataLine(std::string& out, const PreparedDescriptor& d,
                        int ids_per_line, const int16_t* ids, int kept,
                        const char* chars) {
  if (FitsShape(d, ids_per_line, kept)) {
    ComposeShapedLine(out, d.shape, ids, kept, chars);
    return 0;
  }
  return ComposeDataLineByFields(out, d, ids_per_line, ids, kept, chars);
}

int16_t ComposeDataLineByFields(std::string& out, const PreparedDescriptor& d,
                                int ids_per_line, const int16_t* ids, int kept,
                                const char* chars) {
  LineSink sink{out};
  return Compose(sink, d, ids_per_line, ids, kept, chars);
}

void WriteDataLine(IoState& io, int16_t unit, const PreparedDescriptor& d,
                   int ids_per_line, const int16_t* ids, int kept,
                   const char* chars) {
  Unit* u = FindUnit(io, unit);
  if (u == nullptr || u->kind != UnitKind::kFile) {
    std::string record;
    LineSink sink{record};
    if (int16_t error = Compose(sink, d, ids_per_line, ids, kept, chars)) {
      Fail(error, kOpWrite, UnitName(io, unit));
    }
    WriteLineRecord(io, unit, record);
    return;
  }
  std::string& out = BeginFileRecord(*u);
  size_t mark = out.size();
  if (ComposedInPlace(d, ids_per_line, kept)) {
    ComposeShapedLine(out, d.shape, ids, kept, chars);
    EndFileRecord(*u, io.block_size);
    return;
  }
  LineSink sink{out, u, io.block_size};
  if (int16_t error = Compose(sink, d, ids_per_line, ids, kept, chars)) {
    // Nothing of a line that could not be written reaches the file (unless
    // a huge run of blanks already went out).
    if (!sink.flushed) out.resize(mark);
    Fail(error, kOpWrite, u->name);
  }
  EndFileRecord(*u, io.block_size);
}
