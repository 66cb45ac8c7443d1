// The passes' way to their data lines, in both directions, a batch at a
// time, for every layout: in fixed columns, lines of the dialogue's shape
// are taken straight from the data unit's buffer by the kernel of the data
// path and composed straight into the target unit's (run/fast); every other
// line, and every line on the plain path, goes through the field rules one
// at a time (run/layout). The lines, records and blocks are those the field
// rules give line by line. In separated fields the lines come by the sweeps
// for separators and line ends or by their rules (delimited_lines.h), and
// the passes see the same line records.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/fast/shape.h"
#include "run/io/data_path.h"
#include "run/io/io_state.h"
#include "run/layout/data_line.h"
#include "run/layout/delimited.h"
#include "run/path/delimited_lines.h"

// The layout descriptor's text prepared for the data path: its shape is
// found, and the kernel taken from the path, except on the plain path.
// With wide_ids the ID fields are read into 64 bits, by the sweeps too
// (fields of up to 20 columns).
PreparedLayout PrepareLayout(const DataPath& path, std::string_view text, bool wide_ids = false);
// A delimited layout prepared for the data path: the kernel of its sweeps,
// kNone on the plain path.
PreparedLayout PrepareLayout(const DataPath& path, const DelimitedLayout& fields);

// Reads up to max lines of the data unit, one after the other, into lines;
// returns how many (at least 1), or 0 at the end of data. reading is where
// the pass stands in the file (its header lines depend on it), kept from
// one call to the next and fresh when the file is opened or rewound.
//
// In fixed columns every line is a data line read as ReadDataLine reads
// it: lines of the shape come straight from the unit's buffer, their kept
// characters left there (kept_at) until the next read of the unit. Read
// for the ID map (wide_ids), blank is set for each ID field of
// ids_per_line that is blank; the dense form's reading leaves blank as it
// is, since a blank field reads as 0 and 0 is never legal there (its pass
// tells a blank field by the record, IdFieldBlank, where it counts why a
// line is dropped). In separated fields (ids_per_line and kept unused) the
// lines are read as ReadDelimitedLines reads them, each with its kind and
// blank fields, and stay in the unit's buffer until its next read. A bad
// data line ends the run with its READ report.
int ReadDataLines(IoState& io, int16_t unit, const PreparedLayout& layout,
                  DelimitedReading& reading, int ids_per_line, int kept, DataLine* lines,
                  int max);

// Sets blank for each ID field of ids_per_line of count lines read in fixed
// columns that holds nothing (only a field that reads as 0 can), and
// clears it for the others, as ReadDataLines does for the ID map. Marking
// costs the dense form's reading a tenth of its time, and its pass has no
// use for it.
void MarkBlankFields(DataLine* lines, int count, const PreparedDescriptor& d, int ids_per_line);

// Writes count lines as ReadDataLines gave them, in their order, with the
// ids they now hold. In fixed columns as WriteDataLine writes them: the ids
// and the kept characters at kept_at of each, where 32 bytes may be read
// (as ReadDataLines leaves them). In separated fields a data line is
// composed with its ids in place of the old ones (ComposeDelimitedLine),
// any other line copied as it was, each with its own end.
void WriteDataLines(IoState& io, int16_t unit, const PreparedLayout& layout, int ids_per_line,
                    const DataLine* lines, int count, int kept);

