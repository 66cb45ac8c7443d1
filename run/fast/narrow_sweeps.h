// The narrow kernel: lines of the dialogue's shape taken from a read buffer
// with 16-byte sweeps (SSE2), which every x86-64 processor runs; the wide
// kernel (wide_sweeps.h) leaves the lines it does not take to it.
#pragma once

#include <cstddef>
#include <string_view>

#include "run/fast/shape.h"
#include "run/layout/data_line.h"

// Reads a line of the shape whose ID fields are plain right-aligned
// numbers, in every case the shape allows; false sends the line to the
// field rules. readable bytes from the record's start may be loaded (at
// least its size). borrow: the record lies in a unit's read buffer, with
// kReadSlack readable bytes after it, and kept_at may point into it when it
// holds every kept character.
bool ReadPlainShapedLine(std::string_view record, size_t readable, const Shape& shape,
                         int kept, bool borrow, DataLine& line);

// TakeShapedLines with 16-byte sweeps.
int TakeShapedLinesNarrow(const char* buffer, size_t& begin, size_t end, const Shape& shape,
                          int kept, DataLine* lines, int max);
