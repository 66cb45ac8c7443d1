// Whole runs over awkward data: garbage in and after the ID columns, random
// bytes, lines of every shape and length up to a gibibyte, every legal ID,
// existing targets that get no line. The target and print files are those
// the reference renumbering computes, and the data files come out
// unchanged.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "tests/faults/fault_test_util.h"
#include "tests/support/byte_difference.h"
#include "tests/support/files.h"
#include "tests/support/reports.h"

namespace {

namespace fs = std::filesystem;

// An existing target into which no line is written keeps its contents,
// whether its data file is read in one piece or in stretches (from the
// size of kDefaultStretchBytes on): no line has two legal IDs.
TEST(AwkwardData, AnExistingTargetWithoutLinesKeepsItsContents) {
  // Lines of exactly `size` bytes in all: IDs 1..60 (legal) beside 201..260.
  auto data_of = [](size_t size, bool legal_first) {
    std::string data;
    for (int i = 0; data.size() < size; ++i) {
      const int legal = 1 + i % 60;
      const int illegal = 201 + i % 60;
      std::string line = legal_first ? LinkLine(legal, illegal, "") : LinkLine(illegal, legal, "");
      line.insert(line.size() - 2, std::string(20, '.'));
      const size_t left = size - data.size();
      if (left < 2 * line.size()) line.insert(line.size() - 2, std::string(left - line.size(), '-'));
      data += line;
    }
    return data;
  };
  const std::string old = "old contents\r\n";
  struct Row {
    const char* what;
    size_t size;
    bool two_files;
  } rows[] = {
      {"read in one piece", kDefaultStretchBytes - 4, false},
      {"read in stretches", kDefaultStretchBytes + 8, false},
      {"a secondary file read in stretches", kDefaultStretchBytes + 8, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<DataFile> files = {{"data.dat", "data.new", Layout{}, data_of(row.size, true)}};
    if (row.two_files) {
      files.push_back({"more.dat", "more.new", Layout{}, data_of(row.size, false)});
    }
    ASSERT_EQ(files.back().bytes.size(), row.size);
    Options options;
    options.list_source = 3;
    const Expected expected = Renumber(files, options);
    ASSERT_TRUE(expected.second_pass);
    std::set<std::string> existing;
    TempDir dir{true};
    for (const DataFile& f : files) {
      WriteFile(dir.path / f.name, f.bytes);
      WriteFile(dir.path / f.target, old);
      existing.insert(f.target);
      ASSERT_EQ(expected.targets[existing.size() - 1], "") << "no line is written";
    }
    Script script = AnswersFor(files, "data.prt", options, existing);
    PipedRunResult result = RunProgram(dir.path, Joined(script.lines));
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_BYTES(ReadFile(dir.path / "data.prt"), expected.print);
    for (const DataFile& f : files) {
      EXPECT_BYTES(ReadFile(dir.path / f.name), f.bytes);
      EXPECT_BYTES(ReadFile(dir.path / f.target), old);
    }
  }
}

struct OneFileRun {
  std::string data;
  Layout layout;
  Options options;
};

// Runs one data file into new target and print files and checks them, and
// the data, against the reference. Returns the print file.
std::string CheckPlainRun(const OneFileRun& run) {
  std::vector<DataFile> files{{"data.dat", "data.new", run.layout, run.data}};
  Expected expected = Renumber(files, run.options);
  Script script = AnswersFor(files, "data.prt", run.options, {});
  TempDir dir{true};
  WriteFile(dir.path / "data.dat", run.data);
  PipedRunResult result = RunProgram(dir.path, Joined(script.lines));
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  std::string print = ReadFile(dir.path / "data.prt");
  EXPECT_BYTES(ReadFile(dir.path / "data.dat"), run.data);
  EXPECT_BYTES(print, expected.print);
  EXPECT_BYTES(ReadFile(dir.path / "data.new"), expected.second_pass ? expected.targets[0] : "");
  return print;
}

// A byte of the kind that garbage is made of: NUL, ESC, Ctrl-Z, 0x80-0xFF
// and other control characters, with some printable ones among them.
char GarbageByte(Dice& dice, bool line_ends) {
  static const unsigned char kSpecial[] = {0x00, 0x1b, 0x1a, 0x7f, 0x09, 0x0c, 0x08,
                                           '#', ',', '+', '-', ' ', '0', '9'};
  for (;;) {
    unsigned char c;
    switch (dice.Below(4)) {
      case 0: c = kSpecial[dice.Below(sizeof kSpecial)]; break;
      case 1: c = static_cast<unsigned char>(0x80 + dice.Below(128)); break;
      default: c = static_cast<unsigned char>(dice.Below(256)); break;
    }
    if (!line_ends && (c == '\n' || c == '\r')) continue;
    return static_cast<char>(c);
  }
}

// Garbage in the ID columns: a byte that can be no part of an integer ends
// the first pass with F6101 naming the data file; the new target stays
// empty and the print file holds what the dialogue wrote.
TEST(AwkwardData, GarbageInTheIdColumns) {
  const unsigned char bad_bytes[] = {0x00, 0x1b, 0x1a, 0x80, 0xa0, 0xff, 0x7f, 0x01, 'x'};
  Dice dice(3);
  for (unsigned char bad : bad_bytes) {
    SCOPED_TRACE("byte " + std::to_string(bad) + " in column 3");
    std::string data = std::string("  ") + static_cast<char>(bad) + "12    34 tail\r\n";
    for (int i = 0; i < 20; ++i) {
      size_t length = dice.Below(80);
      for (size_t j = 0; j < length; ++j) data += GarbageByte(dice, false);
      data += "\r\n";
    }
    std::vector<DataFile> files{{"data.dat", "data.new", Layout{}, data}};
    Script script = AnswersFor(files, "data.prt", Options{}, {});
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", data);
    PipedRunResult result = RunProgram(dir.path, Joined(script.lines));
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(kErrBadInteger, kOpRead, "data.dat"));
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), data);
    EXPECT_BYTES(ReadFile(dir.path / "data.prt"), FileBanner() + kLayoutLine);
    EXPECT_BYTES(ReadFile(dir.path / "data.new"), "");
  }
}

