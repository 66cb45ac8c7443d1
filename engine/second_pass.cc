#include "engine/second_pass.h"

#include <algorithm>
#include <array>

#include "engine/batched_fields.h"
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

// TranslateLines on the map. A data line is dropped for the first of its
// IDs that keeps it out: a blank field, then an ID below the lowest, above
// the highest, not retained.
int MapLines(DataLine* lines, int count, const Translation& t, LineCounts* tally) {
  LineCounts unused;
  LineCounts& c = tally != nullptr ? *tally : unused;
  c.read += count;
  const IdRules& rules = t.map->rules;
  DataLine* out = lines;
  for (int i = 0; i < count; ++i) {
    DataLine& line = lines[i];
    std::array<int64_t, 2> new_ids = line.ids;
    if (line.kind != LineKind::kData) {
      if (!CountOtherLine(line, t, c)) continue;
    } else {
      int64_t* reason = nullptr;
      for (int k = 0; k < (t.two_ids ? 2 : 1) && reason == nullptr; ++k) {
        const size_t at = static_cast<size_t>(k);
        const int64_t id = line.ids[at];
        if (line.blank[at] ||
            (!t.delimited && id == 0 && IdFieldBlank(line.record, t.descriptor, k))) {
          reason = &c.blank;
        } else if (id < rules.lowest) {
          reason = &c.zero_or_below;
        } else if (id > rules.highest) {
          reason = &c.above_highest;
        } else if ((new_ids[at] = NewIdOf(*t.map, id)) == kNotRetained) {
          reason = &c.not_retained;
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
  return static_cast<int>(out - lines);
}

}  // namespace

// Narrows a batch to the lines that are written, those whose IDs are all
// legal and retained, and replaces their IDs by the new ones; returns how
// many there are.
int TranslateLines(DataLine* lines, int count, const Translation& t, LineCounts* tally) {
  if (t.map != nullptr) {
    if (t.batched && t.map->sparse != nullptr) {
      return t.delimited ? TranslateFieldLinesBatched(lines, count, t, tally)
                         : TranslateLinesBatched(lines, count, t, tally);
    }
    return MapLines(lines, count, t, tally);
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
                   const Translation& translation, DelimitedReading reading = {}) {
  // Lines are taken a batch at a time and written in their order. A line is
  // written only when every one of its IDs is legal and retained: each batch
  // is narrowed to those lines, their IDs replaced by the new ones, and
  // written out whole. The data file stays at its end afterwards.
  DataLine lines[kBatch];
  int count;
  for (;;) {
    try {
      count = ReadDataLines(io, DataUnit, layout, reading, IdsPerLine, KeptCharacters, lines,
                            kBatch);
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

void SecondPass(IoState& io, const IdMap& map, const DataFileLayout& layout, int16_t DataUnit,
                int16_t TargetUnit, LineCounts* counts) {
  if (map.dense != nullptr && !layout.Delimited) {
    SecondPass(io, layout.IdsPerLine, map.dense->NewIdTable, DataUnit, TargetUnit,
               layout.LayoutDescriptor, layout.KeptCharacters,
               static_cast<int16_t>(
                   TableHighest(static_cast<int>(std::min<int64_t>(map.rules.highest, kMaxId)))),
               counts);
    return;
  }
  AnnounceSecondPass(io, DataUnit);
  const PreparedLayout prepared = PrepareLayoutOnMap(io.path, layout);
  const int16_t kept = layout.Delimited ? 0 : layout.KeptCharacters;
  static const NewIdTableType kNoTable{};
  // Off the plain path the IDs are looked up a batch at a time.
  const Translation translation{kNoTable,
                                0,
                                TwoIdsALine(layout.IdsPerLine),
                                prepared.descriptor,
                                counts,
                                &map,
                                layout.Delimited && layout.Fields.drop_comments,
                                !IsPlain(io.path),
                                layout.Delimited};
  // The map is only read here: its look-ups are shared by the lanes.
  DelimitedReading reading;
  if (prepared.delimited) {
    WriteInStretches(io, DataUnit, TargetUnit, prepared, translation, reading);
  } else if (FitsShape(prepared.shape, layout.IdsPerLine, kept)) {
    WriteInStretches(io, DataUnit, TargetUnit, prepared, translation, kept);
  }
  TranslateRest(io, layout.IdsPerLine, DataUnit, TargetUnit, prepared, kept, translation,
                reading);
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
