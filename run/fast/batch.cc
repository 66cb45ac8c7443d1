#include "run/fast/batch.h"

#include <algorithm>
#include <cstring>

#include "run/fast/shaped_line.h"

namespace {

// A value below 10^8 as the last eight columns of a wider field: its
// digits, the leading zeros blanks (as PutWideIdField puts them).
TALVIXOR_ALWAYS_INLINE void PutEightDigits(char* at, uint64_t value) {
  const uint64_t digits = EightDigits(static_cast<uint32_t>(value));
  const int zeros = __builtin_ctzll(digits | uint64_t{1} << 56) / 8;
  const uint64_t text = (digits + 0x3030303030303030ULL) -
                        (((uint64_t{1} << (8 * zeros)) - 1) & 0x1010101010101010ULL);
  std::memcpy(at, &text, 8);
}

// A line of the shape as PutShapedLine puts it, out of the loops below.
[[gnu::noinline]] char* PutLineInFull(char* at, const Shape& shape, const DataLine& line,
                                      int kept) {
  return PutShapedLine(at, shape, line.ids.data(), kept, line.kept_at);
}

// Composes lines[i], lines[i + 1], ... before last at `at`, each followed by
// CR LF, until one ends at or past full; returns where the last ends. Lines
// of the plan's kind (two IDs or one, kept characters none, up to 32 or
// more) whose new IDs the table shows are put together from its steps,
// each writing over what the one before left after its characters; others
// as PutShapedLine puts them. wide: fields of 9..16 columns, whose new
// IDs below 10^8 are put as eight digits after blanks.
template <bool two_ids, int kept_words, bool wide = false>
[[gnu::noinline]] char* PutPlannedLines(char* at, const char* full, const DataLine* lines,
                                        int& i, int last, const LinePlan& plan,
                                        const Shape& shape, int kept) {
  static constexpr char kBlanks[] = "                                ";
  constexpr uint64_t kWideValues = 100000000;
  const LinePlan p = plan;
  // Every line has the same length: those up to the one that reaches full.
  const size_t record = p.length + 2;
  const size_t until_full =
      at < full ? (static_cast<size_t>(full - at) + record - 1) / record : 0;
  const DataLine* line = lines + i;
  const DataLine* const end = lines + std::min<size_t>(static_cast<size_t>(last - i), until_full) + i;
  for (; line < end; ++line) {
    const uint64_t id1 = static_cast<uint64_t>(line->ids[0]);
    const uint64_t id2 = static_cast<uint64_t>(line->ids[1]);
    if constexpr (wide) {
      if (__builtin_expect(id1 >= kWideValues || (two_ids && id2 >= kWideValues), 0)) {
        at = PutLineInFull(at, shape, *line, kept);
      } else {
        // The lead and the first field, then the gap and the second, are
        // at most 32 columns each.
        std::memcpy(at, kBlanks, 32);
        PutEightDigits(at + p.gap - 8, id1);
        if (two_ids) {
          std::memcpy(at + p.gap, kBlanks, 32);
          PutEightDigits(at + p.kept - 8, id2);
        }
        if (kept_words == 1) {
          std::memcpy(at + p.kept, line->kept_at, 32);
        } else if (kept_words == 2) {
          CopyShort(at + p.kept, line->kept_at, static_cast<size_t>(kept));
        }
        at += p.length;
      }
    } else if (__builtin_expect(id1 >= p.values1 || (two_ids && id2 >= p.values2), 0)) {
      at = PutLineInFull(at, shape, *line, kept);
    } else {
      std::memcpy(at, kBlanks, 16);
      std::memcpy(at + p.lead, p.texts1 + 8 * static_cast<size_t>(id1), 8);
      if (two_ids) {
        std::memcpy(at + p.gap, kBlanks, 16);
        std::memcpy(at + p.second, p.texts2 + 8 * static_cast<size_t>(id2), 8);
      }
      if (kept_words == 1) {
        std::memcpy(at + p.kept, line->kept_at, 32);
      } else if (kept_words == 2) {
        CopyShort(at + p.kept, line->kept_at, static_cast<size_t>(kept));
      }
      at += p.length;
    }
    std::memcpy(at, "\r\n", 2);
    at += 2;
  }
  i = static_cast<int>(line - lines);
  return at;
}

// PutPlannedLines for the shape's kind of line; PutShapedLine for each
// line where the lead or the gap is wider than one store of blanks.
char* PutLines(char* at, const char* full, const DataLine* lines, int& i, int last,
               const LinePlan& p, const Shape& shape, int kept) {
  const bool two = shape.ids == 2;
  if (shape.lead <= 16 && (!two || shape.gap <= 16) && shape.width1 <= 8 && shape.width2 <= 8) {
    const int words = kept == 0 ? 0 : kept <= 32 ? 1 : 2;
    switch (words + (two ? 3 : 0)) {
      case 0: return PutPlannedLines<false, 0>(at, full, lines, i, last, p, shape, kept);
      case 1: return PutPlannedLines<false, 1>(at, full, lines, i, last, p, shape, kept);
      case 2: return PutPlannedLines<false, 2>(at, full, lines, i, last, p, shape, kept);
      case 3: return PutPlannedLines<true, 0>(at, full, lines, i, last, p, shape, kept);
      case 4: return PutPlannedLines<true, 1>(at, full, lines, i, last, p, shape, kept);
      default: return PutPlannedLines<true, 2>(at, full, lines, i, last, p, shape, kept);
    }
  }
  auto wide_field = [](int width) { return width > 8 && width <= 16; };
  if (shape.lead <= 16 && wide_field(shape.width1) &&
      (!two || (shape.gap <= 16 && wide_field(shape.width2)))) {
    const int words = kept == 0 ? 0 : kept <= 32 ? 1 : 2;
    switch (words + (two ? 3 : 0)) {
      case 0: return PutPlannedLines<false, 0, true>(at, full, lines, i, last, p, shape, kept);
      case 1: return PutPlannedLines<false, 1, true>(at, full, lines, i, last, p, shape, kept);
      case 2: return PutPlannedLines<false, 2, true>(at, full, lines, i, last, p, shape, kept);
      case 3: return PutPlannedLines<true, 0, true>(at, full, lines, i, last, p, shape, kept);
      case 4: return PutPlannedLines<true, 1, true>(at, full, lines, i, last, p, shape, kept);
      default: return PutPlannedLines<true, 2, true>(at, full, lines, i, last, p, shape, kept);
    }
  }
  for (; i < last && at < full; ++i) {
    at = PutLineInFull(at, shape, lines[i], kept);
    std::memcpy(at, "\r\n", 2);
    at += 2;
  }
  return at;
}

}  // namespace

LinePlan PlanLines(const Shape& shape, int kept) {
  LinePlan p;
  p.lead = static_cast<size_t>(shape.lead);
  p.gap = p.lead + static_cast<size_t>(shape.width1);
  p.second = p.gap + static_cast<size_t>(shape.gap);
  p.kept = static_cast<size_t>(shape.ids_end);
  p.length = ShapedLength(shape, kept);
  // Fields wider than 8 columns are put by PutShapedLine.
  const int width1 = std::min(shape.width1, 8);
  const int width2 = shape.ids == 2 ? std::min(shape.width2, 8) : 1;
  p.texts1 = IdTexts(width1);
  p.values1 = kFieldValues[width1];
  p.texts2 = IdTexts(width2);
  p.values2 = kFieldValues[width2];
  return p;
}


char* PutShapedLines(char* at, const char* full, const DataLine* lines, int& i, int last,
                     const LinePlan& plan, const Shape& shape, int kept) {
  return PutLines(at, full, lines, i, last, plan, shape, kept);
}

char* PutShapedLines(char* at, const char* full, const DataLine* lines, int& i, int last,
                     const Shape& shape, int kept) {
  return PutLines(at, full, lines, i, last, PlanLines(shape, kept), shape, kept);
}