// Files of random bytes, line ends among them: whatever a line holds, the
// run either ends normally or with the report of a bad ID field that names
// the data file; it never crashes or hangs, and the data stay as they were.
TEST(AwkwardData, RandomBytesNeverCrash) {
  const std::set<std::string> field_reports = {
      Report(kErrBadInteger, kOpRead, "data.dat"), Report(kErrValueRange, kOpRead, "data.dat"),
      Report(kErrSecondHash, kOpRead, "data.dat"), Report(kErrBadRadix, kOpRead, "data.dat")};
  int failed = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Dice dice(seed);
    std::string data;
    size_t length = 200 + dice.Below(4000);
    for (size_t i = 0; i < length; ++i) {
      data += dice.Below(40) == 0 ? '\n' : GarbageByte(dice, true);
    }
    std::vector<DataFile> files{{"data.dat", "data.new", Layout{}, data}};
    Options options;
    options.highest = kMaxId;
    Script script = AnswersFor(files, "data.prt", options, {});
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", data);
    PipedRunResult result = RunProgram(dir.path, Joined(script.lines));
    ASSERT_FALSE(result.timed_out);
    ASSERT_TRUE(result.status == 0 || result.status == 1) << "status " << result.status;
    if (result.status == 1) {
      ++failed;
      EXPECT_TRUE(field_reports.count(result.err)) << "standard error: " << result.err;
    } else {
      EXPECT_EQ(result.err, "");
    }
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), data);
  }
  // Random bytes in ten ID columns hardly ever make two numbers.
  EXPECT_GT(failed, 12);
}

