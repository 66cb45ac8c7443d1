// The layout descriptor: a format text such as "(2X,I5,3X,I5,20A1)" that
// places the ID numbers and the kept characters of a data line. One
// prepared form drives both the reading of a data line and the writing of
// its target line, so the target has the same columns. Reading and writing
// here follow the field rules one piece at a time: this is the reference
// every quicker form of the data path must match byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/io/io_state.h"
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
};

// Prepares a descriptor text: blanks and TABs ignored everywhere, letters in
// either case, the text ends at the ")" closing its first "(". Never fails
// by itself.
PreparedDescriptor PrepareDescriptor(std::string_view text);

// What one data line yields: up to two ID numbers and up to 100 characters.
// The characters are in kept; a line read in a batch may instead leave
// them where they stand in the unit's buffer. kept_at says where they are,
// in either case. The record the line was read from stays in record until
// the next read of its unit or stretch.
struct DataLine {
  std::array<int16_t, 2> ids{};
  const char* kept_at = nullptr;
  std::string_view record;
  std::array<char, kMaxKept> kept{};
};

// Takes ids_per_line ID numbers and kept characters from one record through
// the descriptor, one field at a time. Returns 0, or the error number of a
// bad field or of the faulty place of the descriptor. Values the pieces do
// not reach are 0 and blanks.
int16_t ParseDataLine(std::string_view record, const PreparedDescriptor& d,
                      int ids_per_line, int kept, DataLine& line);

// Appends the target line of ids_per_line IDs and kept characters to out:
// the IDs right-aligned in their fields, the kept characters, blanks for
// the skips (none at the end). Returns 0, or the error number of the faulty
// place of the descriptor when the walk reaches it.
int16_t ComposeDataLine(std::string& out, const PreparedDescriptor& d,
                        int ids_per_line, const int16_t* ids, int kept,
                        const char* chars);

// The characters that ID field `index` (from 0) of the record takes by the
// field rules: up to its width, a comma that ends it early included, never
// past the record's end. first_column is set to its first column (from 1).
// Empty when the descriptor has no such field or the record ends before it.
std::string_view IdFieldText(std::string_view record, const PreparedDescriptor& d, int index,
                             int64_t& first_column);

// True when ID field `index` of the record holds nothing but blanks and
// TABs (or lies past the record's end), so that it reads as 0.
bool IdFieldBlank(std::string_view record, const PreparedDescriptor& d, int index);

// Reads the next record of the data unit for a data line, keeping no more
// of a long line than the columns the descriptor reaches. Returns false at
// the end of data. offset is set to where the line starts in its file, -1
// when that is not known.
bool ReadDataRecord(IoState& io, int16_t unit, const PreparedDescriptor& d,
                    std::string_view& record, int64_t& offset);

// Ends the run with the READ report of a data line that failed with error:
// it names the data file, and the failure tells where the line (at offset)
// and its bad field stand.
[[noreturn]] void FailDataLine(IoState& io, int16_t unit, const PreparedDescriptor& d,
                               int ids_per_line, std::string_view record, int64_t offset,
                               int16_t error);

// Reads the next line of the data unit through the descriptor. Returns false
// at the end of data; a bad field ends the program with a READ report naming
// the data file (FailDataLine).
bool ReadDataLine(IoState& io, int16_t unit, const PreparedDescriptor& d,
                  int ids_per_line, int kept, DataLine& line);

// Writes one line record to the target unit through the descriptor, as
// ComposeDataLine composes it. A faulty place reached ends the program with
// a WRITE report, and nothing of the line reaches the file.
void WriteDataLine(IoState& io, int16_t unit, const PreparedDescriptor& d,
                   int ids_per_line, const int16_t* ids, int kept,
                   const char* chars);
