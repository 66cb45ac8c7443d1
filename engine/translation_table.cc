#include "engine/translation_table.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "run/io/record_io.h"
#include "run/io/records.h"
#include "run/io/units.h"
#include "run/state/run_state.h"
#include "run/state/sparse_walk_order.h"
#include "run/state/window_rounds.h"

namespace {

// The isolates report's heading: three empty records, the link limits
// right-aligned in fields of min_width and max_width, the two lines that say
// what the list is, two empty records and the column heading.
void WriteIsolatesHeading(IoState& io, int64_t MinLinks, int64_t min_width, int64_t MaxLinks,
                          int64_t max_width) {
  WriteEmptyRecord(io, kPrintUnit);
  WriteEmptyRecord(io, kPrintUnit);
  WriteEmptyRecord(io, kPrintUnit);
  WriteLineRecord(io, kPrintUnit,
                  "  Here are the nodes with less than" + FormatInteger(MinLinks, min_width) +
                      " or more than" + FormatInteger(MaxLinks, max_width) + " links.");
  WriteLineRecord(io, kPrintUnit,
                  "  They will not be included in the new list of ID numbers or");
  WriteLineRecord(io, kPrintUnit, "  in the new data files.");
  WriteEmptyRecord(io, kPrintUnit);
  WriteEmptyRecord(io, kPrintUnit);
  WriteLineRecord(io, kPrintUnit, "  Old ID#   no. links");
}

// The report of the IDs dropped for their number of links: its heading,
// then one record per ID of the range whose link count lies outside
// MinLinks..MaxLinks, IDs that never occurred (0 links) included.
void WriteIsolatesReport(IoState& io, int highest,
                         const CountTable& LinkCountTable, int16_t MinLinks,
                         int16_t MaxLinks) {
  WriteIsolatesHeading(io, MinLinks, 3, MaxLinks, 4);

  // The records are made a batch at a time and written together.
  constexpr size_t kLength = 3 + 6 + 8;
  constexpr size_t kBatch = 128;
  char records[kBatch * kLength + 16];
  size_t made = 0;
  for (int i = 1; i <= highest; ++i) {
    const int32_t links = LinkCountTable[i];
    if (links >= MinLinks && links <= MaxLinks) continue;
    char* record = records + made * kLength;
    std::memcpy(record, " # ", 3);
    PutIntegerField(PutIntegerField(record + 3, i, 6), links, 8);
    if (++made == kBatch) {
      WriteLineRecords(io, kPrintUnit, records, kLength, made);
      made = 0;
    }
  }
  WriteLineRecords(io, kPrintUnit, records, kLength, made);
}

}  // namespace

void BuildTranslationTable(IoState& io, const CountTable& OccurrenceTable,
                           NewIdTableType& NewIdTable, int16_t HighestId,
                           bool RemoveIsolates,
                           const CountTable& LinkCountTable,
                           int16_t& NextNewId, int16_t MinLinks,
                           int16_t MaxLinks) {
  WriteEmptyRecord(io, kConsoleUnit);
  WriteLineRecord(io, kConsoleUnit,
                  "    "
                  " Making a translation table    OLD ID# <----> NEW ID#");
  WriteLineRecord(io, kPrintUnit, "  NEW   OLD   COUNT");

  // Sweeping the old IDs in ascending order gives the new IDs in the same
  // order, so a new ID never exceeds its old one.
  const int highest = TableHighest(HighestId);
  const CountTable& counts = RemoveIsolates ? LinkCountTable : OccurrenceTable;
  int next = 1;
  // The records are made a batch at a time and written together.
  constexpr size_t kLength = 7 + 6 + 5;
  constexpr size_t kBatch = 128;
  char records[kBatch * kLength + 16];
  size_t made = 0;
  for (int i = 1; i <= highest; ++i) {
    const int32_t count = counts[i];
    const bool retained =
        RemoveIsolates ? count >= MinLinks && count <= MaxLinks : count > 0;
    if (!retained) {
      NewIdTable[i] = 0;
      continue;
    }
    NewIdTable[i] = static_cast<int16_t>(next);
    char* record = records + made * kLength;
    PutIntegerField(PutIntegerField(PutIntegerField(record, next, 7), i, 6), count, 5);
    if (++made == kBatch) {
      WriteLineRecords(io, kPrintUnit, records, kLength, made);
      made = 0;
    }
    ++next;
  }
  WriteLineRecords(io, kPrintUnit, records, kLength, made);
  NextNewId = static_cast<int16_t>(next);

  if (NextNewId == 1 || !RemoveIsolates) return;
  WriteIsolatesReport(io, highest, LinkCountTable, MinLinks, MaxLinks);
}

