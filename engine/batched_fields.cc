#include "engine/batched_fields.h"

#include <algorithm>

#include "engine/id_lookups.h"

namespace {

constexpr int kMost = 256;

// The count lines at lines translated, those written moved to out on;
// returns where they end.
DataLine* TranslatePart(DataLine* lines, int count, DataLine* out, const Translation& t,
                        LineCounts& c) {
  const IdRules& rules = t.map->rules;
  const int ids = t.two_ids ? 2 : 1;
  // The IDs of the data lines that are IDs by the rules, looked up
  // together.
  int64_t asked[2 * kMost];
  int64_t found[2 * kMost];
  int16_t at[2 * kMost];  // per line and ID: its place in asked, or -1
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const DataLine& line = lines[i];
    for (int k = 0; k < ids; ++k) {
      const size_t f = static_cast<size_t>(k);
      const bool is_id =
          line.kind == LineKind::kData && !line.blank[f] && IsLegal(rules, line.ids[f]);
      at[2 * i + k] = static_cast<int16_t>(is_id ? n : -1);
      if (is_id) asked[n++] = line.ids[f];
    }
  }
  if (n > 0) NewIdsOf(*t.map->sparse, asked, n, found);
  c.read += count;
  for (int i = 0; i < count; ++i) {
    const DataLine& line = lines[i];
    std::array<int64_t, 2> new_ids = line.ids;
    if (line.kind != LineKind::kData) {
      if (!CountOtherLine(line, t, c)) continue;
    } else {
      int64_t* reason = nullptr;
      for (int k = 0; k < ids && reason == nullptr; ++k) {
        const size_t f = static_cast<size_t>(k);
        const int16_t a = at[2 * i + k];
        // Why, as the line-by-line translation says it: a blank field, then
        // an ID below the lowest, above the highest, not retained.
        if (a >= 0) {
          if ((new_ids[f] = found[a]) == kNotRetained) reason = &c.not_retained;
        } else if (line.blank[f]) {
          reason = &c.blank;
        } else if (line.ids[f] < rules.lowest) {
          reason = &c.zero_or_below;
        } else {
          reason = &c.above_highest;
        }
      }
      if (reason != nullptr) {
        ++*reason;
        continue;
      }
    }
    ++c.written;
    MoveWrittenLine(line, new_ids, *out++);
  }
  return out;
}

}  // namespace

int TranslateFieldLinesBatched(DataLine* lines, int count, const Translation& t,
                               LineCounts* tally) {
  LineCounts unused;
  LineCounts& c = tally != nullptr ? *tally : unused;
  DataLine* out = lines;
  for (int from = 0; from < count; from += kMost) {
    out = TranslatePart(lines + from, std::min(kMost, count - from), out, t, c);
  }
  return static_cast<int>(out - lines);
}
