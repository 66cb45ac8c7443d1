/*
 * Matches a prepared descriptor against the form the sweeps can read and works out once the masks,
 * shifts and shuffle tables that depend only on its widths. FindShape walks the pieces with a
 * single index, and the resulting Shape is then passed unchanged to the line readers.
 * ParseShapedDataLine checks FitsShape itself, while TakeShapedLines only picks the kernel, so its
 * caller must have checked.
 */
#include "run/fast/shape.h"

#include <algorithm>

#include "run/fast/narrow_sweeps.h"
#include "run/fast/wide_sweeps.h"

// Finds the dialogue's shape in a sound descriptor.
Shape FindShape(const PreparedDescriptor& d) {
  Shape shape;
  int i = 0;
  auto is = [&](PieceKind kind) { return i < d.size && d.pieces[i].kind == kind; };
  const int widest = d.wide_ids ? kMaxSweptWideWidth : 8;
  auto small_id = [&] { return is(PieceKind::kId) && d.pieces[i].width <= widest; };
  shape.wide = d.wide_ids;
  // Bounding both skips keeps the int column sums below far from overflow.
  constexpr int kMaxSkip = 1 << 20;
  if (is(PieceKind::kSkip) && d.pieces[i].count <= kMaxSkip) shape.lead = d.pieces[i++].count;
  if (!small_id()) return shape;
  shape.width1 = d.pieces[i++].width;
  shape.ids = 1;
  // A skip counts as the gap only when an ID follows; otherwise i stays on it and the shape ends
  // up not usable.
  if (is(PieceKind::kSkip) && i + 1 < d.size && d.pieces[i + 1].kind == PieceKind::kId &&
      d.pieces[i].count <= kMaxSkip) {
    shape.gap = d.pieces[i++].count;
  }
  if (small_id()) {
    shape.width2 = d.pieces[i++].width;
    shape.ids = 2;
  } else if (shape.gap != 0) {
    return shape;
  }
  if (is(PieceKind::kKept) && d.pieces[i].width == 1) shape.kept = d.pieces[i++].count;
  shape.usable = i == d.size && d.error == 0;
  const int offset2 = shape.width1 + shape.gap;
  shape.ids_end = shape.lead + offset2 + shape.width2;
  shape.offset2 = offset2;
  const bool narrow_fields = shape.width1 <= 8 && shape.width2 <= 8;
  shape.pair_sweep = narrow_fields && shape.ids == 2 && offset2 + shape.width2 <= 16;
  if (shape.pair_sweep) {
    // For widths 5 and 5 with a gap of 1, offset2 is 6, fields is 0x7DF and inner is 0x79E.
    shape.fields = ((1u << shape.width1) - 1) | ((1u << shape.width2) - 1) << offset2;
    shape.inner = shape.fields & ~(1u | 1u << offset2);
    shape.sweep_bytes = std::max(16, offset2 + 8);
    shape.shift1 = 8 * (8 - shape.width1);
    shape.shift2 = 8 * (8 - shape.width2);
  }
  shape.one_sweep = narrow_fields && (shape.ids == 1 || shape.pair_sweep);
  if (shape.one_sweep) {
    for (int i = 0; i < 8; ++i) {
      const int from1 = i - (8 - shape.width1);
      const int from2 = offset2 + i - (8 - shape.width2);
      shape.order[i] = static_cast<uint8_t>(from1 >= 0 ? from1 : 0x80);
      // The test is on i, since offset2 can keep from2 positive in the blank columns: with widths
      // 5, 5 and gap 1, i = 2 would pick gap column 5.
      shape.order[8 + i] =
          static_cast<uint8_t>(shape.ids == 2 && i >= 8 - shape.width2 ? from2 : 0x80);
    }
  }
  shape.wide_pair = shape.wide && shape.width1 <= 16 && shape.width2 <= 16;
  if (shape.wide_pair) {
    for (int i = 0; i < 16; ++i) {
      const int from1 = i - (16 - shape.width1);
      // Counted from the second field's own first column, so its sign alone marks the blanks.
      const int from2 = i - (16 - shape.width2);
      shape.wide_order[i] = static_cast<uint8_t>(from1 >= 0 ? from1 : 0x80);
      shape.wide_order[16 + i] =
          static_cast<uint8_t>(shape.ids == 2 && from2 >= 0 ? from2 : 0x80);
    }
  }
  return shape;
}

bool FitsShape(const Shape& shape, int ids_per_line, int kept) {
  return shape.usable && ids_per_line == shape.ids && kept >= 0 && kept <= shape.kept;
}

int16_t ParseShapedDataLine(std::string_view record, const PreparedDescriptor& d,
                            const Shape& shape, int ids_per_line, int kept, DataLine& line) {
  // Nothing past the record may be loaded here, so its size is the readable limit.
  if (FitsShape(shape, ids_per_line, kept) &&
      ReadPlainShapedLine(record, record.size(), shape, kept, false, line)) {
    return 0;
  }
  return ParseDataLine(record, d, ids_per_line, kept, line);
}

int TakeShapedLines(Kernel kernel, const char* buffer, size_t& begin, size_t end,
                    const Shape& shape, int kept, DataLine* lines, int max) {
  if (kernel == Kernel::kWide) {
    return TakeShapedLinesWide(buffer, begin, end, shape, kept, lines, max);
  }
  return TakeShapedLinesNarrow(buffer, begin, end, shape, kept, lines, max);
}