namespace {

// The columns a value takes.
int64_t Digits(int64_t v) { return static_cast<int64_t>(std::to_string(v).size()); }

// Text right-aligned in width columns.
std::string RightAligned(std::string_view text, int64_t width) {
  const size_t w = static_cast<size_t>(width);
  return std::string(w > text.size() ? w - text.size() : 0, ' ') + std::string(text);
}

// Records of one length for the print file, made a batch at a time in a
// buffer and written together.
struct RecordBatch {
  size_t length;
  size_t capacity;
  std::vector<char> bytes;  // capacity records, and room for a field's overrun
  size_t made = 0;
  RecordBatch(int64_t width, size_t records)
      : length(static_cast<size_t>(width)), capacity(records), bytes(records * length + 32) {}
};

void WriteBatch(IoState& io, RecordBatch& batch) {
  WriteLineRecords(io, kPrintUnit, batch.bytes.data(), batch.length, batch.made);
  batch.made = 0;
}

// The records of the table (new, old ID and count in their widths) or of
// the isolates report (" # ", old ID and links).
struct RecordForm {
  bool report;
  int64_t first_width, old_width, count_width;
};

int64_t LengthOf(const RecordForm& f) {
  return (f.report ? 3 : f.first_width) + f.old_width + f.count_width;
}

// The entries the records are of: the retained ones, or for the report
// the removed ones.
bool IsOf(const RecordForm& f, const IdEntry& e) {
  return (e.new_id == kNotRetained) == f.report;
}

void PutRecord(char* at, const RecordForm& f, const IdEntry& e) {
  if (f.report) {
    std::memcpy(at, " # ", 3);
    at += 3;
  } else {
    at = PutIntegerField(at, e.new_id, f.first_width);
  }
  PutIntegerField(PutIntegerField(at, e.old_id, f.old_width), e.count, f.count_width);
}

// The entries a recorded walk takes at a time on each thread.
constexpr size_t kWindow = 8192;

// Writes the records of a recorded walk's entries that they are of, a
// window at a time made on each of the map's threads while this one writes
// those made before.
void WriteRecords(IoState& io, IdMap& map, IdWalk& walk, const WalkWindows& windows,
                  const RecordForm& f) {
  std::vector<RecordBatch> batches;
  for (size_t i = 0; i < RoundBuffers(map.threads); ++i) {
    batches.emplace_back(LengthOf(f), kWindow);
  }
  MakeAndWriteInRounds(
      windows.count, map.threads,
      [&](size_t w, size_t b) {
        RecordBatch& batch = batches[b];
        WindowWalk ww;
        StartWindowWalk(walk.sparse, windows, w, ww);
        for (const IdEntry* e; (e = NextWindowEntry(ww)) != nullptr;) {
          if (IsOf(f, *e)) PutRecord(batch.bytes.data() + batch.length * batch.made++, f, *e);
        }
      },
      [&](size_t, size_t b) { WriteBatch(io, batches[b]); });
}

// Writes the records of the walk's entries that they are of; a walk
// recorded on threads in windows.
void WriteRecords(IoState& io, IdMap& map, IdWalk& walk, const RecordForm& f) {
  if (map.sparse != nullptr && walk.sparse.order != nullptr) {
    WalkWindows windows;
    CutIntoWindows(walk.sparse, kWindow, map.threads, windows);
    WriteRecords(io, map, walk, windows, f);
    return;
  }
  RecordBatch batch(LengthOf(f), 1024);
  for (IdEntry e; NextIdEntry(walk, e);) {
    if (!IsOf(f, e)) continue;
    if (batch.made == batch.capacity) WriteBatch(io, batch);
    PutRecord(batch.bytes.data() + batch.length * batch.made++, f, e);
  }
  WriteBatch(io, batch);
}

bool Retained(const IdEntry& e, bool RemoveIsolates, const WideChoices& wide) {
  return RemoveIsolates ? e.count >= wide.MinLinks && e.count <= wide.MaxLinks : e.count > 0;
}

// The largest values the fields of the table and the report must hold.
struct Found {
  int64_t largest_old = 0, largest_count = 0, largest_removed = 0, most_links = 0;
};

void TooManyNewIds() {
  throw std::overflow_error("the new IDs would pass 9223372036854775807: give a smaller "
                            "--first-new-id");
}

// Gives the entries of the walk their new IDs in its order, from
// wide.FirstNewId on; counts them into wide and found.
void Translate(IdWalk& walk, bool RemoveIsolates, WideChoices& wide, Found& found) {
  int64_t next = wide.FirstNewId;
  for (IdEntry e; NextIdEntry(walk, e);) {
    if (!Retained(e, RemoveIsolates, wide)) {
      SetNewId(walk, kNotRetained);
      (e.count < wide.MinLinks ? wide.RemovedBelow : wide.RemovedAbove) += 1;
      found.largest_removed = std::max(found.largest_removed, e.old_id);
      found.most_links = std::max(found.most_links, e.count);
      continue;
    }
    if (wide.Retained > 0 && next == INT64_MAX) TooManyNewIds();
    if (wide.Retained > 0) ++next;
    SetNewId(walk, next);
    ++wide.Retained;
    wide.LargestNewId = next;
    found.largest_old = std::max(found.largest_old, e.old_id);
    found.largest_count = std::max(found.largest_count, e.count);
  }
}

// Translate for a walk recorded on threads: each window's entries are
// counted on one of them, then given their new IDs from where the windows
// before it end.
void TranslateInWindows(IdWalk& walk, const WalkWindows& windows, int threads,
                        bool RemoveIsolates, WideChoices& wide, Found& found) {
  struct Counted {
    int64_t retained = 0, below = 0, above = 0;
    Found found;
  };
  std::vector<Counted> counted(windows.count);
  std::atomic<size_t> next{0};
  OnThreads(threads, [&] {
    for (size_t w; (w = next.fetch_add(1)) < windows.count;) {
      Counted& c = counted[w];
      WindowWalk ww;
      StartWindowWalk(walk.sparse, windows, w, ww);
      for (const IdEntry* e; (e = NextWindowEntry(ww)) != nullptr;) {
        if (Retained(*e, RemoveIsolates, wide)) {
          ++c.retained;
          c.found.largest_old = std::max(c.found.largest_old, e->old_id);
          c.found.largest_count = std::max(c.found.largest_count, e->count);
        } else {
          ++(e->count < wide.MinLinks ? c.below : c.above);
          c.found.largest_removed = std::max(c.found.largest_removed, e->old_id);
          c.found.most_links = std::max(c.found.most_links, e->count);
        }
      }
    }
  });
  // The first new ID of each window; the last one must not pass 2^63-1.
  std::vector<int64_t> first(windows.count);
  for (size_t w = 0; w < windows.count; ++w) {
    const Counted& c = counted[w];
    first[w] = wide.FirstNewId + wide.Retained;
    if (c.retained > 0 && wide.Retained + c.retained - 1 > INT64_MAX - wide.FirstNewId) {
      TooManyNewIds();
    }
    wide.Retained += c.retained;
    wide.RemovedBelow += c.below;
    wide.RemovedAbove += c.above;
    found.largest_old = std::max(found.largest_old, c.found.largest_old);
    found.largest_count = std::max(found.largest_count, c.found.largest_count);
    found.largest_removed = std::max(found.largest_removed, c.found.largest_removed);
    found.most_links = std::max(found.most_links, c.found.most_links);
  }
  if (wide.Retained > 0) wide.LargestNewId = wide.FirstNewId + (wide.Retained - 1);
  next = 0;
  OnThreads(threads, [&] {
    for (size_t w; (w = next.fetch_add(1)) < windows.count;) {
      int64_t id = first[w];
      WindowWalk ww;
      StartWindowWalk(walk.sparse, windows, w, ww);
      for (IdEntry* e; (e = NextWindowEntry(ww)) != nullptr;) {
        e->new_id = Retained(*e, RemoveIsolates, wide) ? id++ : kNotRetained;
      }
    }
  });
}

}  // namespace

