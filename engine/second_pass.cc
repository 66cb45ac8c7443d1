#include "engine/second_pass.h"

#include <algorithm>

#include "engine/batched_translation.h"
#include "engine/first_pass.h"
#include "engine/stretched_passes.h"
#include "run/path/data_lines.h"
#include "run/io/failure.h"
#include "run/io/record_io.h"
#include "run/io/unit_writes.h"
#include "run/io/units.h"
#include "run/state/run_state.h"

namespace {

constexpr int kBatch = 256;

// Counts the lines of a batch, written or dropped, and why each dropped
// line is: the first of its IDs that keeps it out decides.
[[gnu::noinline]] void TallyLines(const DataLine* lines, int count, const Translation& t,
                                  LineCounts& tally) {
  tally.read += count;
  for (int i = 0; i < count; ++i) {
    int64_t* reason = nullptr;
    for (int k = 0; k < (t.two_ids ? 2 : 1) && reason == nullptr; ++k) {
      const int id = lines[i].ids[static_cast<size_t>(k)];
      if (IsLegalId(id, t.highest)) {
        if (t.NewIdTable[id] == 0) reason = &tally.not_retained;
      } else if (id > t.highest) {
        reason = &tally.above_highest;
      } else if (id == 0 && IdFieldBlank(lines[i].record, t.descriptor, k)) {
        reason = &tally.blank;
      } else {
        reason = &tally.zero_or_below;
      }
    }
    ++*(reason != nullptr ? reason : &tally.written);
  }
}

// TranslateLines for one or two IDs a line.
template <bool two_ids>
int NarrowLines(DataLine* lines, int count, const int16_t* table, uint32_t highest) {
  DataLine* out = lines;
  for (int i = 0; i < count; ++i) {
    const int id1 = lines[i].ids[0];
    const int id2 = two_ids ? lines[i].ids[1] : 1;
    if (!IsLegalIdQuick(id1, highest)) continue;
    if (two_ids && !IsLegalIdQuick(id2, highest)) continue;
    const int16_t new1 = table[id1];
    const int16_t new2 = two_ids ? table[id2] : 0;
    if (new1 == 0 || (two_ids && new2 == 0)) continue;
    out->ids = {new1, new2};
    out->kept_at = lines[i].kept_at;
    ++out;
  }
  return static_cast<int>(out - lines);
}

// TallyLines for the map's rules: a blank field first, then an ID below the
// lowest, above the highest, not retained.
void TallyMapLines(const DataLine* lines, int count, const Translation& t, LineCounts& tally) {
  tally.read += count;
  const IdRules& rules = t.map->rules;
  for (int i = 0; i < count; ++i) {
    int64_t* reason = nullptr;
    for (int k = 0; k < (t.two_ids ? 2 : 1) && reason == nullptr; ++k) {
      const int64_t id = lines[i].ids[static_cast<size_t>(k)];
      if (id == 0 && IdFieldBlank(lines[i].record, t.descriptor, k)) {
        reason = &tally.blank;
      } else if (id < rules.lowest) {
        reason = &tally.zero_or_below;
      } else if (id > rules.highest) {
        reason = &tally.above_highest;
      } else if (NewIdOf(*t.map, id) == kNotRetained) {
        reason = &tally.not_retained;
      }
    }
    ++*(reason != nullptr ? reason : &tally.written);
  }
}

int MapLines(DataLine* lines, int count, const Translation& t) {
  DataLine* out = lines;
  for (int i = 0; i < count; ++i) {
    int64_t new_ids[2] = {0, 0};
    bool kept = true;
    for (int k = 0; k < (t.two_ids ? 2 : 1) && kept; ++k) {
      kept = IsIdOfLine(lines[i], k, t.descriptor, t.map->rules);
      if (kept) new_ids[k] = NewIdOf(*t.map, lines[i].ids[static_cast<size_t>(k)]);
      kept = kept && new_ids[k] != kNotRetained;
    }
    if (!kept) continue;
    out->ids = {new_ids[0], new_ids[1]};
    out->kept_at = lines[i].kept_at;
    ++out;
  }
  return static_cast<int>(out - lines);
}

}  // namespace

// Narrows a batch to the lines that are written, those whose IDs are all
// legal and retained, and replaces their IDs by the new ones; returns how
// many there are.
int TranslateLines(DataLine* lines, int count, const Translation& t, LineCounts* tally) {
  if (t.map != nullptr) {
    if (t.batched && t.map->sparse != nullptr) return TranslateLinesBatched(lines, count, t, tally);
    if (tally != nullptr) TallyMapLines(lines, count, t, *tally);
    return MapLines(lines, count, t);
  }
  if (tally != nullptr) TallyLines(lines, count, t, *tally);
  const uint32_t highest = static_cast<uint32_t>(t.highest);
  const int16_t* table = t.NewIdTable.data();
  return t.two_ids ? NarrowLines<true>(lines, count, table, highest)
                   : NarrowLines<false>(lines, count, table, highest);
}

