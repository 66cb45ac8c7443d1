// Reading and writing a data line by its prepared layout descriptor,
// following the field rules one piece at a time: this is the reference every
// quicker form of the data path must match byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/io/io_state.h"
#include "run/layout/delimited.h"
#include "run/layout/descriptor.h"

// What one line of a data file yields, in fixed columns or in separated
// fields alike: up to two ID numbers (16-bit values, or 64-bit ones where
// the layout reads them so), which ID fields are blank (nothing in them:
// the ID reads as 0), and the line's kind. In fixed columns every line is a
// data line, with up to 100 characters kept: they are in kept, or a line
// read in a batch leaves them where they stand in the unit's buffer;
// kept_at says where they are, in either case. The record the line was read
// from stays in record until the next read of its unit or stretch; in
// separated fields it is the whole line with its end, and id_begin and
// id_end say where each ID's number stands in it.
struct DataLine {
  std::array<int64_t, 2> ids{};
  const char* kept_at = nullptr;
  std::string_view record;
  std::array<bool, 2> blank{};
  LineKind kind = LineKind::kData;
  std::array<char, kMaxKept> kept{};
  std::array<size_t, 2> id_begin{};
  std::array<size_t, 2> id_end{};
};

// A line of separated fields as the passes' line record (no kept
// characters: the line is carried whole), and back.
inline void FieldLineRecord(const DelimitedLine& from, DataLine& line) {
  line.record = from.line;
  line.kind = from.kind;
  line.ids = from.ids.ids;
  line.blank = from.ids.blank;
  line.id_begin = from.ids.begin;
  line.id_end = from.ids.end;
  line.kept_at = nullptr;
}
inline DelimitedLine DelimitedLineOf(const DataLine& line) {
  return {line.record, line.kind, DelimitedIds{line.ids, line.blank, line.id_begin, line.id_end}};
}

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
                        int ids_per_line, const int64_t* ids, int kept,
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
[[noreturn]] void FailBadDataLine(IoState& io, int16_t unit, const PreparedDescriptor& d,
                                  int ids_per_line, std::string_view record, int64_t offset,
                                  int16_t error);

// Reads the next line of the data unit through the descriptor. Returns false
// at the end of data; a bad field ends the program with a READ report naming
// the data file (FailBadDataLine).
bool ReadDataLine(IoState& io, int16_t unit, const PreparedDescriptor& d,
                  int ids_per_line, int kept, DataLine& line);

// Writes one line record to the target unit through the descriptor, as
// ComposeDataLine composes it. A faulty place reached ends the program with
// a WRITE report, and nothing of the line reaches the file.
void WriteDataLine(IoState& io, int16_t unit, const PreparedDescriptor& d,
                   int ids_per_line, const int64_t* ids, int kept,
                   const char* chars);
