// The dialogue's shape of a layout descriptor, "([aX,]Iw[,[bX,]Iw][,kA1])"
// with ID widths up to 8, or up to 20 where the IDs are read into 64 bits:
// lines of that shape whose ID fields hold plain right-aligned numbers are
// read in one sweep and composed without walking the pieces. Every other
// line goes to the field rules, and both ways give the same IDs,
// characters, errors and target bytes. Here the shape is recognised; the
// kernels that take its lines are narrow_sweeps.h (16-byte sweeps) and
// wide_sweeps.h (32-byte ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/io/data_path.h"
#include "run/layout/data_line.h"
#include "run/layout/delimited.h"

// The widest ID field of 64 bits the sweeps read: 19 digits and a blank.
inline constexpr int kMaxSweptWideWidth = 20;

struct Shape {
  bool usable = false;  // the descriptor is of the shape, and sound
  int ids = 0;
  int lead = 0;  // columns before the first ID
  int gap = 0;   // columns between the IDs
  int width1 = 0;
  int width2 = 0;
  int kept = 0;  // kept characters after the last ID
  bool wide = false;  // the IDs are read into 64 bits (PreparedDescriptor::wide_ids)
  // Derived for the quick reading of both IDs in one 16-byte sweep
  // (pair_sweep: two IDs within 16 columns of the first).
  bool pair_sweep = false;
  int ids_end = 0;      // the column after the last ID
  int offset2 = 0;      // the second ID's first column, from the first ID's
  uint32_t fields = 0;  // the columns of both IDs in the sweep, as bits
  uint32_t inner = 0;   // those columns but the first of each ID
  int sweep_bytes = 0;  // bytes the sweep loads from the first ID's column
  int shift1 = 0;       // bits that move each ID's last column to the top
  int shift2 = 0;       // of a word
  // Both IDs within 16 columns of the first (or one ID): a 16-byte load at
  // the first ID's column holds them, and order (a byte shuffle) moves
  // each to the end of its own 8-byte half, the columns before it zero.
  bool one_sweep = false;
  alignas(16) uint8_t order[16] = {};
  // IDs read into 64 bits in fields of at most 16 columns (at most 16
  // digits, so never out of range): the 32-byte sweeps read both fields at
  // once, 16 bytes from each field's first column in a half of their own,
  // and wide_order moves each field to the end of its half, the columns
  // before it zero.
  bool wide_pair = false;
  alignas(32) uint8_t wide_order[32] = {};
};

// The layout of a data file ready for the data path (PrepareLayout): a
// layout descriptor's pieces for the field rules, its shape and the kernel
// that takes lines of the shape; or, for a file of separated fields
// (delimited), the delimited layout and the kernel of its sweeps. On the
// plain path the kernel is kNone and the shape never usable: every line
// goes by the rules.
struct PreparedLayout {
  PreparedDescriptor descriptor;
  Shape shape;
  Kernel kernel = Kernel::kNone;
  bool delimited = false;
  DelimitedLayout fields;
};

// The shape of a prepared descriptor; not usable when it is not of the
// shape or is faulty.
Shape FindShape(const PreparedDescriptor& d);

// A read or write of ids_per_line IDs and kept characters that the shape
// serves.
bool FitsShape(const Shape& shape, int ids_per_line, int kept);

// ParseDataLine, a line of the shape read by the narrow kernel where its ID
// fields are plain, by the field rules otherwise.
int16_t ParseShapedDataLine(std::string_view record, const PreparedDescriptor& d,
                            const Shape& shape, int ids_per_line, int kept, DataLine& line);

// Takes up to max whole lines of the shape from buffer[begin, end), with
// kReadSlack readable bytes following, as a unit reads them: stops before
// the first line that needs the field rules and before a line whose end is
// not in the buffer. begin moves past the lines taken; their kept
// characters are left in the buffer (kept_at) where the line holds them
// all. The caller sees that the reading fits the shape (FitsShape). The
// sweeps are the kernel's (the wide one takes lines of one sweep, others
// as the narrow one).
int TakeShapedLines(Kernel kernel, const char* buffer, size_t& begin, size_t end,
                    const Shape& shape, int kept, DataLine* lines, int max);

int TakeShapedLinesWide(const char* buffer, size_t& begin, size_t end, const Shape& shape,
                        int kept, DataLine* lines, int max);
