#include "engine/stretched_passes.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "engine/first_pass.h"
#include "engine/second_pass.h"
#include "run/fast/watch_test_util.h"
#include "run/io/record_io.h"
#include "run/io/unit_reads.h"
#include "run/io/units.h"
#include "tests/support/child_text.h"

namespace {

// The reading the stretches are compared with: every data line by the
// field rules, one at a time.
constexpr int kPlain = 0;

// Makes the rig read its data files in up to `stretches` parts, as large
// files are read, over blocks of 256 bytes; or plain, over the same blocks.
void ReadAs(EngineRig& rig, int stretches) {
  ReadInStretches(rig, stretches == kPlain ? 4 : stretches);
  if (stretches == kPlain) rig.io.path = kPlainPath;
}

// The text f returns in a child process; the child must end normally (f
// ends it with _exit(n) when it cannot make its setting).
template <typename F>
std::string ChildText(F f) {
  const std::optional<std::string> text = TextFromChild(f);
  EXPECT_TRUE(text.has_value()) << "the child did not end normally";
  return text.value_or("");
}

// All a failure says: its report (the file named without its folder, which
// each rig makes anew), and where the data line it names stands.
std::string ReportOf(IoFailure f) {
  f.unit_name = f.unit_name.substr(f.unit_name.rfind('/') + 1);
  return FailureReport(f) + "line at " + std::to_string(f.fault.line_offset) + ", columns " +
         std::to_string(f.fault.first_column) + "-" + std::to_string(f.fault.last_column) +
         " '" + f.fault.field + "'";
}

// ---------------------------------------------------------------------------
// The first pass.

struct Counts {
  std::unique_ptr<IdTables> tables;
  int16_t failure = 0;
  std::string report;  // of the failure
  bool rewound = false;
};

// A first pass over data with links counted, HighestId 500; during, when
// given, is called at the stop the stretched form makes once it has taken
// its first part of the data.
Counts FirstPassOf(const std::string& data, bool one_id, int stretches,
                   const std::function<void(EngineRig&)>& during = {}) {
  EngineRig rig;
  ReadAs(rig, stretches);
  rig.OpenData(kPrimaryDataUnit, "data.txt", data);
  IdTables& t = *rig.tables;
  const std::string descriptor = Descriptor(one_id ? "(I5)" : "(I5,1X,I5,3A1)");
  Counts counts;
  try {
    if (during) {
      const Counting c{500, !one_id, !one_id};
      const PreparedLayout prepared = PrepareLayout(rig.io.path, descriptor);
      StretchWatch watch;
      WatchPass(
          watch,
          [&] {
            CountInStretches(rig.io, kPrimaryDataUnit, prepared, c, t.OccurrenceTable,
                             t.LinkCountTable, &watch);
          },
          [&](int64_t) { during(rig); });
    }
    FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, one_id ? 1 : 2, kPrimaryDataUnit,
              descriptor, 500, true);
    std::string_view first;
    counts.rewound = ReadRecord(rig.io, kPrimaryDataUnit, first) &&
                     first == std::string_view(data).substr(0, first.size());
  } catch (const IoFailure& f) {
    counts.failure = f.code;
    counts.report = ReportOf(f);
  }
  counts.tables = std::move(rig.tables);
  return counts;
}

// A data file of the dialogue's shape read in stretches at once must give
// the counts, and the failure, of the plain reading: whatever lies where a
// stretch ends or early in one (a line for the field rules, a bad field, a
// line longer than a block, a CR, no line end at the end).
TEST(StretchedPassesTest, FirstPassCountsAsThePlainReadingDoes) {
  std::mt19937 rng(1222);
  for (int round = 0; round < 60; ++round) {
    const std::string data =
        MixedDataFile(rng, 200 + static_cast<int>(rng() % 800), round % 5 == 4);
    SCOPED_TRACE("round " + std::to_string(round));
    const bool one_id = round % 6 == 5;
    const Counts plain = FirstPassOf(data, one_id, kPlain);
    if (round % 5 != 4) {
      ASSERT_EQ(plain.failure, 0) << "only bad fields fail";
      ASSERT_TRUE(plain.rewound);
    }
    for (int stretches : {2, 3, 7}) {
      SCOPED_TRACE(std::to_string(stretches) + " stretches");
      const Counts parts = FirstPassOf(data, one_id, stretches);
      ASSERT_EQ(parts.failure, plain.failure);
      ASSERT_EQ(parts.report, plain.report);
      if (plain.failure != 0) continue;
      ASSERT_TRUE(parts.rewound);
      for (int id = 0; id <= kMaxId; ++id) {
        ASSERT_EQ(parts.tables->OccurrenceTable[id], plain.tables->OccurrenceTable[id]) << id;
        ASSERT_EQ(parts.tables->LinkCountTable[id], plain.tables->LinkCountTable[id]) << id;
      }
    }
  }
}