namespace {

void AnnounceSecondPass(IoState& io, int16_t DataUnit) {
  WriteEmptyRecord(io, kConsoleUnit);
  if (DataUnit == kPrimaryDataUnit) {
    WriteLineRecord(io, kConsoleUnit,
                    "    "
                    " Pass two through primary data. Converting"
                    " from old IDs to new IDs.");
  } else {
    WriteLineRecord(io, kConsoleUnit,
                    "    "
                    " Pass two through secondary data. Converting"
                    " from old IDs to new IDs.");
  }
}

// Reads, translates and writes the lines of the data unit that the
// stretches left, a batch at a time.
void TranslateRest(IoState& io, int16_t IdsPerLine, int16_t DataUnit, int16_t TargetUnit,
                   const PreparedLayout& layout, int16_t KeptCharacters,
                   const Translation& translation) {
  // Lines are taken a batch at a time and written in their order. A line is
  // written only when every one of its IDs is legal and retained: each batch
  // is narrowed to those lines, their IDs replaced by the new ones, and
  // written out whole. The data file stays at its end afterwards.
  DataLine lines[kBatch];
  int count;
  for (;;) {
    try {
      count = ReadDataLines(io, DataUnit, layout, IdsPerLine, KeptCharacters, lines, kBatch);
    } catch (const IoFailure&) {
      // A block of the target still being written when a data line turns out
      // bad was written first: its failure, if any, is the one to report.
      AwaitWrites(io, TargetUnit);
      throw;
    }
    if (count == 0) break;
    const int written = TranslateLines(lines, count, translation, translation.counts);
    WriteDataLines(io, TargetUnit, layout, IdsPerLine, lines, written, KeptCharacters);
  }
  // The pass ends when its blocks are written: a failure among them is
  // reported before anything else happens.
  AwaitWrites(io, TargetUnit);
}

}  // namespace

void SecondPass(IoState& io, int16_t IdsPerLine, const IdMap& map, int16_t DataUnit,
                int16_t TargetUnit, const std::string& LayoutDescriptor, int16_t KeptCharacters,
                LineCounts* counts) {
  if (map.dense != nullptr) {
    SecondPass(io, IdsPerLine, map.dense->NewIdTable, DataUnit, TargetUnit, LayoutDescriptor,
               KeptCharacters,
               static_cast<int16_t>(
                   TableHighest(static_cast<int>(std::min<int64_t>(map.rules.highest, kMaxId)))),
               counts);
    return;
  }
  AnnounceSecondPass(io, DataUnit);
  const PreparedLayout layout = PrepareLayout(io.path, LayoutDescriptor, true);
  const bool two_ids = TwoIdsALine(IdsPerLine);
  static const NewIdTableType kNoTable{};
  const Translation translation{kNoTable,           0,    two_ids, layout.descriptor, counts,
                                &map,               !IsPlain(io.path)};
  // The map is only read here: its look-ups are shared by the lanes.
  if (FitsShape(layout.shape, IdsPerLine, KeptCharacters)) {
    WriteInStretches(io, DataUnit, TargetUnit, layout, translation, KeptCharacters);
  }
  TranslateRest(io, IdsPerLine, DataUnit, TargetUnit, layout, KeptCharacters, translation);
}

void SecondPass(IoState& io, int16_t IdsPerLine,
                const NewIdTableType& NewIdTable, int16_t DataUnit,
                int16_t TargetUnit, const std::string& LayoutDescriptor,
                int16_t KeptCharacters, int16_t HighestId, LineCounts* counts) {
  AnnounceSecondPass(io, DataUnit);

  const int highest = TableHighest(HighestId);
  const PreparedLayout layout = PrepareLayout(io.path, LayoutDescriptor);
  const bool two_ids = TwoIdsALine(IdsPerLine);
  const Translation translation{NewIdTable, highest, two_ids, layout.descriptor, counts};
  // A large file of the dialogue's shape is rewritten in stretches at once,
  // as far as they are of that shape; the units go on with the rest.
  if (FitsShape(layout.shape, IdsPerLine, KeptCharacters)) {
    WriteInStretches(io, DataUnit, TargetUnit, layout, translation, KeptCharacters);
  }
  TranslateRest(io, IdsPerLine, DataUnit, TargetUnit, layout, KeptCharacters, translation);
}
