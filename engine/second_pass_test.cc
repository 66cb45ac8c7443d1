#include "engine/second_pass.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "engine/first_pass.h"
#include "engine/translation_table.h"
#include "run/io/line_counts.h"
#include "run/io/record_io.h"

namespace {

using Records = std::vector<std::string>;

// A data file on the primary unit, its target on the primary target unit
// and NewIdTable filled from a map.
struct PassRun {
  EngineRig rig;

  PassRun(const std::string& data, const std::map<int, int16_t>& new_ids) {
    rig.OpenData(kPrimaryDataUnit, "data.txt", data);
    rig.OpenOutput(kPrimaryTargetUnit, "target.txt");
    for (auto [old_id, new_id] : new_ids) rig.tables->NewIdTable[old_id] = new_id;
  }
  void Pass(int16_t ids_per_line, const std::string& descriptor, int16_t kept,
            int16_t highest) {
    SecondPass(rig.io, ids_per_line, rig.tables->NewIdTable, kPrimaryDataUnit,
               kPrimaryTargetUnit, Descriptor(descriptor), kept, highest);
  }
  std::string Target() { return rig.CloseAndRead("target.txt"); }
};

TEST(SecondPassTest, WritesOnlyLinesWhoseIdsAreAllLegalAndRetained) {
  // HighestId 100; 5 became 1, 8 became 2, 9 and 100 not retained. Entries
  // 0 and 101 hold numbers, but lie outside 1..HighestId and must never be
  // looked at. Each line gives the target record it yields, or none when it
  // is dropped.
  struct Row {
    std::string line;
    std::optional<std::string> record;
  } rows[] = {
      {"    5    8", "    1    2"},
      {"    5    0", std::nullopt},   // second ID 0
      {"    5     ", std::nullopt},   // second ID blank
      {"    5   -3", std::nullopt},   // negative
      {"    5  101", std::nullopt},   // above HighestId
      {"    532767", std::nullopt},
      {"    5    9", std::nullopt},   // not retained
      {"    5  100", std::nullopt},   // legal, not retained
      {"    9    5", std::nullopt},
      {"    0    5", std::nullopt},
      {"   -5    5", std::nullopt},
      {"  101    5", std::nullopt},
      {"", std::nullopt},
      {"    8    8", "    2    2"},
      {"8    5", "    2    1"},      // the fields as the descriptor places them
      {"  8,5", "    2    1"},       // a comma ends the first field early
  };
  std::vector<std::string> lines;
  Records written;
  for (const Row& row : rows) {
    lines.push_back(row.line);
    if (row.record) written.push_back(*row.record);
  }
  PassRun run(DataLines(lines), {{0, 7}, {5, 1}, {8, 2}, {101, 7}});
  run.Pass(2, "(I5,I5)", 0, 100);
  EXPECT_EQ(run.Target(), FileLines(written));
}

TEST(SecondPassTest, LaysOutTargetRecordsThroughTheDescriptor) {
  struct Row {
    const char* name;
    int16_t ids_per_line;
    std::string descriptor;
    int16_t kept;
    std::string line;
    std::string record;
  } rows[] = {
      {"skips blank, kept characters carried, the rest not", 2,
       "(2X,I5,3X,I5,20A1)", 20,
       "ab   40xyz   12" "twenty characters.." "!" "TAIL",
       "      9       3" "twenty characters.." "!"},
      {"kept characters past the line end are blanks", 2,
       "(2X,I5,3X,I5,20A1)", 20, "ab   40xyz   12short",
       "      9       3short" + std::string(15, ' ')},
      {"a line ending inside the second ID field", 2, "(2X,I5,3X,I5,20A1)", 20,
       "     40      1", "      9       4" + std::string(20, ' ')},
      {"no kept characters: the record ends with the last ID field", 2,
       "(2X,I5,3X,I5,20A1)", 0, "ab   40xyz   12 text", "      9       3"},
      {"fewer kept characters than the descriptor holds", 2,
       "(2X,I5,3X,I5,20A1)", 3, "ab   40xyz   12 text", "      9       3 te"},
      {"one ID per line", 1, "(I5,4A1)", 4, "   12abcdef", "    3abcd"},
      {"one ID per line, only the first field read", 1, "(I5,I5)", 0,
       "   40   99", "    9"},
      {"blanks and tabs carried as they were read", 1, "(I3,5A1)", 5,
       " 12\t a \t", "  3\t a \t"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PassRun run(DataLines({row.line}), {{40, 9}, {12, 3}, {1, 4}});
    run.Pass(row.ids_per_line, row.descriptor, row.kept, 100);
    EXPECT_EQ(run.Target(), FileLines({row.record}));
  }
}

TEST(SecondPassTest, WritesItsMessageAndLeavesTheDataFileAtItsEnd) {
  struct Row {
    int16_t data_unit, target_unit;
    std::string console;
  } rows[] = {
      {kPrimaryDataUnit, kPrimaryTargetUnit,
       "\r\n    Pass two through primary data. Converting from old IDs to new IDs."},
      {kSecondaryDataUnit, kSecondaryTargetUnit,
       "\r\n    Pass two through secondary data. Converting from old IDs to new IDs."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data_unit);
    EngineRig rig;
    rig.OpenData(row.data_unit, "data.txt", "    1\n");
    rig.OpenOutput(row.target_unit, "target.txt");
    rig.tables->NewIdTable[1] = 1;
    SecondPass(rig.io, 1, rig.tables->NewIdTable, row.data_unit, row.target_unit,
               Descriptor("(I5)"), 0, 10);
    EXPECT_EQ(rig.Console(), row.console);
    // Not rewound: the next read meets the end that was already met.
    std::string_view record;
    EXPECT_EQ(FailureOf([&] { ReadRecord(rig.io, row.data_unit, record); }).code,
              kErrReadAfterEnd);
    EXPECT_EQ(rig.CloseAndRead("target.txt"), FileLines({"    1"}));
  }
}

TEST(SecondPassTest, AFileWhoseLinesAreAllDroppedWritesNothing) {
  for (const std::string data : {"", "    7\n    0\n\n"}) {
    SCOPED_TRACE(data);
    PassRun run(data, {{5, 1}});
    run.Pass(1, "(I5)", 0, 100);
    EXPECT_EQ(run.Target(), "");
  }
}

TEST(SecondPassTest, AMalformedLineEndsThePassWithWhatWasWrittenBefore) {
  struct Row {
    std::string line;
    int16_t code;
  } rows[] = {
      {"    1    x", kErrBadInteger},
      {"    a    1", kErrBadInteger},
      {"40000    1", kErrValueRange},
      {"    199999", kErrValueRange},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    PassRun run(DataLines({"    1    2", "    9    1", "    2    2", row.line, "    1    1"}),
                {{1, 1}, {2, 2}});
    IoFailure f = FailureOf([&] { run.Pass(2, "(I5,I5)", 0, 100); });
    EXPECT_EQ(f.code, row.code);
    EXPECT_STREQ(f.op, kOpRead);
    EXPECT_EQ(f.unit_name, run.rig.Path("data.txt"));
    // At the end of the run the files are closed as after a failure report.
    CloseAllUnitsQuietly(run.rig.io);
    EXPECT_EQ(EngineRig::ReadBytes(run.rig.Path("target.txt")),
              FileLines({"    1    2", "    2    2"}));
  }
}

// The whole engine over data files: first passes, table, second passes.
TEST(SecondPassTest, RenumbersDataFilesThroughTheTranslationTable) {
  EngineRig rig;
  IdTables& t = *rig.tables;
  rig.OpenData(kPrimaryDataUnit, "primary.txt",
               DataLines({"    3    7 a", "    7    9 b", "    3    9 c", "   12    3 d",
                          "   12   15 e"}));
  rig.OpenData(kSecondaryDataUnit, "secondary.txt",
               DataLines({"   9 x", "  15 y", "  12 z", "  21 w"}));
  rig.OpenOutput(kPrimaryTargetUnit, "primary.out");
  rig.OpenOutput(kSecondaryTargetUnit, "secondary.out");
  rig.OpenOutput(kPrintUnit, "print.txt");
  const std::string primary = Descriptor("(I5,I5,2A1)");
  const std::string secondary = Descriptor("(I4,2A1)");
  // The list from the primary data only, HighestId 14: 15 is not legal, so
  // it gets no new number and its lines are dropped in both files.
  FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, 2, kPrimaryDataUnit,
            primary, 14, false);
  int16_t next_new_id = 0;
  BuildTranslationTable(rig.io, t.OccurrenceTable, t.NewIdTable, 14, false,
                        t.LinkCountTable, next_new_id, 0, 0);
  ASSERT_EQ(next_new_id, 5);
  SecondPass(rig.io, 2, t.NewIdTable, kPrimaryDataUnit, kPrimaryTargetUnit,
             primary, 2, 14);
  SecondPass(rig.io, 1, t.NewIdTable, kSecondaryDataUnit, kSecondaryTargetUnit,
             secondary, 2, 14);
  CloseAllUnits(rig.io);
  EXPECT_EQ(EngineRig::ReadBytes(rig.Path("primary.out")),
            FileLines({"    1    2 a", "    2    3 b", "    1    3 c", "    4    1 d"}));
  EXPECT_EQ(EngineRig::ReadBytes(rig.Path("secondary.out")),
            FileLines({"   3 x", "   4 z"}));
  EXPECT_EQ(EngineRig::ReadBytes(rig.Path("print.txt")),
            FileLines({"  NEW   OLD   COUNT", "      1     3    3", "      2     7    2",
                       "      3     9    2", "      4    12    2"}));
}

// An ID read more often than 32767 times keeps its number (its count does
// not wrap to a negative value).
TEST(SecondPassTest, AnIdOccurringFortyThousandTimesStaysRetained) {
  std::string data;
  for (int i = 0; i < 40000; ++i) data += "30000\n";
  EngineRig rig;
  IdTables& t = *rig.tables;
  rig.OpenData(kPrimaryDataUnit, "data.txt", data);
  rig.OpenOutput(kPrimaryTargetUnit, "target.txt");
  rig.OpenOutput(kPrintUnit, "print.txt");
  const std::string layout = Descriptor("(I5)");
  FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, 1, kPrimaryDataUnit,
            layout, 30000, false);
  int16_t next_new_id = 0;
  BuildTranslationTable(rig.io, t.OccurrenceTable, t.NewIdTable, 30000, false,
                        t.LinkCountTable, next_new_id, 0, 0);
  ASSERT_EQ(next_new_id, 2);
  SecondPass(rig.io, 1, t.NewIdTable, kPrimaryDataUnit, kPrimaryTargetUnit,
             layout, 0, 30000);
  CloseAllUnits(rig.io);
  EXPECT_EQ(EngineRig::ReadBytes(rig.Path("print.txt")),
            FileLines({"  NEW   OLD   COUNT", "      1 3000040000"}));
  std::string target = EngineRig::ReadBytes(rig.Path("target.txt"));
  std::string expected;
  for (int i = 0; i < 40000; ++i) expected += "    1\r\n";
  EXPECT_EQ(target, expected);
}