// The first pass of a wide run over data, links counted or not, into the
// sparse map: its IDs in the order of first sight and then of old ID, with
// their counts, or the failure.
std::string SparseFirstPassOf(const std::string& data, bool one_id, bool links,
                              int stretches) {
  EngineRig rig;
  ReadAs(rig, stretches);
  rig.OpenData(kPrimaryDataUnit, "data.txt", data);
  SparseIdMap sparse;
  sparse.keep_order = true;
  IdMap map{{1, kNoHighest, links, 1, IdOrder::kFirstSeen}, nullptr, &sparse};
  std::string out;
  try {
    DataFileLayout layout;
    layout.IdsPerLine = one_id ? 1 : 2;
    layout.LayoutDescriptor = Descriptor(one_id ? "(I5)" : "(I5,1X,I5,3A1)");
    FirstPass(rig.io, map, layout, kPrimaryDataUnit, links);
    std::string_view first;
    if (!ReadRecord(rig.io, kPrimaryDataUnit, first) ||
        first != std::string_view(data).substr(0, first.size())) {
      out += "not rewound\n";
    }
  } catch (const IoFailure& f) {
    return ReportOf(f);
  }
  for (const IdOrder by : {IdOrder::kFirstSeen, IdOrder::kOld}) {
    IdWalk walk;
    StartIdWalk(map, by, walk);
    for (IdEntry e; NextIdEntry(walk, e);) {
      out += std::to_string(e.old_id) + ":" + std::to_string(e.count) + " ";
    }
    out += "\n";
  }
  return out;
}

// The same for a wide run, all stretches counting into the one sparse map:
// the same counts and first sights as the plain reading, also where a
// stretch ends early and what those after it counted is taken back.
TEST(StretchedPassesTest, FirstPassCountsIntoTheSparseMapAsThePlainReadingDoes) {
  std::mt19937 rng(1223);
  for (int round = 0; round < 40; ++round) {
    const std::string data =
        MixedDataFile(rng, 200 + static_cast<int>(rng() % 800), round % 5 == 4);
    SCOPED_TRACE("round " + std::to_string(round));
    const bool one_id = round % 6 == 5;
    const bool links = round % 2 == 0;
    const std::string plain = SparseFirstPassOf(data, one_id, links, kPlain);
    for (int stretches : {2, 3, 7}) {
      ASSERT_EQ(SparseFirstPassOf(data, one_id, links, stretches), plain)
          << stretches << " stretches";
    }
  }
}

// ---------------------------------------------------------------------------
// The second pass.

// What a second pass left: its failure, if any, and the target's bytes once
// the units are closed (quietly after a failure, as the run does).
struct PassOutcome {
  int16_t code = 0;
  std::string op;
  std::string report;  // of the failure
  std::string target;
  bool data_at_end = false;
  std::string counts;  // the lines read, written and dropped, by reason
};

struct StretchLayout {
  const char* descriptor;
  int16_t ids;
  int16_t kept;
};

const StretchLayout kStretchLayouts[] = {
    {"(I5,1X,I5,3A1)", 2, 3},
    {"(I5)", 1, 0},
    {"(I5,1X,I5,40A1)", 2, 40},  // short lines end among the kept characters
};

// Called with the rig and the data offset the stretched form has reached,
// at each of its stops.
using During = std::function<void(EngineRig&, int64_t)>;

