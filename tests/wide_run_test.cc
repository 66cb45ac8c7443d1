// Wide runs made with options, the real program on each data path: IDs of
// 64 bits in columns up to 20 wide, node 0, every order, the first new ID,
// one and two data files, isolates; the target, print and table files
// against the tests' own reference of a wide run, and against literal bytes
// for one small run; a run that cannot have the memory its IDs need. The
// data files must come out unchanged.
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/piped_run.h"
#include "tests/support/reports.h"
#include "tests/support/wide_reference.h"

namespace {

namespace fs = std::filesystem;

PipedRunResult Talvixor(const fs::path& dir, std::vector<std::string> args) {
  return RunPipedIn(TALVIXOR_BINARY, dir.string(), std::move(args));
}

// The IDs a generated file takes its values from: a few hot ones, and
// others drawn from 0..most.
struct Pool {
  int64_t most;
  int distinct;
  std::vector<int64_t> also;  // values added to the pool as they are
};

// A data file of the layout: lines of IDs from the pool (a blank field now
// and then), each right-aligned in its field, and text after them.
std::string Generate(const Layout& l, const Pool& pool, int lines, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<int64_t> values = pool.also;
  while (static_cast<int>(values.size()) < pool.distinct) {
    values.push_back(static_cast<int64_t>(random() % (static_cast<uint64_t>(pool.most) + 1)));
  }
  auto field = [&](int width) {
    if (random() % 23 == 0) return std::string(static_cast<size_t>(width), ' ');
    // A third of the IDs from the first few values: hot nodes.
    const size_t at = random() % 3 == 0 ? random() % std::min<size_t>(4, values.size())
                                        : random() % values.size();
    return Int(values[at], width);
  };
  std::string bytes;
  for (int i = 0; i < lines; ++i) {
    std::string line = std::string(static_cast<size_t>(l.start1 - 1), ' ') +
                       field(l.end1 - l.start1 + 1);
    if (l.ids == 2) {
      line += std::string(static_cast<size_t>(l.start2 - l.end1 - 1), ' ') +
              field(l.end2 - l.start2 + 1);
    }
    line += " w=" + std::to_string(i % 97) + (i % 5 == 0 ? "" : " some text");
    bytes += line + (i % 7 == 0 ? "\n" : "\r\n");
  }
  return bytes;
}

struct WideCase {
  const char* what;
  std::vector<Layout> layouts;  // one or two data files
  std::vector<Pool> pools;
  WideOptions options;
};

constexpr int64_t kTop = INT64_MAX;  // 2^63-1

TEST(WideRunTest, RunsAgreeWithTheReference) {
  const Layout fourteen{2, 1, 14, 16, 29, 12};
  const Layout twenty{2, 2, 21, 23, 42, 0};
  const Layout single{1, 3, 22, 0, 0, 20};
  const Layout narrow{2, 1, 6, 8, 13, 5};
  const Pool spread{int64_t{1} << 40, 300, {}};
  const Pool with_zero{999999, 120, {0, 1, 999999}};
  const Pool at_the_top{kTop, 200, {kTop, kTop - 1, 0, 12}};
  const Pool dense{400, 400, {}};
  WideCase cases[] = {
      {"no highest, IDs over 1..2^40", {fourteen}, {spread}, {}},
      {"node 0 kept, new IDs from 0, by degree", {narrow}, {with_zero},
       {0, std::nullopt, 0, "degree-desc"}},
      {"a highest and a lowest that leave IDs out", {fourteen}, {spread},
       {int64_t{1} << 39, int64_t{3} << 38, 1, "old"}},
      {"IDs at 2^63-1 in 20 columns, fewest links first", {twenty}, {at_the_top},
       {0, kTop, 5, "degree-asc"}},
      {"in order of first sight", {fourteen}, {spread}, {1, std::nullopt, 1, "first-seen"}},
      {"isolates by their links", {fourteen}, {spread},
       {1, std::nullopt, 1, "degree-desc", 1, true, 2, 4}},
      // A highest close enough to the lowest: the IDs in a table of their span.
      {"node 0 kept within a highest, in order of first sight", {narrow}, {with_zero},
       {0, 999999, 3, "first-seen"}},
      {"two files within a highest, by degree", {narrow, single}, {dense, with_zero},
       {1, 999999, 1, "degree-desc", 3}},
      {"isolates with a limit past 999", {narrow}, {dense},
       {1, 400, 1, "old", 1, true, 1, 1000000}},
      {"two files, the list from both, first sight", {fourteen, single}, {spread, spread},
       {1, std::nullopt, 1, "first-seen", 3}},
      {"two files, the list from the secondary", {twenty, fourteen}, {at_the_top, spread},
       {0, std::nullopt, 0, "old", 2}},
      {"two files, the secondary the link file", {single, narrow}, {with_zero, with_zero},
       {0, std::nullopt, 1, "degree-desc", 1, true, 3, 1000, 2}},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<DataFile> files;
    for (size_t f = 0; f < c.layouts.size(); ++f) {
      const std::string n = f == 0 ? "links" : "nodes";
      files.push_back({n + ".dat", n + ".new", c.layouts[f],
                       Generate(c.layouts[f], c.pools[f], 3000, 17 + f)});
      WriteFile(dir / files.back().name, files.back().bytes);
    }
    const WideExpected e = WideRenumber(files, c.options);
    PipedRunResult run =
        Talvixor(dir.path, WideArguments(files, c.options, "links.prt", "links.tsv"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / "links.prt"), e.print);
    EXPECT_EQ(ReadFile(dir / "links.tsv"), e.table);
    ASSERT_TRUE(e.second_pass);
    for (size_t f = 0; f < files.size(); ++f) {
      EXPECT_EQ(ReadFile(dir / files[f].target), e.targets[f]) << files[f].target;
      EXPECT_EQ(ReadFile(dir / files[f].name), files[f].bytes) << files[f].name;
    }
    // Without a print file (whose table is then not made at all) the same
    // targets, table and summary.
    std::vector<std::string> args = WideArguments(files, c.options, "links.prt", "again.tsv");
    args.erase(args.begin(), args.begin() + 2);  // --print links.prt
    args.push_back("--force");
    const PipedRunResult unprinted = Talvixor(dir.path, args);
    ASSERT_EQ(unprinted.status, 0) << unprinted.err;
    EXPECT_EQ(unprinted.err, run.err);
    EXPECT_EQ(ReadFile(dir / "again.tsv"), e.table);
    for (size_t f = 0; f < files.size(); ++f) {
      EXPECT_EQ(ReadFile(dir / files[f].target), e.targets[f]) << files[f].target;
    }
  }
}

// One small run, its print file and table as bytes: the fields widened to
// the largest values, the removed IDs and how many.
TEST(WideRunTest, ThePrintFileAndTheTableAsBytes) {
  TempDir dir;
  const std::string data =
      "                   0    12 a\r\n"
      " 9223372036854775807    12 b\r\n"
      "                  12 40000 c\r\n"
      "                   0 40000\r\n"
      "                        12 blank\r\n"
      "                  77    77 self\r\n";
  WriteFile(dir / "l.dat", data);
  PipedRunResult run =
      Talvixor(dir.path, {"--data", "l.dat", "--target", "l.new", "--print", "l.prt",
                          "--table", "l.tsv", "--first-id", "1-20", "--second-id", "21-26",
                          "--keep", "2", "--lowest", "0", "--isolates", "1-2", "--order",
                          "degree-desc", "--first-new-id", "0", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir / "l.prt"),
            FileBanner() + " (i6,i6,i5)\r\n"
                           " (i7,i20,i6)\r\n"
                           "    NEW                 OLD COUNT\r\n"
                           "      0                   0     2\r\n"
                           "      1                  77     2\r\n"
                           "      2               40000     2\r\n"
                           "      3 9223372036854775807     1\r\n"
                           "\r\n\r\n\r\n"
                           "  Here are the nodes with less than  1 or more than   2 links.\r\n"
                           "  They will not be included in the new list of ID numbers or\r\n"
                           "  in the new data files.\r\n"
                           "\r\n\r\n"
                           "  Old ID#   no. links\r\n"
                           " #     12       3\r\n"
                           "\r\n"
                           "  1 node of the data removed.\r\n");
  EXPECT_EQ(ReadFile(dir / "l.tsv"),
            "old\tnew\tcount\n"
            "0\t0\t2\n"
            "12\t\t3\n"
            "77\t1\t2\n"
            "40000\t2\t2\n"
            "9223372036854775807\t3\t1\n");
  EXPECT_EQ(ReadFile(dir / "l.new"),
            "                   0     2  \r\n"
            "                   1     1 s\r\n");
  EXPECT_EQ(ReadFile(dir / "l.dat"), data);

  // The summary of the lines by why they were dropped, within a highest.
  run = Talvixor(dir.path, {"--data", "l.dat", "--target", "l.new", "--print", "l.prt",
                            "--first-id", "1-20", "--second-id", "21-26", "--lowest", "0",
                            "--highest", "50000", "--isolates", "1-2", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "l.dat: 6 lines read, 4 written, 2 dropped:\n"
            "  0 with an ID below 0, 1 with an ID above 50000,\n"
            "  1 with a blank ID field, 0 with an ID not retained\n"
            "4 IDs renumbered, 0 isolates removed:\n"
            "  0 with fewer than 1 links, 0 with more than 2 links\n");

  // Without a highest ID no line can have an ID above it: none is counted.
  run = Talvixor(dir.path, {"--data", "l.dat", "--target", "l.new", "--print", "l.prt",
                            "--first-id", "1-20", "--second-id", "21-26", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "l.dat: 6 lines read, 3 written, 3 dropped:\n"
            "  2 with an ID of 0 or below,\n"
            "  1 with a blank ID field, 0 with an ID not retained\n"
            "4 IDs renumbered, 0 isolates removed\n");
  EXPECT_EQ(ReadFile(dir / "l.dat"), data);
}

// Within the dialogue's limits --table changes nothing else: the target and
// the print file are those of the run without it, the table comes from the
// dense form, the counts in full (past the print file's five columns).
TEST(WideRunTest, ATableBesideARunWithinTheDialoguesLimits) {
  for (const char* isolates : {"", "1-999"}) {
    SCOPED_TRACE(isolates);
    TempDir with, without;
    std::string data;
    for (int i = 0; i < 10001; ++i) data += "    3    7 x\r\n";
    data += "    9    3 y\r\n";
    for (const TempDir* dir : {&with, &without}) {
      WriteFile(*dir / "l.dat", data);
      WriteFile(*dir / "s.dat", "    5\r\n    3\r\n");
    }
    std::vector<std::string> args = {"--data", "l.dat", "--target", "l.new", "--print", "l.prt",
                                     "--highest", "30000", "--first-id", "1-5", "--second-id",
                                     "6-10", "--keep", "2", "--secondary", "s.dat",
                                     "--secondary-target", "s.new", "--secondary-first-id", "1-5",
                                     "--list-from", "both", "--quiet"};
    if (*isolates != '\0') args.insert(args.end(), {"--isolates", isolates});
    PipedRunResult plain = Talvixor(without.path, args);
    args.insert(args.end(), {"--table", "l.tsv"});
    PipedRunResult tabled = Talvixor(with.path, args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(tabled.status, 0) << tabled.err;
    for (const char* name : {"l.new", "l.prt", "s.new"}) {
      EXPECT_EQ(ReadFile(with / name), ReadFile(without / name)) << name;
    }
    EXPECT_EQ(ReadFile(with / "l.tsv"), *isolates == '\0'
                                            ? "old\tnew\tcount\n3\t1\t10003\n5\t2\t1\n"
                                              "7\t3\t10001\n9\t4\t1\n"
                                            : "old\tnew\tcount\n3\t\t10002\n5\t\t0\n"
                                              "7\t\t10001\n9\t1\t1\n");
  }
}

// A wide run's failures: a value past 64 bits in its field, new IDs wider
// than a field; each leaves no output and no temporary file.
TEST(WideRunTest, FailuresLeaveNoOutput) {
  struct Row {
    const char* what;
    std::string data;
    std::vector<std::string> more;
    std::string error;
  } rows[] = {
      {"a value past 2^63-1", "                   5    12\n 9223372036854775808    12\n", {},
       "talvixor: l.dat:2: columns 1-20: \"9223372036854775808\" is out of range "
       "(-9223372036854775808 to 9223372036854775807) (run-time error F6100)\n"},
      {"new IDs from 2^63-1 on", "                   5    12\n",
       {"--first-new-id", std::to_string(kTop)},
       "talvixor: the new IDs would pass 9223372036854775807: give a smaller --first-new-id\n"},
      {"new IDs wider than a field", "                   5    12\n",
       {"--first-new-id", "1000000"},
       "talvixor: l.dat: the new IDs run up to 1000001, 7 columns, wider than the ID in "
       "columns 21-26\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    WriteFile(dir / "l.dat", row.data);
    std::vector<std::string> args = {"--data", "l.dat", "--target", "l.new", "--print",
                                     "l.prt", "--table", "l.tsv", "--first-id", "1-20",
                                     "--second-id", "21-26"};
    args.insert(args.end(), row.more.begin(), row.more.end());
    PipedRunResult run = Talvixor(dir.path, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, row.error);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"l.dat"});
  }
}

// Under a limit of its address space the map cannot grow: a clear message,
// exit status 1, no output and no temporary file; with room, the same run
// succeeds.
TEST(WideRunTest, MemoryThatCannotBeHadEndsTheRunCleanly) {
  TempDir dir;
  std::mt19937_64 random(5);
  std::string data;
  for (int i = 0; i < 400000; ++i) {
    data += Int(1 + static_cast<int64_t>(random() % (int64_t{1} << 40)), 14) + "\n";
  }
  WriteFile(dir / "m.dat", data);
  auto run_within = [&](int kib) {
    PipedRunOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                    TALVIXOR_BINARY, "--data", "m.dat", "--target", "m.new", "--print", "m.prt",
                    "--table", "m.tsv", "--first-id", "1-14", "--quiet"};
    options.working_dir = dir.path.string();
    return RunPiped(options);
  };
  PipedRunResult roomy = run_within(512 * 1024);
  if (roomy.status != 0) {
    GTEST_SKIP() << "the program cannot run within a limit of its address space here (a "
                    "sanitizer's build): "
                 << roomy.err.substr(0, 200);
  }
  for (const char* name : {"m.new", "m.prt", "m.tsv"}) fs::remove(dir / name);
  PipedRunResult tight = run_within(12 * 1024);
  EXPECT_EQ(tight.status, 1);
  EXPECT_EQ(tight.err.rfind("talvixor: not enough memory for the IDs of the run (", 0), 0u)
      << tight.err;
  EXPECT_NE(tight.err.find("; no output was replaced\n"), std::string::npos) << tight.err;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"m.dat"});
  EXPECT_EQ(ReadFile(dir / "m.dat"), data);
}

}  // namespace