// What a second pass left: its failure, if any, and the target's bytes once
// the units are closed (quietly after a failure, as the run does).
struct PassOutcome {
  int16_t code = 0;
  std::string op;
  std::string target;
  bool data_at_end = false;
  std::string counts;  // the lines read, written and dropped, by reason
};

struct StretchLayout {
  const char* descriptor;
  int16_t ids;
  int16_t kept;
};

PassOutcome PassInStretches(const std::string& data, const NewIdTableType& new_ids,
                            const StretchLayout& layout, int stretches) {
  EngineRig rig;
  ReadInStretches(rig, stretches);
  rig.OpenData(kPrimaryDataUnit, "data.txt", data);
  rig.OpenOutput(kPrimaryTargetUnit, "target.txt");
  rig.tables->NewIdTable = new_ids;
  LineCounts counts;
  FindUnit(rig.io, kPrimaryDataUnit)->line_counts = &counts;
  PassOutcome outcome;
  try {
    SecondPass(rig.io, layout.ids, rig.tables->NewIdTable, kPrimaryDataUnit,
               kPrimaryTargetUnit, Descriptor(layout.descriptor), layout.kept, 500);
    std::string_view record;
    outcome.data_at_end =
        FailureOf([&] { ReadRecord(rig.io, kPrimaryDataUnit, record); }).code == kErrReadAfterEnd;
    CloseAllUnits(rig.io);
  } catch (const IoFailure& f) {
    outcome.code = f.code;
    outcome.op = f.op;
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

// Runs f in a child process and returns the text it gives back through a
// pipe. The child must end normally; f ends it with _exit(n) when it cannot
// make its setting (a limit, another user).
template <typename F>
std::string TextFromChild(F f) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string text = f();
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) _exit(3);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return text;
}

