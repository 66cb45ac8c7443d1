// The failure report: every input or output failure ends the run through one
// path. The layer that finds the failure throws IoFailure; the driver's top
// catches it once, writes the report, closes the files and exits with 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Error numbers of the record, file and descriptor layers.
enum : int16_t {
  kErrValueRange = 6100,      // integer field outside -32768..32767
  kErrBadInteger = 6101,      // character that does not fit an integer constant
  kErrSecondHash = 6302,      // second "#" in an integer field
  kErrBadRadix = 6303,        // radix outside 2..36
  kErrRewindDevice = 6403,    // console or other device rewound
  kErrReadAfterEnd = 6405,    // file read again after its end without a rewind
  kErrLineTooLong = 6407,     // typed line longer than 130 characters
  kErrOpenInvalid = 6412,     // open request the platform finds invalid
  kErrAlreadyOpen = 6413,     // file another unit is connected to
  kErrAccess = 6414,          // access refused
  kErrExists = 6415,          // existing file opened as new
  kErrNotFound = 6416,        // missing file opened as existing
  kErrNoHandles = 6417,       // no more files to give
  kErrTooManyUnits = 6418,    // 20 units connected already
  kErrWriteRefused = 6421,    // write refused
  kErrDiskFull = 6422,        // disk full
  kErrReadFailed = 6500,      // platform error while reading
  kErrEndOfData = 6501,       // end of data on a read that has no end branch
  kErrMissingNumber = 6980,   // descriptor: number missing
  kErrNoParen = 6981,         // descriptor: text does not begin with "("
  kErrZeroCount = 6982,       // descriptor: count of 0
  kErrBadRepeat = 6983,       // descriptor: count before a piece that cannot be repeated
  kErrSkipCount = 6984,       // descriptor: "X" without a count
  kErrDeepNesting = 6986,     // descriptor: parentheses nested more than 16 deep
  kErrUnclosed = 6988,        // descriptor: text ends before its closing ")"
  kErrBadChar = 6989,         // descriptor: character that cannot stand there
  kErrBigNumber = 6991,       // descriptor: number of 2^31 or more
};

// The statement words that a report names.
inline constexpr const char* kOpRead = "READ";
inline constexpr const char* kOpWrite = "WRITE";
inline constexpr const char* kOpOpen = "OPEN";
inline constexpr const char* kOpRewind = "REWIND";
inline constexpr const char* kOpClose = "CLOSE";

// Where a data line that could not be read stands: the offset of its first
// byte in the data file, and the ID field at fault (its columns counted
// from 1, and the characters it took). line_offset is -1 when the failure
// is not one of a data line in a file.
struct DataLineFault {
  int64_t line_offset = -1;
  int64_t first_column = 0;
  int64_t last_column = 0;
  std::string field;
  // A line of separated fields names its field by number (from 1) in
  // place of columns; fields_seen is the fields of a line that ends before
  // it, -1 for a field that is there.
  int64_t field_number = 0;
  int64_t fields_seen = -1;
};

// A failure that ends the run: its error number, the statement word and the
// name of the unit ("CON" for the console). The report names no more than
// these; a bad data line also says where it stands, and a failed write the
// system's error, for whoever wants more.
struct IoFailure {
  int16_t code;
  const char* op;
  std::string unit_name;
  DataLineFault fault = {};
  int system_error = 0;  // the errno of a failed write, 0 for other failures
};

// Throws IoFailure; never returns.
[[noreturn]] void Fail(int16_t code, const char* op, std::string_view unit_name);
// Throws the IoFailure of a READ that met a bad data line, with where the
// line and its field stand; never returns.
[[noreturn]] void FailRead(int16_t code, std::string_view unit_name, DataLineFault fault);

// The one-line description of an error number (never empty).
std::string_view ErrorDescription(int16_t code);

// The bytes of the report: CR LF, "run-time error F6501: READ(CON)", CR LF,
// "- " and the description, CR LF.
std::string FailureReport(const IoFailure& failure);
