#include "engine/first_pass.h"

#include <algorithm>

#include "engine/stretched_passes.h"
#include "run/path/data_lines.h"
#include "run/io/record_io.h"
#include "run/io/units.h"
#include "run/state/run_state.h"

namespace {

constexpr int kBatch = 256;

// Adds 1 to a count as AddToCount does, stopping at 2^31-1: the result of
// one compare is added, no branch. Counts are never below 0.
inline void CountOne(int32_t& count) {
  count += static_cast<uint32_t>(count) < static_cast<uint32_t>(INT32_MAX);
}

// CountLines for one ID a line, two, or two with their links.
template <bool two_ids, bool count_links>
void CountBatch(const DataLine* lines, int count, uint32_t highest, CountTable& occurrences,
                CountTable& links) {
  for (int i = 0; i < count; ++i) {
    const int id1 = lines[i].ids[0];
    const int id2 = lines[i].ids[1];
    const bool legal1 = IsLegalIdQuick(id1, highest);
    const bool legal2 = two_ids && IsLegalIdQuick(id2, highest);
    if (legal1) CountOne(occurrences[id1]);
    if (legal2) CountOne(occurrences[id2]);
    // A line that links an ID to itself adds 2 to its link count.
    if (count_links && legal1 && legal2) {
      CountOne(links[id1]);
      CountOne(links[id2]);
    }
  }
}

}  // namespace

// Counts the legal IDs of a batch of lines, and their links.
void CountLines(const DataLine* lines, int count, const Counting& c,
                CountTable& OccurrenceTable, CountTable& LinkCountTable) {
  const uint32_t highest = static_cast<uint32_t>(c.highest);
  if (!c.two_ids) {
    CountBatch<false, false>(lines, count, highest, OccurrenceTable, LinkCountTable);
  } else if (!c.count_links) {
    CountBatch<true, false>(lines, count, highest, OccurrenceTable, LinkCountTable);
  } else {
    CountBatch<true, true>(lines, count, highest, OccurrenceTable, LinkCountTable);
  }
}

namespace {

void AnnounceFirstPass(IoState& io, int16_t DataUnit) {
  WriteEmptyRecord(io, kConsoleUnit);
  if (DataUnit == kPrimaryDataUnit) {
    WriteLineRecord(io, kConsoleUnit,
                    "    "
                    " First pass through primary data. Making a list of ID numbers.");
  } else {
    WriteLineRecord(io, kConsoleUnit,
                    "    "
                    " First pass through secondary data. "
                    "Making a list of ID numbers.");
  }
}

}  // namespace

// Whether ID k of a line is one: legal, and not a blank field read as 0.
bool IsIdOfLine(const DataLine& line, int k, const PreparedDescriptor& d, const IdRules& rules) {
  const int64_t id = line.ids[static_cast<size_t>(k)];
  if (!IsLegal(rules, id)) return false;
  return id != 0 || !IdFieldBlank(line.record, d, k);
}

void CountLinesInMap(const DataLine* lines, int count, const PreparedDescriptor& d,
                     bool two_ids, bool count_links, IdMap& map) {
  for (int i = 0; i < count; ++i) {
    const bool legal1 = IsIdOfLine(lines[i], 0, d, map.rules);
    const bool legal2 = two_ids && IsIdOfLine(lines[i], 1, d, map.rules);
    if (legal1) CountId(map, lines[i].ids[0]);
    if (legal2) CountId(map, lines[i].ids[1]);
    if (count_links && legal1 && legal2) CountLinkEnds(map, lines[i].ids[0], lines[i].ids[1]);
  }
}

void FirstPass(IoState& io, IdMap& map, int16_t IdsPerLine, int16_t DataUnit,
               const std::string& LayoutDescriptor, bool CountLinks) {
  if (map.dense != nullptr) {
    FirstPass(io, map.dense->OccurrenceTable, map.dense->LinkCountTable, IdsPerLine, DataUnit,
              LayoutDescriptor, static_cast<int16_t>(TableHighest(static_cast<int>(
                                    std::min<int64_t>(map.rules.highest, kMaxId)))),
              CountLinks);
    return;
  }
  AnnounceFirstPass(io, DataUnit);
  const bool two_ids = TwoIdsALine(IdsPerLine);
  const PreparedLayout layout = PrepareLayout(io.path, LayoutDescriptor, true);
  // A large file of the dialogue's shape is counted in stretches at once,
  // all into the one map (its sparse form); the unit reads the rest.
  if (map.sparse != nullptr && FitsShape(layout.shape, IdsPerLine, 0)) {
    CountInStretchesIntoMap(io, DataUnit, layout, two_ids, CountLinks && two_ids, map);
  }
  DataLine lines[kBatch];
  int count;
  while ((count = ReadDataLines(io, DataUnit, layout, IdsPerLine, 0, lines, kBatch)) > 0) {
    CountLinesInMap(lines, count, layout.descriptor, two_ids, CountLinks && two_ids, map);
  }
  RewindUnit(io, DataUnit);
}

void FirstPass(IoState& io, CountTable& OccurrenceTable,
               CountTable& LinkCountTable, int16_t IdsPerLine,
               int16_t DataUnit, const std::string& LayoutDescriptor,
               int16_t HighestId, bool CountLinks) {
  AnnounceFirstPass(io, DataUnit);

  const int highest = TableHighest(HighestId);
  const bool two_ids = TwoIdsALine(IdsPerLine);
  const PreparedLayout layout = PrepareLayout(io.path, LayoutDescriptor);
  const Counting counting{highest, two_ids, CountLinks && two_ids};
  // A large file of the dialogue's shape is counted in stretches at once,
  // as far as they are of that shape; the unit reads the rest.
  if (FitsShape(layout.shape, IdsPerLine, 0)) {
    CountInStretches(io, DataUnit, layout, counting, OccurrenceTable, LinkCountTable);
  }
  // Lines are taken a batch at a time; each is counted on its own.
  DataLine lines[kBatch];
  int count;
  while ((count = ReadDataLines(io, DataUnit, layout, IdsPerLine, 0, lines, kBatch)) > 0) {
    CountLines(lines, count, counting, OccurrenceTable, LinkCountTable);
  }
  RewindUnit(io, DataUnit);
}
