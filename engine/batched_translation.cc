#include "engine/batched_translation.h"

#include <algorithm>

#include "engine/first_pass.h"
#include "engine/id_lookups.h"

namespace {

constexpr int kMost = 256;

// The count lines at lines translated, those written moved to out
// on; returns where they end.
DataLine* TranslatePart(DataLine* lines, int count, DataLine* out, const Translation& t,
                        LineCounts* tally) {
  const IdRules& rules = t.map->rules;
  const int ids = t.two_ids ? 2 : 1;
  // The IDs of the lines that are IDs by the rules, looked up together.
  int64_t asked[2 * kMost];
  int64_t found[2 * kMost];
  int16_t at[2 * kMost];  // per line and ID: its place in asked, or -1
  int n = 0;
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < ids; ++k) {
      const bool is_id = IsIdOfLine(lines[i], k, t.descriptor, rules);
      at[2 * i + k] = static_cast<int16_t>(is_id ? n : -1);
      if (is_id) asked[n++] = lines[i].ids[static_cast<size_t>(k)];
    }
  }
  if (n > 0) NewIdsOf(*t.map->sparse, asked, n, found);
  if (tally != nullptr) tally->read += count;
  for (int i = 0; i < count; ++i) {
    int64_t new_ids[2] = {0, 0};
    bool dropped = false;
    for (int k = 0; k < ids && !dropped; ++k) {
      const int16_t a = at[2 * i + k];
      if (a >= 0 && found[a] != kNotRetained) {
        new_ids[k] = found[a];
        continue;
      }
      dropped = true;
      if (tally == nullptr) break;
      // Why, as TallyMapLines says it: a blank field, then an ID below the
      // lowest, above the highest, not retained.
      const int64_t id = lines[i].ids[static_cast<size_t>(k)];
      if (a >= 0) {
        ++tally->not_retained;
      } else if (id == 0 && IdFieldBlank(lines[i].record, t.descriptor, k)) {
        ++tally->blank;
      } else if (id < rules.lowest) {
        ++tally->zero_or_below;
      } else {
        ++tally->above_highest;
      }
    }
    if (dropped) continue;
    if (tally != nullptr) ++tally->written;
    const char* kept_at = lines[i].kept_at;
    out->ids = {new_ids[0], new_ids[1]};
    out->kept_at = kept_at;
    ++out;
  }
  return out;
}

}  // namespace

int TranslateLinesBatched(DataLine* lines, int count, const Translation& t, LineCounts* tally) {
  DataLine* out = lines;
  for (int from = 0; from < count; from += kMost) {
    out = TranslatePart(lines + from, std::min(kMost, count - from), out, t, tally);
  }
  return static_cast<int>(out - lines);
}
