// The layout descriptor: a format text such as "(2X,I5,3X,I5,20A1)" that
// places the ID numbers and the kept characters of a data line. One
// prepared form drives both the reading of a data line and the writing of
// its target line, so the target has the same columns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/io_state.h"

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
inline constexpr int kMaxKept = 100;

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
  // The shape the data layout dialogue builds, "([aX,]Iw[,[bX,]Iw][,kA1])"
  // with ID widths up to 8, found in a sound text: such lines are read and
  // written without walking the pieces.
  struct Shape {
    bool usable = false;
    int ids = 0;
    int lead = 0;  // columns before the first ID
    int gap = 0;   // columns between the IDs
    int width1 = 0;
    int width2 = 0;
    int kept = 0;  // kept characters after the last ID
    // Derived for the quick reading of both IDs in one 16-byte sweep
    // (pair_sweep: two IDs within 16 columns of the first).
    bool pair_sweep = false;
    int ids_end = 0;       // the column after the last ID
    int offset2 = 0;       // the second ID's first column, from the first ID's
    uint32_t fields = 0;   // the columns of both IDs in the sweep, as bits
    uint32_t inner = 0;    // those columns but the first of each ID
    int sweep_bytes = 0;   // bytes the sweep loads from the first ID's column
    int shift1 = 0;        // bits that move each ID's last column to the top
    int shift2 = 0;        // of a word
  } shape;
};

// Prepares a descriptor text: blanks and TABs ignored everywhere, letters in
// either case, the text ends at the ")" closing its first "(". Never fails
// by itself.
PreparedDescriptor PrepareDescriptor(std::string_view text);

// What one data line yields: up to two ID numbers and up to 100 characters.
// The characters are in kept; a line read in a batch may instead leave
// them where they stand in the unit's buffer. kept_at says where they are,
// in either case.
// The record the line was read from stays in record until the next read of
// its unit or stretch.
struct DataLine {
  std::array<int16_t, 2> ids{};
  const char* kept_at = nullptr;
  std::string_view record;
  std::array<char, kMaxKept> kept{};
};

// Takes ids_per_line ID numbers and kept characters from one record through
// the descriptor. Returns 0, or the error number of a bad field or of the
// faulty place of the descriptor. Values the pieces do not reach are 0 and
// blanks.
int16_t ParseDataLine(std::string_view record, const PreparedDescriptor& d,
                      int ids_per_line, int kept, DataLine& line);

// The same two operations by the field rules applied one field at a time,
// with nothing taken short: what ParseDataLine and ComposeDataLine do for a
// line that is not of the dialogue's shape, and the yardstick they must
// match byte for byte for one that is.
int16_t ParseDataLineByFields(std::string_view record, const PreparedDescriptor& d,
                              int ids_per_line, int kept, DataLine& line);
int16_t ComposeDataLineByFields(std::string& out, const PreparedDescriptor& d,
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

// Reads the next line of the data unit through the descriptor. Returns false
// at the end of data; a bad field ends the program with a READ report naming
// the data file, the failure telling where the line and its bad field stand.
bool ReadDataLine(IoState& io, int16_t unit, const PreparedDescriptor& d,
                  int ids_per_line, int kept, DataLine& line);

// Reads up to max lines of the data unit as ReadDataLine reads them, one
// after the other, into lines; returns how many (at least 1), or 0 at the
// end of data. Lines of the dialogue's shape come straight from the unit's
// buffer, their kept characters left there (kept_at) until the next read of
// the unit; any other line is read as ReadDataLine reads it.
int ReadDataLines(IoState& io, int16_t unit, const PreparedDescriptor& d,
                  int ids_per_line, int kept, DataLine* lines, int max);

// A read or write of ids_per_line IDs and kept characters that the
// dialogue's shape of the descriptor serves.
bool FitsShape(const PreparedDescriptor& d, int ids_per_line, int kept);

// Takes up to max whole lines of the dialogue's shape from buffer[begin,
// end), kReadSlack readable bytes following, as ReadDataLines takes them:
// stops before the first line that needs the field rules and before a line
// whose end is not in the buffer. begin moves past the lines taken. The
// caller sees that the reading fits the shape (ids_per_line and kept).
int TakeShapedLines(const char* buffer, size_t& begin, size_t end,
                    const PreparedDescriptor& d, int kept, DataLine* lines, int max);

// Writes one line record to the target unit through the descriptor: the
// ids_per_line new ID numbers right-aligned in their fields, the kept
// characters, blanks for the skips. A faulty place reached ends the program
// with a WRITE report.
void WriteDataLine(IoState& io, int16_t unit, const PreparedDescriptor& d,
                   int ids_per_line, const int16_t* ids, int kept,
                   const char* chars);

// Writes count lines as WriteDataLine writes them, in their order: the ids
// and the kept characters at kept_at of each.
void WriteDataLines(IoState& io, int16_t unit, const PreparedDescriptor& d,
                    int ids_per_line, const DataLine* lines, int count, int kept);

// Composes the target line that WriteDataLine writes, for tests. Returns 0
// or the error number.
int16_t ComposeDataLine(std::string& out, const PreparedDescriptor& d,
                        int ids_per_line, const int16_t* ids, int kept,
                        const char* chars);