// A second pass over data, HighestId 500, into a new target file or into
// an existing one that holds old_target.
PassOutcome SecondPassOf(const std::string& data, const NewIdTableType& new_ids,
                         const StretchLayout& layout, int stretches,
                         const std::optional<std::string>& old_target = std::nullopt,
                         const During& during = {}) {
  EngineRig rig;
  ReadAs(rig, stretches);
  rig.OpenData(kPrimaryDataUnit, "data.txt", data);
  if (old_target) {
    rig.WriteBytes(rig.Path("target.txt"), *old_target);
    OpenExistingFile(rig.io, kPrimaryTargetUnit, rig.Path("target.txt"));
  } else {
    rig.OpenOutput(kPrimaryTargetUnit, "target.txt");
  }
  rig.tables->NewIdTable = new_ids;
  LineCounts counts;
  const std::string descriptor = Descriptor(layout.descriptor);
  PassOutcome outcome;
  try {
    if (during) {
      const PreparedLayout prepared = PrepareLayout(rig.io.path, descriptor);
      const Translation t{rig.tables->NewIdTable, 500, layout.ids == 2, prepared.descriptor,
                          &counts};
      StretchWatch watch;
      WatchPass(
          watch,
          [&] {
            WriteInStretches(rig.io, kPrimaryDataUnit, kPrimaryTargetUnit, prepared, t,
                             layout.kept, &watch);
          },
          [&](int64_t at) { during(rig, at); });
    }
    SecondPass(rig.io, layout.ids, rig.tables->NewIdTable, kPrimaryDataUnit, kPrimaryTargetUnit,
               descriptor, layout.kept, 500, &counts);
    std::string_view record;
    outcome.data_at_end =
        FailureOf([&] { ReadRecord(rig.io, kPrimaryDataUnit, record); }).code == kErrReadAfterEnd;
    CloseAllUnits(rig.io);
  } catch (const IoFailure& f) {
    outcome.code = f.code;
    outcome.op = f.op;
    outcome.report = ReportOf(f);
    CloseAllUnitsQuietly(rig.io);
  }
  outcome.target = EngineRig::ReadBytes(rig.Path("target.txt"));
  const LineCounts& c = counts;
  outcome.counts = std::to_string(c.read) + " read, " + std::to_string(c.written) +
                   " written, " + std::to_string(c.blank) + " blank, " +
                   std::to_string(c.zero_or_below) + " zero or below, " +
                   std::to_string(c.above_highest) + " above, " +
                   std::to_string(c.not_retained) + " not retained";
  EXPECT_EQ(c.read, c.written + c.blank + c.zero_or_below + c.above_highest + c.not_retained);
  return outcome;
}

// New IDs for the old IDs 1..400, some of them not retained; now and then
// none at all, so that no line is written.
NewIdTableType RandomNewIds(std::mt19937& rng, bool none) {
  NewIdTableType new_ids{};
  for (int id = 1; id <= 400 && !none; ++id) {
    if (rng() % 5 != 0) new_ids[id] = static_cast<int16_t>(1 + rng() % 30000);
  }
  return new_ids;
}

// A data file rewritten in stretches at once must give the target of the
// plain reading, byte for byte, and the same failure; an existing target
// into which no line is written keeps its contents.
TEST(StretchedPassesTest, SecondPassWritesWhatThePlainReadingWrites) {
  std::mt19937 rng(2212);
  const std::string old_target = "old contents\r\n" + std::string(3000, 'o') + "\r\n";
  for (int round = 0; round < 54; ++round) {
    const std::string data =
        MixedDataFile(rng, 200 + static_cast<int>(rng() % 800), round % 5 == 4);
    const bool none = round % 9 == 8;
    const NewIdTableType new_ids = RandomNewIds(rng, none);
    const StretchLayout& layout = kStretchLayouts[round % 3];
    std::optional<std::string> old;
    if (round % 2 == 1) old = old_target;
    SCOPED_TRACE("round " + std::to_string(round));
    const PassOutcome plain = SecondPassOf(data, new_ids, layout, kPlain, old);
    if (round % 5 != 4) {
      ASSERT_EQ(plain.code, 0) << "only bad fields fail";
    }
    if (none) {
      ASSERT_EQ(plain.target, old.value_or("")) << "nothing is written";
    }
    for (int stretches : {2, 3, 7}) {
      SCOPED_TRACE(std::to_string(stretches) + " stretches");
      const PassOutcome parts = SecondPassOf(data, new_ids, layout, stretches, old);
      ASSERT_EQ(parts.code, plain.code);
      ASSERT_EQ(parts.report, plain.report);
      ASSERT_EQ(parts.data_at_end, plain.data_at_end);
      ASSERT_EQ(parts.target, plain.target);
      if (plain.code == 0) {
        ASSERT_EQ(parts.counts, plain.counts) << "the lines are counted as the plain reading counts them";
      }
    }
  }
}

// A target that reaches the file size limit: the same report (WRITE while
// the pass runs, CLOSE for the lines the unit still held at the end) and
// the same bytes in the file, wherever the limit lies.
TEST(StretchedPassesTest, ATargetMeetsAFileSizeLimitAsThePlainReadingDoes) {
  std::mt19937 rng(1912);
  std::string data;
  for (int i = 0; i < 700; ++i) {
    data += "  " + std::to_string(100 + rng() % 300) + "   " + std::to_string(100 + rng() % 300) +
            " xyz\n";
  }
  NewIdTableType new_ids{};
  for (int id = 100; id < 400; ++id) new_ids[id] = static_cast<int16_t>(id * 7);
  const StretchLayout layout = {"(I5,1X,I5,3A1)", 2, 3};
  const size_t size = SecondPassOf(data, new_ids, layout, kPlain).target.size();
  ASSERT_EQ(size, 700u * 16);
  auto limited = [&](int stretches, rlim_t limit) {
    return ChildText([&] {
      signal(SIGXFSZ, SIG_IGN);
      // The data and target files are made before the limit applies to them.
      struct rlimit r = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &r);
      PassOutcome o = SecondPassOf(data, new_ids, layout, stretches);
      return std::to_string(o.code) + " " + o.op + "\n" + o.target;
    });
  };
  std::vector<rlim_t> limits = {0, 1, 255, 256, 257, size - 16, size - 1, size, size + 1};
  for (int i = 0; i < 12; ++i) limits.push_back(rng() % size);
  for (rlim_t limit : limits) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const std::string plain = limited(kPlain, limit);
    ASSERT_EQ(limited(3, limit), plain);
  }
}