// Data lines of awkward shapes, with plain ID fields: the target holds the
// new IDs and exactly the kept characters that stood after them.
TEST(AwkwardData, LineShapesAndKeptCharacters) {
  Dice dice(5);
  std::vector<int> ids = GappedIds(40, 13, 101);
  auto plain_lines = [&](int count, const char* end) {
    std::string s;
    for (int i = 0; i < count; ++i) {
      s += Int(ids[dice.Below(ids.size())], 5) + " " + Int(ids[dice.Below(ids.size())], 5) + " " +
           Words(dice, dice.Below(50)) + end;
    }
    return s;
  };

  // Garbage only after the IDs: carried over byte for byte.
  std::string garbage_tail;
  for (int i = 0; i < 200; ++i) {
    garbage_tail += Int(ids[dice.Below(ids.size())], 5) + " " + Int(ids[dice.Below(ids.size())], 5);
    size_t length = dice.Below(70);
    for (size_t j = 0; j < length; ++j) garbage_tail += GarbageByte(dice, false);
    garbage_tail += i % 3 == 0 ? "\n" : "\r\n";
  }

  // Lines of 1 MiB: the first 100 characters after the IDs are kept.
  std::string long_lines;
  for (int i = 0; i < 3; ++i) {
    long_lines += Int(ids[i], 5) + " " + Int(ids[i + 1], 5);
    for (int j = 0; j < (1 << 20); ++j) long_lines += static_cast<char>('a' + (i + j) % 26);
    long_lines += "\r\n" + plain_lines(2, "\r\n");
  }

  std::string long_text;
  for (int j = 0; j < (1 << 20); ++j) long_text += static_cast<char>('A' + j % 26);
  std::string long_tail;
  for (int j = 0; j < 200000; ++j) long_tail += j % 3 ? '\0' : '\x1a';

  Layout kept40;
  kept40.kept = 40;
  Layout kept100;
  kept100.kept = 100;
  Layout one_id{1, 1, 5, 0, 0, 30};
  Options options;
  options.highest = kMaxId;

  struct Row {
    const char* what;
    std::string data;
    Layout layout;
  };
  const Row rows[] = {
      {"garbage after the IDs, NUL, ESC, Ctrl-Z and 0x80-0xFF among it", garbage_tail, kept40},
      {"a CR inside the kept columns ends the line's data",
       LinkLine(101, 114, " abc\rdef") + LinkLine(114, 127, "\rxyz") + plain_lines(3, "\r\n"),
       kept40},
      {"lines of 1 MiB", long_lines, kept100},
      {"no line end after the last line", plain_lines(5, "\r\n") + Int(140, 5) + " " + Int(101, 5) +
       " last line", kept40},
      {"a single line without a line end", Int(153, 5) + " " + Int(101, 5) + " only", kept40},
      {"LF line ends", plain_lines(20, "\n"), kept40},
      {"CR line ends only: the file is one line, cut at its first CR",
       plain_lines(20, "\r"), kept40},
      {"a tail of Ctrl-Z and NUL is not data", plain_lines(10, "\r\n") + "\x1a\x1a" +
       std::string(1, '\0') + "\x1a" + std::string(3, '\0'), kept40},
      {"a tail of Ctrl-Z and NUL after a last line without a line end",
       plain_lines(4, "\r\n") + Int(101, 5) + " " + Int(114, 5) + " end" + "\x1a" +
           std::string(2, '\0') + "\x1a", kept40},
      {"Ctrl-Z and NUL inside the data are data", LinkLine(101, 114, std::string(" a\x1a") +
       '\0' + "b") + LinkLine(114, 127, " c") + "\x1a\x1a", kept40},
      {"a tail of Ctrl-Z and NUL longer than a block of the file",
       plain_lines(30, "\r\n") + long_tail, kept40},
      {"a last line of 1 MiB without a line end, then a long Ctrl-Z and NUL tail",
       plain_lines(3, "\r\n") + Int(101, 5) + " " + Int(127, 5) + long_text + long_tail, kept100},
      {"a CR in the kept columns of a 1 MiB line",
       plain_lines(3, "\r\n") + Int(101, 5) + " " + Int(127, 5) + long_text.substr(0, 30) + "\r" +
           long_text + "\r\n" + plain_lines(3, "\r\n"),
       kept100},
      {"nothing but Ctrl-Z and NUL: no ID at all", std::string("\x1a\x1a") + '\0' + "\x1a",
       kept40},
      {"one ID per line, tabs and blanks around it",
       "   12 one\r\n\t  7 two\r\n 12   three\r\n" + std::string("    \r\n"), one_id},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CheckPlainRun({row.data, row.layout, options});
  }
}