const StretchLayout kStretchLayouts[] = {
    {"(I5,1X,I5,3A1)", 2, 3},
    {"(I5)", 1, 0},
    {"(I5,1X,I5,40A1)", 2, 40},  // short lines end among the kept characters
};

// New IDs for the old IDs 1..400, some of them not retained.
NewIdTableType RandomNewIds(std::mt19937& rng) {
  NewIdTableType new_ids{};
  for (int id = 1; id <= 400; ++id) {
    if (rng() % 5 != 0) new_ids[id] = static_cast<int16_t>(1 + rng() % 30000);
  }
  return new_ids;
}

// A data file rewritten in stretches at once must give the target of one
// reading from start to end, byte for byte, and the same failure; its
// lines are counted as one reading counts them.
TEST(SecondPassTest, StretchesWriteWhatOneReadingWrites) {
  std::mt19937 rng(2212);
  for (int round = 0; round < 45; ++round) {
    const std::string data =
        MixedDataFile(rng, 200 + static_cast<int>(rng() % 800), round % 5 == 4);
    const NewIdTableType new_ids = RandomNewIds(rng);
    const StretchLayout& layout = kStretchLayouts[round % 3];
    SCOPED_TRACE("round " + std::to_string(round));
    const PassOutcome whole = PassInStretches(data, new_ids, layout, 1);
    if (round % 5 != 4) {
      ASSERT_EQ(whole.code, 0) << "only bad fields fail";
    }
    for (int stretches : {2, 3, 7}) {
      SCOPED_TRACE(std::to_string(stretches) + " stretches");
      const PassOutcome parts = PassInStretches(data, new_ids, layout, stretches);
      ASSERT_EQ(parts.code, whole.code);
      ASSERT_EQ(parts.data_at_end, whole.data_at_end);
      ASSERT_EQ(parts.target, whole.target);
      if (whole.code == 0) {
        ASSERT_EQ(parts.counts, whole.counts);
      }
    }
  }
}