// Plain data lines "%5d %5d label" with IDs 1..400, and at the end one with
// an ID above HighestId 500.
std::string PlainLinks(std::mt19937& rng, int lines) {
  std::string data;
  for (int i = 0; i < lines; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "%5d %5d label-%u\n", 1 + static_cast<int>(rng() % 400),
                  1 + static_cast<int>(rng() % 400), static_cast<unsigned>(rng() % 1000));
    data += line;
  }
  return data + "  999    7 illegal\n";
}

// The target written in stretches is at every moment a prefix of the whole
// target: a run stopped then leaves no hole and nothing further on.
TEST(StretchedPassesTest, TheTargetIsAPrefixOfTheWholeAtEveryChunk) {
  std::mt19937 rng(3112);
  const std::string data = PlainLinks(rng, 3000);
  const NewIdTableType new_ids = RandomNewIds(rng, false);
  for (const StretchLayout& layout : kStretchLayouts) {
    SCOPED_TRACE(layout.descriptor);
    const std::string whole = SecondPassOf(data, new_ids, layout, kPlain).target;
    ASSERT_GT(whole.size(), 50u * 256);
    int looked = 0;
    const PassOutcome parts =
        SecondPassOf(data, new_ids, layout, 4, std::nullopt, [&](EngineRig& rig, int64_t) {
          ++looked;
          const std::string now = EngineRig::ReadBytes(rig.Path("target.txt"));
          ASSERT_EQ(now, whole.substr(0, now.size())) << "after " << looked << " chunks";
        });
    EXPECT_GT(looked, 50);
    EXPECT_EQ(parts.code, 0);
    EXPECT_EQ(parts.target, whole);
  }
}

// Lines the field rules read, among lines of the shape or alone: a TAB,
// signs, a comma, left-aligned IDs, a short, empty or CR-cut line; and
// lines they refuse. Wherever they lie, both passes read in stretches
// count, write and report what the plain reading does, and only a refused
// line ends the stretches: the others are read within them.
TEST(StretchedPassesTest, LinesForTheFieldRulesAreReadInTheirStretches) {
  constexpr int kLines = 3000;
  struct Case {
    const char* what;
    std::vector<std::pair<int, const char*>> lines;  // line (from 0; -1 every line), text
    bool refused;
  };
  const Case cases[] = {
      {"a TAB in the first line", {{0, "    1\t   2 tab"}}, false},
      {"signs in the second line", {{1, "   +3   -4 signs"}}, false},
      {"a comma in the middle", {{1500, "  5,     6 comma"}}, false},
      {"left-aligned IDs in the last line", {{kLines - 1, "7     8     left"}}, false},
      {"short, empty and CR-cut lines together",
       {{40, "  12"}, {41, ""}, {42, "    8    9\rafter CR"}, {43, " 16#A     7 radix"}},
       false},
      {"a line for the rules in every chunk",
       {{3, "    1\t   2"}, {60, "1     2     x"}, {333, "   +3    4"}, {2000, " 2, 3,"}},
       false},
      {"every line left-aligned", {{-1, "%-5d %-5d left"}}, false},
      {"a bad field in the first line", {{0, "    1    a bad"}}, true},
      {"a value out of range in the middle", {{1717, "40000    2 range"}}, true},
      {"a bad field after lines for the rules",
       {{100, "    1\t   2 tab"}, {2500, "   +3    4"}, {2900, "   3#    4"}}, true},
  };
  const StretchLayout layout = {"(I5,1X,I5,3A1)", 2, 3};
  const std::string descriptor = Descriptor(layout.descriptor);
  std::mt19937 rng(2412);
  const NewIdTableType new_ids = RandomNewIds(rng, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) {
      char line[40];
      const char* format = c.lines[0].first < 0 ? c.lines[0].second : "%5d %5d label-%d";
      std::snprintf(line, sizeof line, format, 1 + static_cast<int>(rng() % 400),
                    1 + static_cast<int>(rng() % 400), static_cast<int>(rng() % 1000));
      lines.push_back(line);
    }
    for (const auto& [at, text] : c.lines) {
      if (at >= 0) lines[static_cast<size_t>(at)] = text;
    }
    std::string data;
    for (const std::string& line : lines) data += line + (rng() % 5 == 0 ? "\r\n" : "\n");

    const Counts plain_counts = FirstPassOf(data, false, kPlain);
    ASSERT_EQ(plain_counts.failure != 0, c.refused);
    const PassOutcome plain = SecondPassOf(data, new_ids, layout, kPlain);
    ASSERT_EQ(plain.code != 0, c.refused);
    for (int stretches : {2, 4}) {
      SCOPED_TRACE(std::to_string(stretches) + " stretches");
      const Counts counts = FirstPassOf(data, false, stretches);
      ASSERT_EQ(counts.report, plain_counts.report);
      for (int id = 0; id <= kMaxId; ++id) {
        ASSERT_EQ(counts.tables->OccurrenceTable[id], plain_counts.tables->OccurrenceTable[id]);
        ASSERT_EQ(counts.tables->LinkCountTable[id], plain_counts.tables->LinkCountTable[id]);
      }
      int64_t written_to = 0;
      const PassOutcome parts = SecondPassOf(data, new_ids, layout, stretches, std::nullopt,
                                             [&](EngineRig&, int64_t at) { written_to = at; });
      ASSERT_EQ(parts.report, plain.report);
      ASSERT_EQ(parts.target, plain.target);
      ASSERT_EQ(parts.counts, plain.counts);
      if (c.refused) continue;
      // Read through: the chunks reach the data end, and the stretches of
      // the first pass leave the unit nothing to read.
      EXPECT_EQ(written_to, static_cast<int64_t>(data.size()));
      EngineRig rig;
      ReadAs(rig, stretches);
      rig.OpenData(kPrimaryDataUnit, "data.txt", data);
      CountInStretches(rig.io, kPrimaryDataUnit, PrepareLayout(rig.io.path, descriptor),
                       Counting{500, true, true}, rig.tables->OccurrenceTable,
                       rig.tables->LinkCountTable);
      std::string_view record;
      EXPECT_FALSE(ReadRecord(rig.io, kPrimaryDataUnit, record)) << "the unit read on at '"
                                                                 << record << "'";
    }
  }
}

