/*
 * Turns a descriptor text into a list of pieces in one pass, left to right, without backtracking.
 * The scanner hides blanks and letter case, the main loop picks a grammar case from the next
 * character, and each accepted item is appended and adds its columns to the bound on the line
 * length. The first fault stores its number and ends the pass, so with a nonzero error the text
 * after that place was not examined.
 */
#include "run/layout/descriptor.h"

#include <algorithm>

#include "run/io/failure.h"

namespace {

constexpr int kMaxNesting = 16;

// Reads the text of a descriptor: blanks and TABs never count, letters in
// either case.
struct TextScanner {
  std::string_view text;
  size_t pos = 0;

  // Moves pos past blanks, so after a call text[pos] is the character returned, before
  // upper-casing; Number relies on this.
  char Peek() {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos >= text.size()) return '\0';
    char c = text[pos];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // A NUL byte in the text also peeks as '\0', so the position decides whether the text has ended.
  bool AtEnd() { return Peek() == '\0' && pos >= text.size(); }
  void Advance() { ++pos; }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // An unsigned decimal number, blanks inside it ignored. Returns false when
  // none stands here; error is set for one of 2^31 or more.
  bool Number(int64_t& value, int16_t& error) {
    if (!IsDigit(Peek())) return false;
    value = 0;
    while (IsDigit(Peek())) {
      // Growth stops once the value reaches 2^31, which keeps a long run of digits from
      // overflowing; the later digits are still consumed.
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
  // Count and width are both below 2^31, so their product fits 64 bits.
  int64_t columns = kind == PieceKind::kSkip ? count
                    : kind == PieceKind::kId ? width
                                             : count * width;
  d.line_bound = std::min<int64_t>(d.line_bound + columns, int64_t{1} << 40);
  return true;
}

}  // namespace

PreparedDescriptor PrepareDescriptor(std::string_view text) {
  PreparedDescriptor d;
  TextScanner s{text.substr(0, std::min(text.size(), kDescriptorLength))};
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
    // Commas are optional and may repeat, but they do end a number. A blank does not: "(I5 1X)"
    // reads as width 51, and the bare X then fails.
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
        // Without digits Number leaves width at 1, so "3A" means three fields of one column.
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
