// The lines of a delimited data file, in both directions, as ReadDataLines
// and WriteDataLines (data_lines.h) reach them for the passes: lines of plain fields are taken straight from the data unit's
// buffer by the sweeps of the data path's kernel (run/fast), every other
// line, and every line on the plain path, is read by the rules of the
// delimited layout one at a time (run/layout). Both give the same lines.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "run/io/data_path.h"
#include "run/io/io_state.h"
#include "run/layout/delimited.h"

// A delimited layout ready for the data path: the kernel of its sweeps,
// kNone on the plain path.
struct PreparedDelimited {
  DelimitedLayout layout;
  Kernel kernel = Kernel::kNone;
};

PreparedDelimited PrepareDelimited(const DataPath& path, const DelimitedLayout& layout);

// Where a pass stands in its data file: the lines taken since the file was
// opened or rewound (the first layout.header of them are header lines),
// and whether it is a Matrix Market file whose size line is still to come.
struct DelimitedReading {
  int64_t lines = 0;
  bool size_line_ahead = false;
};

// The first line of a Matrix Market file begins so. Its size line (rows,
// columns, entries), the first line after the comments and blank lines
// that follow, is a header line.
inline constexpr std::string_view kMatrixMarket = "%%MatrixMarket";

// Reads up to max lines of the data unit, each with its end, into lines and
// returns how many (at least 1), or 0 at the end of data. Header lines (and
// a Matrix Market file's size line) come one at a time, with their kind;
// every other line is read as
// ReadDelimitedLine reads it. The lines stay where they were read until the
// next read of the unit. A data line the rules refuse ends the run with a
// READ report that names the data file, where the line starts and its field
// (FailBadDelimitedLine).
int ReadDelimitedLines(IoState& io, int16_t unit, const PreparedDelimited& d,
                       DelimitedReading& reading, DelimitedLine* lines, int max);

// Ends the run with the READ report of a data line starting at offset of
// the unit's file (-1 when not known) that the rules refuse for error: F6100
// for a number out of range, F6101 for anything else.
[[noreturn]] void FailBadDelimitedLine(IoState& io, int16_t unit, int64_t offset,
                                       const DelimitedError& error);

// Writes count lines to the target unit in their order: a data line
// composed with its new IDs (ComposeDelimitedLine), every other line as it
// was read, each with its own end. Away from the plain path they are
// composed straight into the unit's buffer (PutDelimitedLines).
void WriteDelimitedLines(IoState& io, int16_t unit, const PreparedDelimited& d,
                         const DelimitedLine* lines, const NewIds* ids, int count);