// A data file that changes while the pass runs is read as it is when each
// part is read: the stretches stay within their buffers, and what they
// leave is what the plain reading leaves for the file as changed. Each
// change is made far enough ahead of the threads (two lanes, each holding a
// few blocks) that none of them has read those bytes yet.
TEST(StretchedPassesTest, ADataFileChangedDuringThePassIsReadAsItIsThen) {
  std::mt19937 rng(2911);
  const std::string data = PlainLinks(rng, 2500);
  const NewIdTableType new_ids = RandomNewIds(rng, false);
  // The first line start at or after offset at.
  auto line_start = [&](size_t at) { return data.find('\n', at - 1) + 1; };
  struct Row {
    const char* what;
    std::function<std::string(size_t)> changed;  // the file's bytes, changed from a line start on
    bool grows;  // bytes added at the end, past where the data ended
  } rows[] = {
      {"the lines further on rewritten in place, every one now \"    1     2\"",
       [&](size_t from) {
         std::string s = data.substr(0, from);
         while (s.size() < data.size()) s += "    1     2\n";
         return s.substr(0, data.size());
       },
       false},
      {"the last line, with an illegal ID, given legal IDs",
       [&](size_t) {
         std::string s = data;
         s.replace(s.size() - 19, 5, "    3");
         return s;
       },
       false},
      {"the file cut short", [&](size_t from) { return data.substr(0, from); }, false},
      {"a line end further on taken out, its line joined to the next",
       [&](size_t from) {
         std::string s = data;
         s[from - 1] = ' ';
         return s;
       },
       false},
      {"lines added at the end", [&](size_t) { return data + "    5    6 added\n"; }, true},
  };
  for (const StretchLayout& layout : kStretchLayouts) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(layout.descriptor) + ", " + row.what);
      std::string changed;
      const PassOutcome parts =
          SecondPassOf(data, new_ids, layout, 2, std::nullopt, [&](EngineRig& rig, int64_t at) {
            if (!changed.empty() || at < 2000) return;
            changed = row.changed(line_start(static_cast<size_t>(at) + 16384));
            rig.WriteBytes(rig.Path("data.txt"), changed);
          });
      ASSERT_FALSE(changed.empty());
      // The data end stays where it was found: lines added after it are not
      // read, as the plain reading does not read them either once it began.
      const std::string read = row.grows ? data : changed;
      const PassOutcome plain = SecondPassOf(read, new_ids, layout, kPlain);
      EXPECT_EQ(parts.code, plain.code);
      EXPECT_EQ(parts.target, plain.target);
    }
  }
}

