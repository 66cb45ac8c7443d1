// Target lines of the dialogue's shape composed a batch at a time, straight
// into a unit's write buffer or a lane's block: the steps of a line planned
// once a batch, the bytes those the field rules give line by line.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/fast/shape.h"
#include "run/layout/data_line.h"

// The columns of a target line of the shape, worked out once for a batch.
struct LinePlan {
  size_t lead;    // where the first ID's field starts
  size_t gap;     // where the columns between the IDs start
  size_t second;  // where the second ID's field starts
  size_t kept;    // where the kept characters start
  size_t length;  // the line's length before its CR LF
  const char* texts1;  // the table's texts for each field's width
  const char* texts2;
  uint32_t values1;  // the values each field shows from the table
  uint32_t values2;
};

LinePlan PlanLines(const Shape& shape, int kept);

// Composes lines[i], lines[i + 1], ... before lines[last] of the shape at
// `at`, their new ids and the kept characters at kept_at (32 bytes
// readable), each followed by CR LF, until one ends at or past full;
// returns where the last ends and moves i past them. There must be room
// for the lines up to full, one more and kSlack bytes.
char* PutShapedLines(char* at, const char* full, const DataLine* lines, int& i, int last,
                     const Shape& shape, int kept);

// The same with the plan made once for many calls.
char* PutShapedLines(char* at, const char* full, const DataLine* lines, int& i, int last,
                     const LinePlan& plan, const Shape& shape, int kept);