void BuildWideTranslationTable(IoState& io, IdMap& map, bool RemoveIsolates, WideChoices& wide) {
  WriteEmptyRecord(io, kConsoleUnit);
  WriteLineRecord(io, kConsoleUnit,
                  "    "
                  " Making a translation table    OLD ID# <----> NEW ID#");
  // The new IDs, in the run's order; the widths the fields need.
  wide.Retained = wide.RemovedBelow = wide.RemovedAbove = 0;
  wide.LargestNewId = 0;
  Found found;
  IdWalk walk;
  StartIdWalk(map, wide.Order, walk);
  const bool windowed = map.sparse != nullptr && walk.sparse.order != nullptr;
  WalkWindows windows;
  if (windowed) {
    CutIntoWindows(walk.sparse, kWindow, map.threads, windows);
    TranslateInWindows(walk, windows, map.threads, RemoveIsolates, wide, found);
  } else {
    Translate(walk, RemoveIsolates, wide, found);
  }

  // Each field at least as wide as the dialogue's, and one column wider
  // than its largest value, so that two numbers never run together.
  const int64_t new_width = std::max<int64_t>(7, Digits(wide.LargestNewId) + 1);
  const int64_t old_width = std::max<int64_t>(6, Digits(found.largest_old) + 1);
  const int64_t count_width = std::max<int64_t>(6, Digits(found.largest_count) + 1);
  // A print file nobody asked for gets no table: its records would go to
  // the null device.
  const Unit* print = FindUnit(io, kPrintUnit);
  if (print != nullptr && print->unread) return;
  WriteLineRecord(io, kPrintUnit, " (i" + std::to_string(new_width) + ",i" +
                                      std::to_string(old_width) + ",i" +
                                      std::to_string(count_width) + ")");
  WriteLineRecord(io, kPrintUnit, RightAligned("NEW", new_width) + RightAligned("OLD", old_width) +
                                      RightAligned("COUNT", count_width));
  // The walk recorded is walked again, in the same windows; the walk of the
  // rule starts again.
  if (windowed) {
    WriteRecords(io, map, walk, windows, {false, new_width, old_width, count_width});
  } else {
    StartIdWalk(map, wide.Order, walk);
    WriteRecords(io, map, walk, {false, new_width, old_width, count_width});
  }
  if (wide.Retained == 0 || !RemoveIsolates) return;

  // The report: the IDs that occurred and were removed, in ascending old ID.
  WriteIsolatesHeading(io, wide.MinLinks, std::max<int64_t>(3, Digits(wide.MinLinks) + 1),
                       wide.MaxLinks, std::max<int64_t>(4, Digits(wide.MaxLinks) + 1));
  const int64_t id_width = std::max<int64_t>(6, Digits(found.largest_removed) + 1);
  const int64_t links_width = std::max<int64_t>(8, Digits(found.most_links) + 1);
  const RecordForm report{true, 0, id_width, links_width};
  if (windowed && wide.Order == IdOrder::kOld) {
    WriteRecords(io, map, walk, windows, report);  // the walk recorded is in that order
  } else {
    StartIdWalk(map, IdOrder::kOld, walk);
    WriteRecords(io, map, walk, report);
  }
  WriteEmptyRecord(io, kPrintUnit);
  const int64_t removed = wide.RemovedBelow + wide.RemovedAbove;
  WriteLineRecord(io, kPrintUnit, "  " + std::to_string(removed) +
                                      (removed == 1 ? " node" : " nodes") +
                                      " of the data removed.");
}