// The same for the first pass, whose stretches all read at once: the
// change may come while one is being read, so its counts are not known,
// but it stays within its buffers and the pass ends rewound (or with the
// report of a bad field, should a line be caught half changed).
TEST(StretchedPassesTest, AFirstPassOverAFileThatChangesStaysWithinItsBuffers) {
  std::mt19937 rng(2912);
  const std::string data = PlainLinks(rng, 2500);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Counts counts = FirstPassOf(data, round % 2 == 1, 4, [&](EngineRig& rig) {
      std::string s = round < 2 ? data.substr(0, data.size() / 3) : data;
      if (round >= 2) {
        for (size_t at = data.size() / 4; at + 12 <= s.size(); at += 12) {
          s.replace(at, 12, "    1     2\n");
        }
      }
      rig.WriteBytes(rig.Path("data.txt"), s);
    });
    EXPECT_TRUE(counts.failure == 0 || counts.failure == kErrBadInteger ||
                counts.failure == kErrValueRange)
        << counts.failure;
    if (counts.failure == 0) {
      EXPECT_TRUE(counts.rewound);
    }
  }
}

// On the plain path the stretched forms leave everything to the units: the
// data unit is not read, the target not touched.
TEST(StretchedPassesTest, ThePlainSwitchLeavesEverythingToTheUnits) {
  std::mt19937 rng(2913);
  const std::string data = PlainLinks(rng, 500);
  EngineRig rig;
  ReadAs(rig, kPlain);
  rig.OpenData(kPrimaryDataUnit, "data.txt", data);
  rig.WriteBytes(rig.Path("target.txt"), "old contents\r\n");
  OpenExistingFile(rig.io, kPrimaryTargetUnit, rig.Path("target.txt"));
  NewIdTableType new_ids{};
  for (int id = 1; id <= 400; ++id) new_ids[id] = static_cast<int16_t>(id);
  const PreparedLayout layout = PrepareLayout(rig.io.path, Descriptor("(I5,1X,I5,3A1)"));
  const Counting c{500, true, true};
  IdTables& t = *rig.tables;
  CountInStretches(rig.io, kPrimaryDataUnit, layout, c, t.OccurrenceTable, t.LinkCountTable);
  WriteInStretches(rig.io, kPrimaryDataUnit, kPrimaryTargetUnit, layout,
                   {new_ids, 500, true, layout.descriptor}, 3);
  for (int id = 0; id <= kMaxId; ++id) ASSERT_EQ(t.OccurrenceTable[id], 0) << id;
  EXPECT_EQ(UnreadDataEnd(rig.io, kPrimaryDataUnit), static_cast<int64_t>(data.size()));
  CloseAllUnits(rig.io);
  EXPECT_EQ(EngineRig::ReadBytes(rig.Path("target.txt")), "old contents\r\n");
}

// Where no thread is to be had (a user at the limit of processes), the
// passes read and write the file in one piece, and the same files come out.
TEST(StretchedPassesTest, WithoutThreadsBothPassesReadInOnePiece) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to the user nobody";
  std::mt19937 rng(2312);
  const std::string data = MixedDataFile(rng, 900, false);
  const NewIdTableType new_ids = RandomNewIds(rng, false);
  const StretchLayout& layout = kStretchLayouts[0];
  // The counts of the first pass and the target of the second, as text.
  auto passes = [&] {
    const Counts counts = FirstPassOf(data, false, 4);
    std::string text;
    for (int id = 1; id <= 500; ++id) {
      text += std::to_string(counts.tables->OccurrenceTable[id]) + "," +
              std::to_string(counts.tables->LinkCountTable[id]) + " ";
    }
    return text + "\n" + SecondPassOf(data, new_ids, layout, 4).target;
  };
  const std::string expected = passes();
  const std::string got = ChildText([&] {
    struct rlimit one = {1, 1};
    if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &one) != 0) {
      _exit(1);
    }
    // The limit holds: no thread starts.
    pthread_t t;
    if (pthread_create(&t, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
      _exit(2);
    }
    return passes();
  });
  EXPECT_EQ(got, expected);
}

// ---------------------------------------------------------------------------
// Separated fields.

// The forms of edge lists the passes take in stretches: SNAP's (TABs, `#`
// comments), KONECT's (runs of blanks, `%` comments, extra columns), CSV
// with quotes, a header line and CR LF ends, CSV with its IDs in fields 3
// and 1 under three header lines, and one ID a line.
enum class Form { kSnap, kKonect, kCsv, kCsvReversed, kOneId };

struct FieldsForm {
  Form form;
  DelimitedLayout layout;
};