// A line of 1 GiB, under an address-space limit far below it: only the
// columns the layout reads are kept of a line, the rest is looked through
// for its end, so the run ends as for a short line. The files hold a hole
// where the long line runs, so they take no room on the disk; the
// reference reads them with a short run of NUL in its place (the columns
// read lie before it). A pipe that gives twice the limit without a line
// end, and is then closed, ends at the preview's rewind as every pipe does.
TEST(AwkwardData, LinesOfAGibibyteInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  constexpr int64_t kHole = int64_t{1} << 30;
  const std::string first = LinkLine(12, 19, " kept columns, then a hole");
  const std::string first_start = first.substr(0, first.size() - 2);
  struct Row {
    const char* what;
    std::string before;  // the bytes before the hole
    std::string after;   // the bytes after it
  };
  const Row rows[] = {
      {"a long first line", first_start, "end of it\r\n" + LinkLine(19, 26, " second")},
      {"a long last line without a line end", first + LinkLine(19, 26, "") + first_start,
       "end of it"},
  };
  const std::vector<std::string> limit = {"--as", std::to_string(128 << 20)};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir{true};
    {
      std::ofstream out(dir.path / "data.dat", std::ios::binary);
      out << row.before;
      out.seekp(static_cast<std::streamoff>(row.before.size() + kHole));
      out << row.after;
    }
    const std::string small = row.before + std::string(100, '\0') + row.after;
    std::vector<DataFile> files{{"data.dat", "data.new", Layout{}, small}};
    Expected expected = Renumber(files, Options{});
    ASSERT_TRUE(expected.second_pass);
    Script script = AnswersFor(files, "data.prt", Options{}, {});
    PipedRunResult result = RunProgram(dir.path, Joined(script.lines), limit);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_BYTES(ReadFile(dir.path / "data.prt"), expected.print);
    EXPECT_BYTES(ReadFile(dir.path / "data.new"), expected.targets[0]);
    EXPECT_EQ(fs::file_size(dir.path / "data.dat"), row.before.size() + kHole + row.after.size());
  }

  SCOPED_TRACE("a pipe giving 256 MiB of NUL");
  TempDir dir{true};
  const fs::path pipe = dir.path / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  std::vector<DataFile> files{{"pipe", "data.new", Layout{}, ""}};
  Script script = AnswersFor(files, "data.prt", Options{}, {"pipe"});
  PipedRunResult result;
  {
    PipeWriter writer(pipe, std::string(1 << 20, '\0'), 256);  // 256 MiB
    result = RunProgram(dir.path, Joined(script.lines), limit);
  }
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, Report(kErrRewindDevice, kOpRewind, "pipe"));
}

// Every ID from 1 to 30000 occurs, with isolates removed: the table and the
// isolates report together name each of them exactly once, in records of
// their fixed layout.
TEST(AwkwardData, ThirtyThousandIdsWithIsolateRemoval) {
  std::string data;
  for (int i = 1; i < kMaxId; ++i) data += LinkLine(i, i + 1, "");  // a chain: 2 links inside
  for (int i = 100; i <= kMaxId; i += 100) data += LinkLine(i, i - 50, "");  // 3 links
  for (int i = 700; i <= kMaxId; i += 700) data += LinkLine(i, i, "");  // 4 or 5 links
  data += LinkLine(30001, 5, "") + LinkLine(0, 0, "") + "\r\n";  // nothing counted
  Layout layout;
  layout.kept = 0;
  Options options;
  options.highest = kMaxId;
  options.remove_isolates = true;
  options.min_links = 2;
  options.max_links = 3;
  std::string print = CheckPlainRun({data, layout, options});

  // Read the print file back: every ID once, in the table or in the report.
  const std::string report_heading = "  Old ID#   no. links\r\n";
  std::vector<int> named(kMaxId + 1);
  size_t table_at = print.find(kTableHeading);
  size_t report_at = print.find(report_heading);
  ASSERT_NE(table_at, std::string::npos);
  ASSERT_NE(report_at, std::string::npos);
  std::vector<std::string> table = Records(print.substr(table_at + kTableHeading.size(),
                                                        report_at - table_at - kTableHeading.size()));
  int new_id = 0;
  for (const std::string& r : table) {
    if (r.empty() || r.starts_with("  Here are") || r.starts_with("  They will") ||
        r.starts_with("  in the new")) {
      continue;
    }
    ASSERT_EQ(r.size(), 18u) << "[" << r << "]";
    EXPECT_EQ(std::stoi(r.substr(0, 7)), ++new_id);
    int old_id = std::stoi(r.substr(7, 6));
    int links = std::stoi(r.substr(13, 5));
    EXPECT_TRUE(links >= 2 && links <= 3) << r;
    ASSERT_TRUE(old_id >= 1 && old_id <= kMaxId) << r;
    ++named[old_id];
  }
  std::vector<std::string> report = Records(print.substr(report_at + report_heading.size()));
  for (const std::string& r : report) {
    ASSERT_EQ(r.size(), 17u) << "[" << r << "]";
    ASSERT_EQ(r.substr(0, 3), " # ");
    int old_id = std::stoi(r.substr(3, 6));
    int links = std::stoi(r.substr(9, 8));
    EXPECT_TRUE(links < 2 || links > 3) << r;
    ASSERT_TRUE(old_id >= 1 && old_id <= kMaxId) << r;
    ++named[old_id];
  }
  EXPECT_GT(new_id, 29000);
  EXPECT_GT(report.size(), 2u);
  for (int i = 1; i <= kMaxId; ++i) {
    if (named[i] != 1) ADD_FAILURE() << "ID " << i << " named " << named[i] << " times";
  }
}

}  // namespace
