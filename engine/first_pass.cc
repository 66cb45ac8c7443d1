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

// Whether ID k of a line is one: legal, and not a blank field.
bool IsIdOfLine(const DataLine& line, int k, const IdRules& rules) {
  const size_t at = static_cast<size_t>(k);
  return IsLegal(rules, line.ids[at]) && !line.blank[at];
}

void CountLinesInMap(const DataLine* lines, int count, bool two_ids, bool count_links,
                     IdMap& map) {
  for (int i = 0; i < count; ++i) {
    if (lines[i].kind != LineKind::kData) continue;
    const bool legal1 = IsIdOfLine(lines[i], 0, map.rules);
    const bool legal2 = two_ids && IsIdOfLine(lines[i], 1, map.rules);
    if (legal1) CountId(map, lines[i].ids[0]);
    if (legal2) CountId(map, lines[i].ids[1]);
    if (count_links && legal1 && legal2) CountLinkEnds(map, lines[i].ids[0], lines[i].ids[1]);
  }
}

void CountLinesShared(const DataLine* lines, int count, const PreparedLayout& layout,
                      bool two_ids, bool count_links, const IdRules& rules, SharedCount& shared,
                      CountCache& cache, int part, int64_t line, int64_t sign) {
  const PreparedDescriptor& d = layout.descriptor;
  const bool marked = layout.delimited;
  const int64_t occurrence = rules.count_links ? 0 : sign;
  for (int i = 0; i < count; ++i) {
    const DataLine& l = lines[i];
    if (l.kind != LineKind::kData) continue;
    const bool legal1 = marked ? IsIdOfLine(l, 0, rules) : IsIdOfLine(l, 0, d, rules);
    const bool legal2 =
        two_ids && (marked ? IsIdOfLine(l, 1, rules) : IsIdOfLine(l, 1, d, rules));
    const int64_t link = count_links && legal1 && legal2 ? sign : 0;
    const int64_t at = line + i;
    if (legal1) CountShared(shared, cache, l.ids[0], occurrence + link, SharedKeyOf(part, at, 0));
    if (legal2) CountShared(shared, cache, l.ids[1], occurrence + link, SharedKeyOf(part, at, 1));
  }
}

namespace {

// Counts the lines the unit reads from where it stands to the end of data:
// on the plain path, and into a map of another form than the sparse one,
// one ID at a time (CountId); otherwise through the shared counts on this
// thread alone, the IDs batched per sub-table.
void CountRest(IoState& io, int16_t DataUnit, const PreparedLayout& prepared,
               DelimitedReading& reading, int16_t IdsPerLine, bool two_ids, bool count_links,
               IdMap& map) {
  DataLine lines[kBatch];
  int count;
  if (IsPlain(io.path) || map.sparse == nullptr) {
    while ((count = ReadDataLines(io, DataUnit, prepared, reading, IdsPerLine, 0, lines,
                                  kBatch)) > 0) {
      CountLinesInMap(lines, count, two_ids, count_links, map);
    }
    return;
  }
  SharedCount shared;
  StartSharedCount(shared, *map.sparse);
  CountCache cache;
  MakeCountCache(cache);
  int64_t line = 0;
  while ((count = ReadDataLines(io, DataUnit, prepared, reading, IdsPerLine, 0, lines,
                                kBatch)) > 0) {
    CountLinesShared(lines, count, prepared, two_ids, count_links, map.rules, shared, cache, 0,
                     line, 1);
    line += count;
  }
  FlushCountCache(shared, cache);
  FinishSharedCount(shared, INT64_MAX);
}

}  // namespace

PreparedLayout PrepareLayoutOnMap(const DataPath& path, const DataFileLayout& layout) {
  if (layout.Delimited) return PrepareLayout(path, layout.Fields);
  return PrepareLayout(path, layout.LayoutDescriptor, true);
}

void FirstPass(IoState& io, IdMap& map, const DataFileLayout& layout, int16_t DataUnit,
               bool CountLinks) {
  if (map.dense != nullptr && !layout.Delimited) {
    FirstPass(io, map.dense->OccurrenceTable, map.dense->LinkCountTable, layout.IdsPerLine,
              DataUnit, layout.LayoutDescriptor,
              static_cast<int16_t>(
                  TableHighest(static_cast<int>(std::min<int64_t>(map.rules.highest, kMaxId)))),
              CountLinks);
    return;
  }
  AnnounceFirstPass(io, DataUnit);
  const bool two_ids = TwoIdsALine(layout.IdsPerLine);
  const PreparedLayout prepared = PrepareLayoutOnMap(io.path, layout);
  // A large file of the dialogue's shape or of separated fields is counted
  // in stretches at once, all into the one map (its sparse form); the unit
  // reads the rest.
  DelimitedReading reading;
  if (map.sparse != nullptr &&
      (prepared.delimited || FitsShape(prepared.shape, layout.IdsPerLine, 0))) {
    CountInStretchesIntoMap(io, DataUnit, prepared, two_ids, CountLinks && two_ids, map,
                            reading);
  }
  CountRest(io, DataUnit, prepared, reading, layout.IdsPerLine, two_ids, CountLinks && two_ids,
            map);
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
  DelimitedReading reading;
  DataLine lines[kBatch];
  int count;
  while ((count = ReadDataLines(io, DataUnit, layout, reading, IdsPerLine, 0, lines, kBatch)) >
         0) {
    CountLines(lines, count, counting, OccurrenceTable, LinkCountTable);
  }
  RewindUnit(io, DataUnit);
}