FieldsForm MakeForm(Form form) {
  DelimitedLayout l;
  switch (form) {
    case Form::kSnap:
      break;
    case Form::kKonect:
      l.kind = SeparatorKind::kWhitespace;
      break;
    case Form::kCsv:
      l.separator = ',';
      l.header = 1;
      break;
    case Form::kCsvReversed:
      l.separator = ',';
      l.header = 3;
      l.fields = {3, 1};
      break;
    case Form::kOneId:
      l.ids = 1;
      l.fields = {2, 0};
      break;
  }
  return {form, l};
}

// A file of the form with `lines` lines after its header, IDs from a few
// hundred over a wide span (now and then 0, a negative one, one past 10^12
// or a blank field), comment and blank lines and, with long_lines, lines
// longer than a block; every line good by the rules.
std::string FieldsFile(std::mt19937& rng, const FieldsForm& f, int lines, bool long_lines = true) {
  auto id = [&]() -> std::string {
    switch (rng() % 24) {
      case 0: return "0";
      case 1: return "-7";
      case 2: return "2000000000000";
      case 3: return f.form == Form::kKonect ? "5" : "";
      default: return std::to_string(1 + (rng() % 300) * 1000003);
    }
  };
  const bool csv = f.form == Form::kCsv || f.form == Form::kCsvReversed;
  const std::string end = f.form == Form::kCsv ? "\r\n" : "\n";
  std::string data;
  if (f.form == Form::kCsv) data = "source,target,weight" + end;
  if (f.form == Form::kCsvReversed) data = "# made by hand\n\nto,weight,from\n";
  for (int i = 0; i < lines; ++i) {
    const unsigned pick = rng() % 100;
    std::string line;
    if (pick < 4) {
      line = f.form == Form::kKonect ? "% sym unweighted" : "# Nodes: 300 Edges: many";
    } else if (pick < 6) {
      line = pick == 4 ? "" : "  ";
    } else if (pick < 8 && long_lines) {
      // Longer than a block of the tests: read by the units.
      line = id() + (f.form == Form::kKonect ? " " : csv ? "," : "\t") + id() +
             (csv ? "," : "\t") + std::string(200 + rng() % 200, 'w');
    } else {
      const std::string a = id(), b = id();
      switch (f.form) {
        case Form::kSnap:
          line = a + "\t" + b;
          break;
        case Form::kKonect:
          line = (pick % 5 == 0 ? "  " : "") + a + (pick % 3 == 0 ? "   " : " ") + b + " 1 " +
                 std::to_string(rng() % 100000);
          break;
        case Form::kCsv:
          line = (pick % 6 == 0 ? "\"" + a + "\"" : a) + "," + b + "," +
                 (pick % 7 == 0 ? "\"a,b\"\"c\"" : "0." + std::to_string(rng() % 1000));
          break;
        case Form::kCsvReversed:
          line = b + ",0.5," + (pick % 4 == 0 ? "\"" + a + "\"" : a);
          break;
        case Form::kOneId:
          line = "x\t" + a + (pick % 2 == 0 ? "\tlabel" : "");
          break;
      }
    }
    data += line + (f.form == Form::kCsvReversed && pick % 3 == 0 ? "\r\n" : end);
  }
  if (rng() % 3 == 0) {
    data += f.form == Form::kOneId   ? "x\t17"
            : csv                    ? "17,18"
            : f.form == Form::kSnap ? "17\t18"
                                     : "17 18";
  }
  return data;
}

// The file with a line the rules refuse put before one of its lines in the
// last two thirds.
std::string WithBadLine(std::mt19937& rng, const FieldsForm& f, const std::string& data) {
  const size_t from = data.size() / 3 + rng() % (2 * data.size() / 3);
  const size_t at = data.find('\n', from);
  const bool csv = f.form == Form::kCsv || f.form == Form::kCsvReversed;
  const std::string bad = f.form == Form::kSnap ? "12\t4x\n" : csv ? "12,4x,0.1\n" : "12\n";
  if (at == std::string::npos) return data + "\n" + bad;
  return data.substr(0, at + 1) + bad + data.substr(at + 1);
}

// The map after the first pass of a file of separated fields, the IDs in
// the order of first sight with their counts; or the failure.
std::string MapAfterFirstPass(EngineRig& rig, IdMap& map, const FieldsForm& f, bool links) {
  try {
    FirstPass(rig.io, map, FieldsLayout(f.layout), kPrimaryDataUnit, links);
  } catch (const IoFailure& failure) {
    CloseAllUnitsQuietly(rig.io);
    return ReportOf(failure);
  }
  std::string out;
  IdWalk walk;
  StartIdWalk(map, IdOrder::kFirstSeen, walk);
  for (IdEntry e; NextIdEntry(walk, e);) {
    out += std::to_string(e.old_id) + ":" + std::to_string(e.count) + " ";
  }
  return out;
}

