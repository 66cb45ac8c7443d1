// The layout descriptor: a format text such as "(2X,I5,3X,I5,20A1)" that
// places the ID numbers and the kept characters of a data line, and its
// grammar. One prepared form drives both the reading of a data line and the
// writing of its target line (data_line.h), so the target has the same
// columns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/layout/limits.h"

enum class PieceKind : uint8_t {
  kSkip,  // nX: n columns passed over, or n blanks written
  kId,    // Iw: one integer field of width w
  kKept,  // kAw: k text fields of width w, one character each
};

struct Piece {
  PieceKind kind;
  int32_t count;  // n of a skip, k of a kept piece, 1 for an ID
  int32_t width;  // w of an ID or kept piece
};

inline constexpr int kMaxPieces = 64;
// The characters of a descriptor text that count (the length of the
// dialogue's answer); the rest is ignored.
inline constexpr size_t kDescriptorLength = 100;

// The pieces of a descriptor text in order. When the text is faulty, the
// pieces before the faulty place are kept and error holds the number that a
// read or write reaching that place fails with (0 when the text is sound).
struct PreparedDescriptor {
  std::array<Piece, kMaxPieces> pieces;
  int size = 0;
  int16_t error = 0;
  // The length of a line that walks every piece (skips, ID widths and kept
  // columns), capped at 2^40.
  int64_t line_bound = 0;
  // The ID fields are read into 64 bits (a wide run), not 16.
  bool wide_ids = false;
};

// Prepares a descriptor text: blanks and TABs ignored everywhere, letters in
// either case, the text ends at the ")" closing its first "(". Never fails
// by itself.
PreparedDescriptor PrepareDescriptor(std::string_view text);
