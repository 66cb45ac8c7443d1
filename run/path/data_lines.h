// The passes' way to their data lines, in both directions, a batch at a
// time: lines of the dialogue's shape are taken straight from the data
// unit's buffer by the kernel of the data path and composed straight into
// the target unit's (run/fast); every other line, and every line on the
// plain path, goes through the field rules one at a time (run/layout). The
// lines, records and blocks are those the field rules give line by line.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/fast/shape.h"
#include "run/io/data_path.h"
#include "run/io/io_state.h"
#include "run/layout/data_line.h"

// The layout descriptor's text prepared for the data path: its shape is
// found, and the kernel taken from the path, except on the plain path.
// With wide_ids the ID fields are read into 64 bits, by the sweeps too
// (fields of up to 20 columns).
PreparedLayout PrepareLayout(const DataPath& path, std::string_view text, bool wide_ids = false);

// Reads up to max lines of the data unit as ReadDataLine reads them, one
// after the other, into lines; returns how many (at least 1), or 0 at the
// end of data. Lines of the shape come straight from the unit's buffer,
// their kept characters left there (kept_at) until the next read of the
// unit; any other line is read as ReadDataLine reads it.
int ReadDataLines(IoState& io, int16_t unit, const PreparedLayout& layout, int ids_per_line,
                  int kept, DataLine* lines, int max);

// Writes count lines as WriteDataLine writes them, in their order: the ids
// and the kept characters at kept_at of each, where 32 bytes may be read
// (as ReadDataLines leaves them).
void WriteDataLines(IoState& io, int16_t unit, const PreparedLayout& layout, int ids_per_line,
                    const DataLine* lines, int count, int kept);