// Both passes of a run over a file of separated fields, links counted or
// not: the map after the first, with every seventh ID not retained, and the
// target and line counts of the second, or their failures. Where the first
// pass fails, the second is run over the file anyway on the map of the
// file without its bad line, as a file changed between the passes is.
std::string FieldsRunOf(const std::string& data, const std::string& clean, const FieldsForm& f,
                        bool links, int stretches) {
  std::string out;
  std::unique_ptr<SparseIdMap> sparse;
  IdMap map{{1, 1000000000000, links, 1, IdOrder::kFirstSeen}, nullptr, nullptr};
  for (const std::string* counted : {&data, &clean}) {
    if (counted == &clean && data == clean) break;
    sparse = std::make_unique<SparseIdMap>();
    sparse->keep_order = true;
    map.sparse = sparse.get();
    EngineRig rig;
    ReadAs(rig, stretches);
    rig.OpenData(kPrimaryDataUnit, "data.txt", *counted);
    out += MapAfterFirstPass(rig, map, f, links) + "\n";
  }
  IdWalk walk;
  StartIdWalk(map, IdOrder::kOld, walk);
  int64_t next = 1;
  for (IdEntry e; NextIdEntry(walk, e);) SetNewId(walk, e.old_id % 7 == 0 ? kNotRetained : next++);
  EngineRig rig;
  ReadAs(rig, stretches);
  rig.OpenData(kPrimaryDataUnit, "data.txt", data);
  rig.OpenOutput(kPrimaryTargetUnit, "target.txt");
  LineCounts c;
  try {
    SecondPass(rig.io, map, FieldsLayout(f.layout), kPrimaryDataUnit, kPrimaryTargetUnit, &c);
    CloseAllUnits(rig.io);
  } catch (const IoFailure& failure) {
    out += ReportOf(failure) + "\n";
    CloseAllUnitsQuietly(rig.io);
  }
  out += EngineRig::ReadBytes(rig.Path("target.txt")) + "\n";
  for (const int64_t n : {c.read, c.written, c.blank, c.zero_or_below, c.above_highest,
                          c.not_retained, c.others.header, c.others.comments, c.others.blank}) {
    out += std::to_string(n) + " ";
  }
  return out;
}

// Files of separated fields read in stretches and written on lanes give
// what the plain reading gives: the same map (counts and first sights),
// target bytes, line counts and failures (the first bad line, wherever it
// lies), with lines across the stretches' bounds and the blocks' ends.
TEST(StretchedPassesTest, SeparatedFieldsGiveWhatThePlainReadingGives) {
  std::mt19937 rng(3112);
  const Form forms[] = {Form::kSnap, Form::kKonect, Form::kCsv, Form::kCsvReversed,
                        Form::kOneId};
  for (int round = 0; round < 30; ++round) {
    const FieldsForm f = MakeForm(forms[round % 5]);
    const bool bad = round % 3 == 2;
    const int lines = 150 + static_cast<int>(rng() % 500);
    const std::string clean = FieldsFile(rng, f, lines);
    const std::string data = bad ? WithBadLine(rng, f, clean) : clean;
    const bool links = round % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string plain = FieldsRunOf(data, clean, f, links, kPlain);
    if (bad) {
      ASSERT_NE(plain.find("data.txt"), std::string::npos) << "a bad line fails";
    }
    for (int stretches : {2, 3, 7}) {
      ASSERT_EQ(FieldsRunOf(data, clean, f, links, stretches), plain)
          << stretches << " stretches";
    }
  }
}

// The stretches do take such files: the first pass's counts the stretches
// took are in the map before the unit reads on, past the header lines.
TEST(StretchedPassesTest, SeparatedFieldsAreCountedInStretches) {
  std::mt19937 rng(3113);
  for (const Form form : {Form::kSnap, Form::kCsv, Form::kCsvReversed}) {
    const FieldsForm f = MakeForm(form);
    EngineRig rig;
    ReadAs(rig, 3);
    rig.OpenData(kPrimaryDataUnit, "data.txt", FieldsFile(rng, f, 400, false));
    SparseIdMap sparse;
    IdMap map{{1, kNoHighest, false, 1, IdOrder::kOld}, nullptr, &sparse};
    DelimitedReading reading;
    CountInStretchesIntoMap(rig.io, kPrimaryDataUnit, PrepareLayout(rig.io.path, f.layout), true,
                            false, map, reading);
    EXPECT_GT(DistinctIds(map), 100) << static_cast<int>(form);
    EXPECT_GE(reading.lines, std::max<int64_t>(1, f.layout.header));
  }
}

}  // namespace
