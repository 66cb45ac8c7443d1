/*
 * Reads the data unit twice, a batch of lines at a time: the first pass enters the IDs and their
 * counts in the map, the second looks them up there and writes the lines that stay to the target.
 * The new IDs must be set in the map between the two, since the second pass takes the map as
 * const.
 */
#include "engine/delimited_passes.h"

#include "run/io/failure.h"
#include "run/io/units.h"
#include "run/io/unit_writes.h"
#include "run/path/delimited_lines.h"

namespace {

constexpr int kBatch = 256;

}  // namespace

void DelimitedFirstPass(IoState& io, IdMap& map, int16_t data_unit, const DelimitedLayout& layout,
                        bool count_links) {
  const PreparedDelimited d = PrepareDelimited(io.path, layout);
  const bool two = layout.ids == 2;
  DelimitedReading reading;
  DelimitedLine lines[kBatch];
  int count;
  while ((count = ReadDelimitedLines(io, data_unit, d, reading, lines, kBatch)) > 0) {
    for (int i = 0; i < count; ++i) {
      const DelimitedLine& l = lines[i];
      if (l.kind != LineKind::kData) continue;
      const int64_t id1 = l.ids.ids[0];
      const int64_t id2 = l.ids.ids[1];
      // Where the lowest legal ID is 0, a 0 in the file counts, so a blank field is told by its
      // flag and not by its value.
      const bool has1 = !l.ids.blank[0];
      const bool has2 = two && !l.ids.blank[1];
      if (has1) CountId(map, id1);
      if (has2) CountId(map, id2);
      if (count_links && has1 && has2 && IsLegal(map.rules, id1) && IsLegal(map.rules, id2)) {
        CountLinkEnds(map, id1, id2);
      }
    }
  }
  // The second pass reads on from where the unit stands, with a fresh DelimitedReading, so it
  // needs the unit back at its start.
  RewindUnit(io, data_unit);
}

void DelimitedSecondPass(IoState& io, const IdMap& map, int16_t data_unit, int16_t target_unit,
                         const DelimitedLayout& layout, LineCounts* counts) {
  const PreparedDelimited d = PrepareDelimited(io.path, layout);
  const int ids_per_line = layout.ids == 2 ? 2 : 1;
  LineCounts tally;
  OtherLineCounts& other = tally.others;
  DelimitedReading reading;
  DelimitedLine lines[kBatch];
  NewIds new_ids[kBatch];
  for (;;) {
    int count;
    try {
      count = ReadDelimitedLines(io, data_unit, d, reading, lines, kBatch);
    } catch (const IoFailure&) {
      // A block of the target still being written is reported first.
      AwaitWrites(io, target_unit);
      throw;
    }
    if (count == 0) break;
    tally.read += count;
    // The batch narrowed to the lines written, in their order.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
      const DelimitedLine& l = lines[i];
      if (l.kind != LineKind::kData) {
        const bool copied = l.kind == LineKind::kHeader || !layout.drop_comments;
        ++(l.kind == LineKind::kHeader ? other.header
           : l.kind == LineKind::kComment ? other.comments
                                          : other.blank);
        if (!copied) continue;
      } else {
        // Points at the counter of the first ID that keeps the line out, which also ends the loop,
        // so a dropped line is tallied once. With lowest 0, "7 -2" with 7 retained passes its
        // first ID and adds one to zero_or_below for the second.
        int64_t* reason = nullptr;
        NewIds n = {0, 0};
        for (int k = 0; k < ids_per_line && reason == nullptr; ++k) {
          const size_t at = static_cast<size_t>(k);
          const int64_t id = l.ids.ids[at];
          if (l.ids.blank[at]) {
            reason = &tally.blank;
          } else if (id < map.rules.lowest) {
            reason = &tally.zero_or_below;
          } else if (id > map.rules.highest) {
            reason = &tally.above_highest;
          } else if ((n[at] = NewIdOf(map, id)) == kNotRetained) {
            reason = &tally.not_retained;
          }
        }
        if (reason != nullptr) {
          ++*reason;
          continue;
        }
        new_ids[kept] = n;
      }
      if (kept != i) lines[kept] = l;
      ++kept;
    }
    tally.written += kept;
    WriteDelimitedLines(io, target_unit, d, lines, new_ids, kept);
  }
  AwaitWrites(io, target_unit);
  // The caller's counts grow only here, so a pass that ends in an exception leaves them as they
  // were.
  if (counts != nullptr) counts->Add(tally);
}
