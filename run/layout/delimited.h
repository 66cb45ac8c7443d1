// The delimited layout: a data line of fields parted by a separator, the ID
// fields named by their numbers, as edge lists are kept in tab-separated,
// space-separated and CSV files. Here are its rules, on one line at a time
// (the line with its end, LF or CR LF, or none for a last line that has
// none): what kind of line it is, where its ID fields stand and what they
// hold, and the target line with new IDs in their place and every other byte
// as it was. The quicker sweeps of run/fast must give the same.
//
// A field is the text between two separators (or the line's start or end).
// A field that begins with a double quote (after any blanks and TABs that
// do not part fields) is quoted, as in CSV: it runs to the quote that
// closes it and may hold the separator and doubled quotes; what follows the
// closing quote up to the next separator still belongs to the field. A
// line does not go on past its line end, in quotes or not. Only the fields
// up to the last ID field are looked at.
//
// An ID field holds a whole number: blanks and TABs, an optional sign, one
// or more digits 0-9, blanks and TABs; in a quoted field all of that stands
// inside the quotes. Its value must lie in the 64-bit range. A field of
// blanks alone, or an empty one (quoted or not), holds no ID: such a line
// is dropped as one with a blank ID field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How the fields of a line are parted.
enum class SeparatorKind : uint8_t {
  kCharacter,   // by every one given character: two in a row part an empty field
  kWhitespace,  // by runs of blanks and TABs; those at the start and end part nothing
};

// The delimited layout of one data file.
struct DelimitedLayout {
  SeparatorKind kind = SeparatorKind::kCharacter;
  char separator = '\t';  // with kCharacter
  int ids = 2;            // ID fields a line: 1 or 2
  std::array<int32_t, 2> fields = {1, 2};  // their numbers, counted from 1
  // The characters that begin a comment line: its first byte (with the
  // whitespace separator, its first byte after blanks and TABs).
  std::string comments = "#%";
  bool drop_comments = false;  // comment and blank lines are dropped, not copied
  int64_t header = 0;          // the lines at the start that are copied unchanged
};

// The highest number an ID field may have.
inline constexpr int32_t kMaxFieldNumber = 1000000;

// Sets the separator from its name: "tab", "comma", "space", "whitespace",
// or one character (not a digit, a double quote, a line end or NUL).
// Returns false, layout unchanged, for any other text.
bool ParseSeparator(std::string_view text, DelimitedLayout& layout);

// The name of the layout's separator, as ParseSeparator takes it.
std::string SeparatorName(const DelimitedLayout& layout);

// The kinds of line.
enum class LineKind : uint8_t {
  kData,     // a line of fields, read for its IDs
  kComment,  // begins with a comment character
  kBlank,    // nothing but blanks and TABs before its line end
  kHeader,   // one of the first lines, which the reader takes as they are
};

// Where the line's data end: before its line end (LF, CR LF, or a last CR).
size_t LineDataEnd(std::string_view line);

// The kind of a line that is not a header line: comment, blank or data.
LineKind KindOfLine(std::string_view line, const DelimitedLayout& layout);

// What a data line's ID fields hold, and where they stand.
struct DelimitedIds {
  std::array<int64_t, 2> ids = {0, 0};
  // The field holds no number (blanks alone, or nothing); its id is 0.
  std::array<bool, 2> blank = {false, false};
  // The number's characters (sign and digits) in the line: [begin, end).
  // For a blank field, an empty span where the field's text begins.
  std::array<size_t, 2> begin = {0, 0};
  std::array<size_t, 2> end = {0, 0};
};

// Why a data line cannot be read.
enum class DelimitedFault : uint8_t {
  kNone,
  kTooFewFields,  // the line ends before an ID field
  kNotANumber,    // an ID field holds something else than a whole number
  kOutOfRange,    // an ID field's number lies outside the 64-bit range
};

// The fault of a data line, with what the report needs.
struct DelimitedError {
  DelimitedFault fault = DelimitedFault::kNone;
  int32_t field = 0;        // the field's number, from 1
  int32_t fields_seen = 0;  // kTooFewFields: the fields the line has
  std::string_view text;    // the field's text, inside its quotes for a quoted one
};

// Reads the ID fields of a data line. Returns kNone and fills ids, or the
// first fault in the order of the fields in the line, described in error.
DelimitedFault ParseDelimitedLine(std::string_view line, const DelimitedLayout& layout,
                                  DelimitedIds& ids, DelimitedError& error);

// One line of a delimited data file as it is read: the line with its end,
// its kind and, for a data line, its IDs. line points into the buffer it
// was read from.
struct DelimitedLine {
  std::string_view line;
  LineKind kind = LineKind::kData;
  DelimitedIds ids;
};

// Reads a line that is not a header line by the rules above: its kind and,
// for a data line, its IDs (ParseDelimitedLine, whose fault it returns).
DelimitedFault ReadDelimitedLine(std::string_view line, const DelimitedLayout& layout,
                                 DelimitedLine& out, DelimitedError& error);

// The new IDs of a data line to be written, in the order of its ID fields.
using NewIds = std::array<int64_t, 2>;

// Appends to out the target line of a data line read by ParseDelimitedLine:
// the line as it was, its end included, with each ID's number replaced by
// the new ID in decimal, unpadded (a quoted ID stays in its quotes).
void ComposeDelimitedLine(std::string& out, std::string_view line, const DelimitedLayout& layout,
                          const DelimitedIds& ids, const int64_t* new_ids);

// The text of a whole number, as it is read in an ID field (without
// quotes): sets value and returns kNone, sets blank for a text of blanks
// alone (value 0), or returns kNotANumber or kOutOfRange. begin and end
// are set to the number's characters in text.
DelimitedFault ParseWholeNumber(std::string_view text, int64_t& value, bool& blank,
                                size_t& begin, size_t& end);