// A target that reaches the file size limit: the same report (WRITE while
// the pass runs, CLOSE for the lines the unit still held at the end) and
// the same bytes in the file, wherever the limit lies.
TEST(SecondPassTest, StretchesMeetAFileSizeLimitAsOneReadingDoes) {
  std::mt19937 rng(1912);
  std::string data;
  for (int i = 0; i < 700; ++i) {
    data += "  " + std::to_string(100 + rng() % 300) + "   " + std::to_string(100 + rng() % 300) +
            " xyz\n";
  }
  NewIdTableType new_ids{};
  for (int id = 100; id < 400; ++id) new_ids[id] = static_cast<int16_t>(id * 7);
  const StretchLayout layout = {"(I5,1X,I5,3A1)", 2, 3};
  const size_t size = PassInStretches(data, new_ids, layout, 1).target.size();
  ASSERT_EQ(size, 700u * 16);
  auto limited = [&](int stretches, rlim_t limit) {
    return TextFromChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      // The data and target files are made before the limit applies to them.
      struct rlimit r = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &r);
      PassOutcome o = PassInStretches(data, new_ids, layout, stretches);
      return std::to_string(o.code) + " " + o.op + "\n" + o.target;
    });
  };
  std::vector<rlim_t> limits = {0, 1, 255, 256, 257, size - 16, size - 1, size, size + 1};
  for (int i = 0; i < 12; ++i) limits.push_back(rng() % size);
  for (rlim_t limit : limits) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const std::string whole = limited(1, limit);
    ASSERT_EQ(limited(3, limit), whole);
  }
}

// Where no thread is to be had (a user at the limit of processes), the
// passes read and write the file in one piece, and the same files come out.
TEST(SecondPassTest, WithoutThreadsBothPassesReadInOnePiece) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to the user nobody";
  std::mt19937 rng(2312);
  const std::string data = MixedDataFile(rng, 900, false);
  const NewIdTableType new_ids = RandomNewIds(rng);
  const StretchLayout& layout = kStretchLayouts[0];
  // The counts of the first pass and the target of the second, as text.
  auto passes = [&] {
    EngineRig rig;
    ReadInStretches(rig, 4);
    rig.OpenData(kPrimaryDataUnit, "data.txt", data);
    IdTables& t = *rig.tables;
    FirstPass(rig.io, t.OccurrenceTable, t.LinkCountTable, layout.ids, kPrimaryDataUnit,
              Descriptor(layout.descriptor), 500, true);
    std::string text;
    for (int id = 1; id <= 500; ++id) {
      text += std::to_string(t.OccurrenceTable[id]) + "," + std::to_string(t.LinkCountTable[id]) +
              " ";
    }
    return text + "\n" + PassInStretches(data, new_ids, layout, 4).target;
  };
  const std::string expected = passes();
  const std::string got = TextFromChild([&] {
    struct rlimit one = {1, 1};
    if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &one) != 0) {
      _exit(1);
    }
    // The limit holds: no thread starts.
    if (pthread_t t; pthread_create(&t, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
      _exit(2);
    }
    return passes();
  });
  EXPECT_EQ(got, expected);
}

}  // namespace
