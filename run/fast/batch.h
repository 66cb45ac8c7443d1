// Data lines a batch at a time, in both directions: lines of the dialogue's
// shape are taken straight from the data unit's buffer and composed straight
// into the target unit's, a batch of them per call; every other line goes
// through the field rules one at a time. The lines, records and blocks are
// those the field rules give line by line.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/fast/shape.h"
#include "run/io/io_state.h"
#include "run/layout/descriptor.h"

// A layout descriptor ready for the data path: its pieces for the field
// rules, its shape and the kernel that takes lines of the shape. On the
// plain path the shape is never usable: every line goes by the field rules.
struct PreparedLayout {
  PreparedDescriptor descriptor;
  Shape shape;
  Kernel kernel = Kernel::kNone;
};

PreparedLayout PrepareLayout(const DataPath& path, std::string_view text);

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

// Composes lines[i], lines[i + 1], ... before lines[last] of the shape at
// `at`, their new ids and the kept characters at kept_at (32 bytes
// readable), each followed by CR LF, until one ends at or past full;
// returns where the last ends and moves i past them. There must be room
// for the lines up to full, one more and kSlack bytes.
char* PutShapedLines(char* at, const char* full, const DataLine* lines, int& i, int last,
                     const Shape& shape, int kept);
