// Whole runs that fail part way, and whole runs over awkward data. Answers
// are piped in; the data files must come out unchanged, and an output file
// that existed before the run may differ from its old contents only by the
// records the run really wrote. What the target and print files should hold
// is computed here by a small reference of the renumbering, for the plain
// data the tests generate, never by running the program a second time.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "run/io/failure.h"
#include "run/io/io_state.h"
#include "tests/support/child_text.h"
#include "tests/support/files.h"
#include "tests/support/piped_run.h"
#include "tests/support/reports.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxId = 30000;

// ---------------------------------------------------------------------------
// Files, runs and reports.

// Runs the program in dir with the answers piped in; wrapper_args, when
// given, start it through the fault wrapper (a file size limit, a user).
PipedRunResult RunProgram(const fs::path& dir, const std::string& answers,
                          const std::vector<std::string>& wrapper_args = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  PipedRunOptions options;
  options.working_dir = dir.string();
  options.input = answers;
  options.timeout = timeout;
  if (wrapper_args.empty()) {
    options.program = TALVIXOR_BINARY;
  } else {
    options.program = FAULT_WRAPPER;
    options.args = wrapper_args;
    options.args.push_back(TALVIXOR_BINARY);
  }
  return RunPiped(options);
}

// The first k answers, each ended by a line end.
std::string Joined(const std::vector<std::string>& lines, size_t k) {
  std::string text;
  for (size_t i = 0; i < k && i < lines.size(); ++i) text += lines[i] + "\n";
  return text;
}
std::string Joined(const std::vector<std::string>& lines) { return Joined(lines, lines.size()); }

// Where two byte strings first differ, with control bytes made visible.
std::string FirstDifference(const std::string& actual, const std::string& expected) {
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  auto show = [i](const std::string& s) {
    std::string out;
    size_t from = i < 40 ? 0 : i - 40;
    for (size_t j = from; j < s.size() && j < i + 40; ++j) {
      unsigned char c = static_cast<unsigned char>(s[j]);
      if (c >= 32 && c < 127) {
        out += static_cast<char>(c);
      } else {
        char buf[8];
        snprintf(buf, sizeof buf, "<%02X>", c);
        out += buf;
      }
    }
    return out;
  };
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at byte " + std::to_string(i) + "\n  actual:   [" + show(actual) +
         "]\n  expected: [" + show(expected) + "]";
}

#define EXPECT_BYTES(actual, expected)                                 \
  do {                                                                 \
    const std::string actual_bytes = (actual);                         \
    const std::string expected_bytes = (expected);                     \
    EXPECT_TRUE(actual_bytes == expected_bytes)                        \
        << #actual << ": " << FirstDifference(actual_bytes, expected_bytes); \
  } while (false)

// ---------------------------------------------------------------------------
// The reference: what a run writes for plain data (ID fields that hold
// blanks and a right-aligned decimal number).

// An integer right-aligned in width columns; asterisks when it does not fit.
std::string Int(int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) > width) return std::string(width, '*');
  return std::string(width - digits.size(), ' ') + digits;
}

const std::string kLayoutLine = " (i6,i6,i5)\r\n";
const std::string kTableHeading = "  NEW   OLD   COUNT\r\n";

// How the IDs stand in a data line (columns from 1) and how many characters
// after the last one are kept.
struct Layout {
  int ids = 2;
  int start1 = 1, end1 = 5;
  int start2 = 7, end2 = 11;
  int kept = 20;
};

struct DataFile {
  std::string name;
  std::string target;
  Layout layout;
  std::string bytes;
};

struct Options {
  int highest = 200;
  int list_source = 1;  // with two files: 1 primary, 2 secondary, 3 both
  bool remove_isolates = false;
  int min_links = 1, max_links = 999;
  int link_file = 1;  // with two files: 1 primary, 2 secondary
};

// The records of a data file: its lines without their line ends, each cut at
// its first CR; a last line without a line end counts; a run of Ctrl-Z and
// NUL at the very end of the file is not data.
std::vector<std::string> Records(std::string_view bytes) {
  size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == '\x1a' || bytes[end - 1] == '\0')) --end;
  std::string_view data = bytes.substr(0, end);
  std::vector<std::string> records;
  size_t start = 0;
  while (start < data.size()) {
    size_t lf = data.find('\n', start);
    if (lf == std::string_view::npos) lf = data.size();
    std::string_view line = data.substr(start, lf - start);
    records.emplace_back(line.substr(0, line.find('\r')));
    start = lf + 1;
  }
  return records;
}

// The plain ID field in columns start..end of a record: blanks and TABs are
// passed over, a field of nothing else reads as 0.
int PlainField(const std::string& record, int start, int end) {
  std::string digits;
  for (int c = start; c <= end && c <= static_cast<int>(record.size()); ++c) {
    char ch = record[c - 1];
    if (ch != ' ' && ch != '\t') digits += ch;
  }
  if (digits.empty()) return 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') {
      ADD_FAILURE() << "the reference reads only plain ID fields: [" << record << "]";
      return 0;
    }
  }
  return std::stoi(digits);
}

struct Expected {
  std::string print;
  bool second_pass = false;          // the targets are written at all
  std::vector<std::string> targets;  // one per data file, when written
};

Expected Renumber(const std::vector<DataFile>& files, const Options& o) {
  std::vector<int64_t> occurrences(kMaxId + 1), links(kMaxId + 1);
  auto legal = [&](int id) { return id >= 1 && id <= o.highest; };
  std::vector<std::vector<std::string>> records;
  for (const DataFile& f : files) records.push_back(Records(f.bytes));

  for (size_t f = 0; f < files.size(); ++f) {
    int which = static_cast<int>(f) + 1;
    bool listed = files.size() == 1 || o.list_source == which || o.list_source == 3;
    bool counts_links = o.remove_isolates && (files.size() == 1 ? which == 1 : o.link_file == which);
    const Layout& l = files[f].layout;
    for (const std::string& r : records[f]) {
      int a = PlainField(r, l.start1, l.end1);
      int b = l.ids == 2 ? PlainField(r, l.start2, l.end2) : 0;
      if (listed) {
        if (legal(a)) ++occurrences[a];
        if (l.ids == 2 && legal(b)) ++occurrences[b];
      }
      if (counts_links && l.ids == 2 && legal(a) && legal(b)) ++links[a], ++links[b];
    }
  }

  Expected e;
  e.print = FileBanner();
  for (size_t f = 0; f < files.size(); ++f) e.print += kLayoutLine;
  e.print += kTableHeading;
  std::vector<int> new_id(kMaxId + 1);
  int next = 1;
  for (int i = 1; i <= o.highest; ++i) {
    bool kept = o.remove_isolates ? links[i] >= o.min_links && links[i] <= o.max_links
                                  : occurrences[i] > 0;
    if (!kept) continue;
    new_id[i] = next++;
    e.print += Int(new_id[i], 7) + Int(i, 6) +
               Int(o.remove_isolates ? links[i] : occurrences[i], 5) + "\r\n";
  }
  if (next > 1 && o.remove_isolates) {
    e.print += "\r\n\r\n\r\n  Here are the nodes with less than" + Int(o.min_links, 3) +
               " or more than" + Int(o.max_links, 4) + " links.\r\n" +
               "  They will not be included in the new list of ID numbers or\r\n" +
               "  in the new data files.\r\n\r\n\r\n  Old ID#   no. links\r\n";
    for (int i = 1; i <= o.highest; ++i) {
      if (links[i] < o.min_links || links[i] > o.max_links) {
        e.print += " # " + Int(i, 6) + Int(links[i], 8) + "\r\n";
      }
    }
  }
  e.second_pass = next > 1;
  if (!e.second_pass) return e;

  for (size_t f = 0; f < files.size(); ++f) {
    const Layout& l = files[f].layout;
    std::string target;
    for (const std::string& r : records[f]) {
      int a = PlainField(r, l.start1, l.end1);
      int b = l.ids == 2 ? PlainField(r, l.start2, l.end2) : 0;
      if (!legal(a) || new_id[a] == 0) continue;
      if (l.ids == 2 && (!legal(b) || new_id[b] == 0)) continue;
      std::string line = std::string(l.start1 - 1, ' ') + Int(new_id[a], l.end1 - l.start1 + 1);
      if (l.ids == 2) {
        line += std::string(l.start2 - l.end1 - 1, ' ') + Int(new_id[b], l.end2 - l.start2 + 1);
      }
      if (l.kept > 0) {
        size_t from = static_cast<size_t>(l.ids == 2 ? l.end2 : l.end1);
        std::string kept = from < r.size() ? r.substr(from, l.kept) : "";
        kept.resize(l.kept, ' ');
        line += kept;
      }
      target += line + "\r\n";
    }
    e.targets.push_back(target);
  }
  return e;
}

// The answers of a whole run, one per line, and where some of them stand.
struct Script {
  std::vector<std::string> lines;
  size_t highest_at = 0;        // the highest-ID answer: every file is named before it
  std::vector<size_t> kept_at;  // per data file, its kept-characters answer
};

// existing: the output files that exist before the run; each gets "y" to its
// "Okay?" confirmation.
Script AnswersFor(const std::vector<DataFile>& files, const std::string& print,
                  const Options& o, const std::set<std::string>& existing) {
  Script s;
  auto& a = s.lines;
  auto output = [&](const std::string& name) {
    a.push_back(name);
    if (existing.count(name)) a.push_back("y");
  };
  a.push_back("");  // the pause under the banner
  a.push_back(files.size() == 2 ? "Y" : "N");
  a.push_back(files[0].name);
  output(files[0].target);
  output(print);
  if (files.size() == 2) {
    a.push_back(files[1].name);
    output(files[1].target);
  }
  s.highest_at = a.size();
  a.push_back(std::to_string(o.highest));
  for (const DataFile& f : files) {
    a.push_back("");  // the pause before the layout questions
    a.push_back(std::to_string(f.layout.ids));
    a.push_back(std::to_string(f.layout.start1));
    a.push_back(std::to_string(f.layout.end1));
    if (f.layout.ids == 2) {
      a.push_back(std::to_string(f.layout.start2));
      a.push_back(std::to_string(f.layout.end2));
    }
    s.kept_at.push_back(a.size());
    a.push_back(std::to_string(f.layout.kept));
  }
  if (files.size() == 2) a.push_back(std::to_string(o.list_source));
  if (!o.remove_isolates) {
    a.push_back("2");
    return s;
  }
  a.push_back("1");
  a.push_back(std::to_string(o.min_links));
  a.push_back(std::to_string(o.max_links));
  a.push_back("");  // the pause after the limits
  a.push_back(files.size() == 2 ? std::to_string(o.link_file) : "y");
  return s;
}

// ---------------------------------------------------------------------------
// Generated data.

// A deterministic source of small numbers (the same on every platform).
struct Dice {
  std::mt19937 engine;
  explicit Dice(uint32_t seed) : engine(seed) {}
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine() % n); }
};

std::string Words(Dice& dice, size_t length) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz =.-0123456789";
  std::string s;
  for (size_t i = 0; i < length; ++i) s += kChars[dice.Below(sizeof kChars - 1)];
  return s;
}

// A link line: IDs right-aligned in columns 1-5 and 7-11, then the rest.
std::string LinkLine(int a, int b, const std::string& rest) {
  return Int(a, 5) + " " + Int(b, 5) + rest + "\r\n";
}

// lines links among ids (old numbers with gaps), a few with an ID above
// highest or a blank second ID.
std::string LinkData(Dice& dice, const std::vector<int>& ids, int lines, int highest) {
  std::string data;
  for (int i = 0; i < lines; ++i) {
    int a = ids[dice.Below(ids.size())];
    int b = ids[dice.Below(ids.size())];
    if (i % 17 == 5) b = highest + 1 + static_cast<int>(dice.Below(100));
    std::string line = LinkLine(a, b, " " + Words(dice, 4 + dice.Below(30)));
    if (i % 23 == 11) line = Int(a, 5) + "\r\n";  // the second ID blank
    data += line;
  }
  return data;
}

std::vector<int> GappedIds(int count, int step, int first) {
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) ids.push_back(first + i * step);
  return ids;
}

const std::string kOldTarget = "old target contents\r\n   99   98 keep me\r\n";
const std::string kOldPrint = "old print contents\r\n";

// ---------------------------------------------------------------------------
// The input ends at every question of a full run: the report of the end of
// data on the console, and every output file not written yet keeps its old
// contents. The print file gets the banner as soon as every file is named,
// then one line per data file's layout; the targets are written only in the
// second pass, so they keep their old contents whatever the prefix.

struct FullRun {
  const char* what;
  std::vector<DataFile> files;
  std::string print;
  Options options;
};

std::vector<FullRun> FullRuns() {
  Dice dice(7);
  std::vector<int> people = GappedIds(25, 7, 12);  // 12, 19, ... 180
  std::string links = LinkData(dice, people, 60, 200);
  std::string nodes;
  for (int id : people) {
    if (id % 3 == 0) continue;  // some linked people have no line
    nodes += Int(id, 5) + " " + Words(dice, 20 + dice.Below(15)) + "\r\n";
  }
  nodes += Int(5, 5) + " nobody links to me\r\n";

  Layout link_layout;  // IDs in 1-5 and 7-11, 20 characters kept
  Layout node_layout{1, 1, 5, 0, 0, 30};

  Options two;
  two.remove_isolates = true;
  two.min_links = 2;
  two.max_links = 10;
  two.link_file = 1;
  Options one = two;
  one.max_links = 6;

  return {
      {"two files, isolates removed, the primary file holds the links",
       {{"links.dat", "links.new", link_layout, links},
        {"nodes.dat", "nodes.new", node_layout, nodes}},
       "links.prt",
       two},
      {"one file, isolates removed, confirmed", {{"links.dat", "links.new", link_layout, links}},
       "links.prt", one},
  };
}

void WriteRunFiles(const fs::path& dir, const FullRun& run) {
  for (const DataFile& f : run.files) {
    WriteFile(dir / f.name, f.bytes);
    WriteFile(dir / f.target, kOldTarget + f.target + "\r\n");
  }
  WriteFile(dir / run.print, kOldPrint);
}

std::set<std::string> OutputNames(const FullRun& run) {
  std::set<std::string> names{run.print};
  for (const DataFile& f : run.files) names.insert(f.target);
  return names;
}

TEST(EndOfInput, AtEveryQuestionOfAFullRun) {
  for (const FullRun& run : FullRuns()) {
    SCOPED_TRACE(run.what);
    Script script = AnswersFor(run.files, run.print, run.options, OutputNames(run));
    Expected expected = Renumber(run.files, run.options);
    ASSERT_TRUE(expected.second_pass);

    // The whole script is a valid run that overwrites the three or five files.
    {
      TempDir dir{true};
      WriteRunFiles(dir.path, run);
      PipedRunResult result = RunProgram(dir.path, Joined(script.lines));
      ASSERT_FALSE(result.timed_out);
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_BYTES(ReadFile(dir.path / run.print), expected.print);
      for (size_t f = 0; f < run.files.size(); ++f) {
        EXPECT_BYTES(ReadFile(dir.path / run.files[f].name), run.files[f].bytes);
        EXPECT_BYTES(ReadFile(dir.path / run.files[f].target), expected.targets[f]);
      }
    }

    for (size_t k = 0; k < script.lines.size(); ++k) {
      SCOPED_TRACE("input ends after " + std::to_string(k) + " answers");
      TempDir dir{true};
      WriteRunFiles(dir.path, run);
      PipedRunResult result = RunProgram(dir.path, Joined(script.lines, k));
      ASSERT_FALSE(result.timed_out);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, Report(kErrEndOfData, kOpRead, "CON"));

      std::string print = kOldPrint;
      if (k >= script.highest_at) {
        print = FileBanner();
        for (size_t at : script.kept_at) {
          if (k > at) print += kLayoutLine;
        }
      }
      EXPECT_BYTES(ReadFile(dir.path / run.print), print);
      for (const DataFile& f : run.files) {
        EXPECT_BYTES(ReadFile(dir.path / f.name), f.bytes);
        EXPECT_BYTES(ReadFile(dir.path / f.target), kOldTarget + f.target + "\r\n");
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Write failures in the middle of the second pass and at its end.

// The targets of these runs have records of 33 bytes. A unit writes out
// its buffer after the record that makes it hold a block, so its blocks are
// of whole records; the first kBlocksBeforeWriter of them are written at
// once, the later ones handed to a writer's thread.
constexpr size_t kRecord = 33;
constexpr size_t kRecordsPerBlock = (kDefaultBlockSize + kRecord - 1) / kRecord;
constexpr size_t kBlockBytes = kRecordsPerBlock * kRecord;

// One data file big enough to take the target over several blocks, with
// few distinct IDs so that the print file stays small.
struct BigRun {
  std::vector<DataFile> files;
  Options options;
  Expected expected;
};

BigRun MakeBigRun(int lines, int distinct_ids = 60) {
  Dice dice(11);
  BigRun run;
  run.options.highest = 2000;
  std::string data;
  std::vector<int> ids = GappedIds(distinct_ids, 7, 3);
  for (int i = 0; i < lines; ++i) {
    data += LinkLine(ids[dice.Below(ids.size())], ids[dice.Below(ids.size())],
                     " " + Words(dice, 25));
  }
  run.files = {{"data.dat", "data.new", Layout{}, data}};
  run.expected = Renumber(run.files, run.options);
  return run;
}

TEST(WriteFailure, FileSizeLimitInTheSecondPass) {
  BigRun run = MakeBigRun(10000);
  const std::string& target = run.expected.targets[0];
  ASSERT_EQ(target.size(), 10000 * kRecord);
  ASSERT_LT(run.expected.print.size(), kDefaultBlockSize) << "the print file is one block";
  Script script = AnswersFor(run.files, "data.prt", run.options, {"data.new"});
  const std::string old_target(80000, 'o');

  struct Row {
    const char* what;
    size_t limit;  // bytes a file may reach
    const char* op;
  };
  const Row rows[] = {
      {"limit in the middle of the target", 100000, kOpWrite},
      {"limit in the first block", 5000, kOpWrite},
      {"limit one byte short: the last records fail when written out at the end",
       target.size() - 1, kOpClose},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", run.files[0].bytes);
    WriteFile(dir.path / "data.new", old_target);
    PipedRunResult result =
        RunProgram(dir.path, Joined(script.lines), {"--fsize", std::to_string(row.limit)});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(kErrDiskFull, row.op, "data.new"));
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), run.files[0].bytes);
    EXPECT_BYTES(ReadFile(dir.path / "data.prt"), run.expected.print);
    // The target holds what was written before the failure: the new records
    // up to the limit, nothing of the old contents.
    std::string written = ReadFile(dir.path / "data.new");
    EXPECT_EQ(written.size(), row.limit);
    EXPECT_BYTES(written, target.substr(0, std::min(written.size(), target.size())));
  }

  // Without a limit the same run writes the whole target.
  TempDir dir{true};
  WriteFile(dir.path / "data.dat", run.files[0].bytes);
  WriteFile(dir.path / "data.new", old_target);
  PipedRunResult result = RunProgram(dir.path, Joined(script.lines));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_BYTES(ReadFile(dir.path / "data.new"), target);
}

// Runs the program over the data files (written to dir first) with a file
// size limit, expecting the run to end with a full disk on data.new.
PipedRunResult RunToAFullTarget(const TempDir& dir, const std::vector<DataFile>& files,
                                const Options& options, size_t limit) {
  for (const DataFile& f : files) WriteFile(dir.path / f.name, f.bytes);
  Script script = AnswersFor(files, "data.prt", options, {});
  PipedRunResult result =
      RunProgram(dir.path, Joined(script.lines), {"--fsize", std::to_string(limit)});
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, Report(kErrDiskFull, kOpWrite, "data.new"));
  return result;
}

// Blocks of a large target go to the writer's thread, so the pass reads on
// while a block is being written. When that write fails and a bad data line
// comes before the next block is handed over, the write failure is the one
// reported: it happened first. The secondary data are read in the second
// pass only (the list comes from the primary file), so their bad line is
// met there.
TEST(WriteFailure, AFailedBlockIsReportedBeforeALaterBadLine) {
  BigRun big = MakeBigRun(40000);
  std::string nodes;
  for (int id : GappedIds(60, 7, 3)) nodes += LinkLine(id, id, " node");
  // The limit falls in the middle of the second block handed to the
  // writer's thread, and the bad line comes 100 lines after that block was
  // handed over.
  constexpr size_t kFailing = kBlocksBeforeWriter + 1;  // blocks counted from 0
  constexpr size_t kLimit = kFailing * kBlockBytes + kBlockBytes / 2;
  constexpr size_t kBadLine = (kFailing + 1) * kRecordsPerBlock + 100;
  std::vector<std::string> lines = Records(big.files[0].bytes);
  ASSERT_GT(big.expected.targets[0].size(), (kFailing + 2) * kBlockBytes);
  ASSERT_GT(lines.size(), kBadLine);
  const std::string good_target = big.expected.targets[0];
  std::string data;
  for (size_t i = 0; i < lines.size(); ++i) {
    data += (i == kBadLine ? std::string("   1x     7 bad") : lines[i]) + "\r\n";
  }
  std::vector<DataFile> files = {{"nodes.dat", "nodes.new", Layout{}, nodes},
                                 {"data.dat", "data.new", Layout{}, data}};
  Options options = big.options;
  options.list_source = 1;
  Expected expected = Renumber({files[0], {"data.dat", "data.new", Layout{}, big.files[0].bytes}},
                               options);
  ASSERT_EQ(expected.targets[1].substr(0, kLimit), good_target.substr(0, kLimit))
      << "the nodes renumber the data as the data alone do";
  TempDir dir{true};
  RunToAFullTarget(dir, files, options, kLimit);
  EXPECT_BYTES(ReadFile(dir.path / "data.dat"), data);
  EXPECT_BYTES(ReadFile(dir.path / "data.new"), good_target.substr(0, kLimit));
}

// A block of the primary target that fails on the writer's thread at the
// end of its pass is reported before the secondary pass begins.
TEST(WriteFailure, AFailedLastBlockEndsThePassItBelongsTo) {
  BigRun big = MakeBigRun(40000);
  // The limit falls in the last full block, handed to the writer's thread.
  const size_t full_blocks = big.expected.targets[0].size() / kBlockBytes;
  ASSERT_GT(full_blocks, static_cast<size_t>(kBlocksBeforeWriter));
  const size_t kLimit = full_blocks * kBlockBytes - kBlockBytes / 4;
  std::string extra;
  for (int id : GappedIds(60, 7, 3)) extra += LinkLine(id, id, " more");
  std::vector<DataFile> files = {{"data.dat", "data.new", Layout{}, big.files[0].bytes},
                                 {"more.dat", "more.new", Layout{}, extra}};
  Options options = big.options;
  options.list_source = 1;
  TempDir dir{true};
  PipedRunResult result = RunToAFullTarget(dir, files, options, kLimit);
  EXPECT_EQ(result.out.find("Pass two through secondary data"), std::string::npos)
      << "the secondary pass must not begin";
  EXPECT_BYTES(ReadFile(dir.path / "data.new"), big.expected.targets[0].substr(0, kLimit));
}

// A data file of several MiB is read by the passes in stretches on several
// threads (where the machine has them): the same files come out, with and
// without isolates removed, and a file size limit is met as when every line
// is written in its turn: WRITE in the pass, CLOSE for the lines after the
// target's last full block.
TEST(WriteFailure, LargeDataReadInStretches) {
  BigRun big = MakeBigRun(140000, 280);
  ASSERT_GT(big.files[0].bytes.size(), kDefaultStretchBytes);
  Options removing = big.options;
  removing.remove_isolates = true;
  removing.min_links = 1;
  removing.max_links = 999;
  for (const Options& options : {big.options, removing}) {
    SCOPED_TRACE(options.remove_isolates ? "isolates removed" : "every ID kept");
    const Expected expected = Renumber(big.files, options);
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", big.files[0].bytes);
    Script script = AnswersFor(big.files, "data.prt", options, {});
    PipedRunResult result = RunProgram(dir.path, Joined(script.lines));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), big.files[0].bytes);
    EXPECT_BYTES(ReadFile(dir.path / "data.new"), expected.targets[0]);
    EXPECT_BYTES(ReadFile(dir.path / "data.prt"), expected.print);
    if (options.remove_isolates) {
      EXPECT_LT(expected.targets[0].size(), 140000 * kRecord) << "some lines are dropped";
    }
  }

  const std::string& target = big.expected.targets[0];
  ASSERT_EQ(target.size(), 140000 * kRecord);
  const size_t last_full = target.size() / kBlockBytes * kBlockBytes;
  struct Row {
    const char* what;
    size_t limit;
    const char* op;
  };
  const Row rows[] = {
      {"limit in the middle", 2000000, kOpWrite},
      {"limit in the last full block", last_full - 1, kOpWrite},
      {"limit after the last full block", last_full + 5, kOpClose},
      {"limit one byte short", target.size() - 1, kOpClose},
  };
  Script script = AnswersFor(big.files, "data.prt", big.options, {});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", big.files[0].bytes);
    PipedRunResult result =
        RunProgram(dir.path, Joined(script.lines), {"--fsize", std::to_string(row.limit)});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(kErrDiskFull, row.op, "data.new"));
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), big.files[0].bytes);
    EXPECT_BYTES(ReadFile(dir.path / "data.new"), target.substr(0, row.limit));
  }
}

// A run on a disk of its own: a file system of `bytes` bytes mounted at
// dir/full in a mount namespace that ends with the run. The files named
// are read from there before it goes. Nothing (the test is skipped) where
// no file system can be mounted.
struct SmallDiskRun {
  PipedRunResult result;
  std::map<std::string, std::string> files;
};

std::optional<SmallDiskRun> RunOnASmallDisk(const TempDir& dir, const std::string& answers,
                                            size_t bytes, const std::vector<std::string>& names) {
  fs::create_directory(dir.path / "full");
  const std::optional<std::string> got = TextFromChild([&] {
    const std::string where = (dir.path / "full").string();
    const std::string size = "size=" + std::to_string(bytes);
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", where.c_str(), "tmpfs", 0, size.c_str()) != 0) {
      _exit(2);
    }
    const PipedRunResult result = RunProgram(dir.path, answers);
    std::string text = std::to_string(result.status) + "\n";
    for (const std::string& item : {result.out, result.err}) {
      text += std::to_string(item.size()) + "\n" + item;
    }
    for (const std::string& name : names) {
      const std::string bytes_read = ReadFile(dir.path / name);
      text += std::to_string(bytes_read.size()) + "\n" + bytes_read;
    }
    return text;
  });
  if (!got) return std::nullopt;
  const std::string& text = *got;
  SmallDiskRun run;
  size_t at = 0;
  auto next = [&] {
    const size_t end = text.find('\n', at);
    const size_t size = std::stoul(text.substr(at, end - at));
    at = end + 1 + size;
    return text.substr(end + 1, size);
  };
  const size_t end = text.find('\n');
  run.result.status = std::stoi(text.substr(0, end));
  at = end + 1;
  run.result.out = next();
  run.result.err = next();
  for (const std::string& name : names) run.files[name] = next();
  return run;
}

// A failure in a later pass does not take an earlier target's last records:
// each target is in its file before the next pass begins. On a full disk
// the primary target's last records would find no room once the secondary
// target has filled it; under a file size limit each file has room of its
// own.
TEST(WriteFailure, TheSecondaryTargetFillsTheDisk) {
  BigRun big = MakeBigRun(40000);
  std::string primary;
  for (int id : GappedIds(60, 7, 3)) primary += LinkLine(id, id, " first file");
  std::vector<DataFile> files = {{"p.dat", "full/p.new", Layout{}, primary},
                                 {"s.dat", "full/s.new", Layout{}, big.files[0].bytes}};
  Options options = big.options;
  options.list_source = 1;
  const Expected expected = Renumber(files, options);
  ASSERT_LT(expected.targets[0].size(), kDefaultBlockSize) << "held by its unit to the end";
  ASSERT_GT(expected.targets[1].size(), 1000000u);
  Script script = AnswersFor(files, "data.prt", options, {});
  struct Row {
    const char* what;
    bool disk;  // a small disk, else a file size limit
  } rows[] = {{"a full disk", true}, {"a file size limit", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir{true};
    for (const DataFile& f : files) WriteFile(dir.path / f.name, f.bytes);
    SmallDiskRun run;
    if (row.disk) {
      std::optional<SmallDiskRun> on_disk =
          RunOnASmallDisk(dir, Joined(script.lines), 512 * 1024, {"full/p.new", "full/s.new"});
      if (!on_disk) {
        std::cout << "[  SKIPPED ] no file system can be mounted here\n";
        continue;
      }
      run = *on_disk;
    } else {
      fs::create_directory(dir.path / "full");
      run.result = RunProgram(dir.path, Joined(script.lines), {"--fsize", "500000"});
      for (const char* name : {"full/p.new", "full/s.new"}) run.files[name] = ReadFile(dir.path / name);
    }
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.err, Report(kErrDiskFull, kOpWrite, "full/s.new"));
    EXPECT_BYTES(run.files["full/p.new"], expected.targets[0]);
    const std::string& secondary = run.files["full/s.new"];
    EXPECT_BYTES(secondary, expected.targets[1].substr(0, secondary.size()));
    EXPECT_BYTES(ReadFile(dir.path / "s.dat"), big.files[0].bytes);
  }
}

// A target read in stretches that fills the disk keeps as much of itself as
// the disk can hold, in file order: a prefix of the whole target that
// leaves less than one block of the disk unused.
TEST(WriteFailure, ATargetReadInStretchesFillsTheDisk) {
  BigRun big = MakeBigRun(140000, 280);
  ASSERT_GT(big.files[0].bytes.size(), kDefaultStretchBytes);
  big.files[0].target = "full/data.new";
  Script script = AnswersFor(big.files, "data.prt", big.options, {});
  TempDir dir{true};
  WriteFile(dir.path / "data.dat", big.files[0].bytes);
  constexpr size_t kDisk = 2 * 1024 * 1024;
  std::optional<SmallDiskRun> run =
      RunOnASmallDisk(dir, Joined(script.lines), kDisk, {"full/data.new"});
  if (!run) GTEST_SKIP() << "no file system can be mounted here";
  EXPECT_EQ(run->result.status, 1);
  EXPECT_EQ(run->result.err, Report(kErrDiskFull, kOpWrite, "full/data.new"));
  const std::string& target = run->files["full/data.new"];
  EXPECT_GT(target.size() + kDefaultBlockSize, kDisk);
  EXPECT_BYTES(target, big.expected.targets[0].substr(0, target.size()));
  EXPECT_BYTES(ReadFile(dir.path / "data.dat"), big.files[0].bytes);
}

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

TEST(WriteFailure, TargetOnAFullDevice) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
  struct Row {
    const char* what;
    int lines;
    const char* op;
  };
  const Row rows[] = {
      {"a target of many blocks fails in the second pass", 10000, kOpWrite},
      {"a short target fails when written out at the end", 5, kOpClose},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BigRun run = MakeBigRun(row.lines);
    run.files[0].target = "/dev/full";
    Script script = AnswersFor(run.files, "data.prt", run.options, {"/dev/full"});
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", run.files[0].bytes);
    PipedRunResult result = RunProgram(dir.path, Joined(script.lines));
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(kErrDiskFull, row.op, "/dev/full"));
    EXPECT_NE(result.out.find("  The present contents of " + Name16("/dev/full") + " will be lost."),
              std::string::npos);
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), run.files[0].bytes);
    EXPECT_BYTES(ReadFile(dir.path / "data.prt"), run.expected.print);
  }
}

// The print file's table is written out as soon as it is complete, before
// the second pass begins, so a print file that cannot take it ends the run
// there, and an existing target is never touched.
TEST(WriteFailure, PrintFileFailsBeforeTheTargetIsTouched) {
  BigRun run = MakeBigRun(10000, 200);
  ASSERT_GT(run.expected.print.size(), 3000u);
  ASSERT_LT(run.expected.print.size(), 8000u);
  struct Row {
    const char* what;
    std::string print;
    std::vector<std::string> wrapper_args;
    size_t print_bytes;  // what the print file holds afterwards
  };
  const Row rows[] = {
      {"a file size limit below the print file's size", "data.prt", {"--fsize", "1000"}, 1000},
      {"the print file on /dev/full", "/dev/full", {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Script script = AnswersFor(run.files, row.print, run.options, {"data.new", "/dev/full"});
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", run.files[0].bytes);
    WriteFile(dir.path / "data.new", kOldTarget);
    PipedRunResult result = RunProgram(dir.path, Joined(script.lines), row.wrapper_args);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(kErrDiskFull, kOpWrite, row.print))
        << "the print file's failure must end the run when its first 1024 bytes are "
           "written out, in the table, before the second pass overwrites the target";
    EXPECT_BYTES(ReadFile(dir.path / "data.new"), kOldTarget);
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), run.files[0].bytes);
    if (row.print == "data.prt") {
      EXPECT_BYTES(ReadFile(dir.path / "data.prt"), run.expected.print.substr(0, row.print_bytes));
    }
  }
}

// Standard output in a file that cannot grow: the console's write fails as
// a file's does, F6422 for a full disk or a file size limit, and the file
// keeps the console's bytes up to where it stopped. The first records are
// the banner's: four empty records, then the title line.
TEST(WriteFailure, ConsoleOutputThatCannotGrow) {
  struct Row {
    const char* what;
    std::string out;    // where standard output goes
    std::string fsize;  // the file size limit, if any
    size_t kept;        // bytes of console output the file holds
  };
  const Row rows[] = {
      {"a file size limit in the banner", "console.out", "100", 100},
      {"a file size limit at the first byte", "console.out", "0", 0},
      {"the full device", "/dev/full", "", 0},
  };
  const std::string banner_start = "\r\n\r\n\r\n\r\n" + std::string(28, ' ') + "TALVIXOR  ";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.out == "/dev/full" && !fs::exists("/dev/full")) continue;
    std::vector<std::string> wrapper_args = {"--stdout", row.out};
    if (!row.fsize.empty()) wrapper_args.insert(wrapper_args.begin(), {"--fsize", row.fsize});
    TempDir dir{true};
    PipedRunResult result = RunProgram(dir.path, "\nn\n", wrapper_args);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(kErrDiskFull, kOpWrite, "CON"));
    if (row.out != "/dev/full") {
      std::string out = ReadFile(dir.path / row.out);
      EXPECT_EQ(out.size(), row.kept);
      EXPECT_BYTES(out.substr(0, banner_start.size()), banner_start.substr(0, out.size()));
    }
  }
}

// ---------------------------------------------------------------------------
// Files that cannot be written or opened.

// Files that the user running the program may not read or write, run as the
// user nobody: an existing write-protected target is opened for reading
// only and the first record written to it is refused; a data file that may
// not be read and a target in a folder that may not be written cannot be
// opened.
TEST(OpenAndWriteRefused, FilesAnUnprivilegedUserMayNotUse) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to start the program as the user nobody (65534); "
                    "as root a write-protected file can still be written";
  }
  BigRun run = MakeBigRun(50);
  struct Row {
    const char* what;
    mode_t data_mode;
    mode_t target_mode;  // of the existing data.new
    std::string target;  // the target's name
    bool target_exists;
    int16_t code;
    const char* op;
    std::string name;
  };
  const Row rows[] = {
      {"a write-protected existing target", 0644, 0444, "data.new", true, kErrWriteRefused,
       kOpWrite, "data.new"},
      {"a data file that may not be read", 0000, 0644, "data.new", true, kErrAccess, kOpOpen,
       "data.dat"},
      {"a new target in a folder that may not be written", 0644, 0644, "ro/data.new", false,
       kErrAccess, kOpOpen, "ro/data.new"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<DataFile> files = run.files;
    files[0].target = row.target;
    std::set<std::string> existing;
    if (row.target_exists) existing.insert(row.target);
    Script script = AnswersFor(files, "data.prt", run.options, existing);
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", run.files[0].bytes);
    WriteFile(dir.path / "data.new", kOldTarget);
    fs::create_directory(dir.path / "ro");
    chmod((dir.path / "ro").c_str(), 0755);
    chmod((dir.path / "data.dat").c_str(), row.data_mode);
    chmod((dir.path / "data.new").c_str(), row.target_mode);

    PipedRunResult result =
        RunProgram(dir.path, Joined(script.lines), {"--user", "65534", "65534"});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(row.code, row.op, row.name));
    EXPECT_BYTES(ReadFile(dir.path / "data.new"), kOldTarget);
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), run.files[0].bytes);
    EXPECT_TRUE(fs::is_empty(dir.path / "ro"));
    if (row.code == kErrWriteRefused) {
      EXPECT_BYTES(ReadFile(dir.path / "data.prt"), run.expected.print);
      // The print file was made by the unprivileged run.
      struct stat st;
      ASSERT_EQ(stat((dir.path / "data.prt").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 65534u);
    }
  }
}

// Opens that fail: a directory named as a file, and the data file named
// again under another name (a second connection to one existing file would
// let the target destroy the data being read).
TEST(OpenAndWriteRefused, DirectoriesAndTheDataFileUnderOtherNames) {
  const std::string data = LinkLine(12, 15, " a") + LinkLine(15, 23, " b");
  struct Row {
    const char* what;
    std::vector<std::string> answers;
    int16_t code;
    std::string name;
    bool confirmed;  // the "will be lost." question was asked for name
  };
  const Row rows[] = {
      {"a directory as the data file", {"", "N", "sub"}, kErrAccess, "sub", false},
      {"a directory as the target", {"", "N", "data.dat", "sub", "y"}, kErrAccess, "sub", true},
      {"the data file as ./data.dat", {"", "N", "data.dat", "./data.dat", "y"},
       kErrAlreadyOpen, "./data.dat", true},
      {"the data file through a symbolic link", {"", "N", "data.dat", "soft.dat", "y"},
       kErrAlreadyOpen, "soft.dat", true},
      {"the data file through a hard link", {"", "N", "data.dat", "hard.dat", "y"},
       kErrAlreadyOpen, "hard.dat", true},
      {"the data file in another case", {"", "N", "data.dat", "DATA.DAT", "y"},
       kErrAlreadyOpen, "DATA.DAT", true},
      {"the print file on the data file's hard link",
       {"", "N", "data.dat", "data.new", "hard.dat", "y"}, kErrAlreadyOpen, "hard.dat", true},
      {"the print file on the new target under another name",
       {"", "N", "data.dat", "data.new", "./data.new", "y"}, kErrAlreadyOpen, "./data.new", true},
      {"the secondary data file on the primary one through a symbolic link",
       {"", "Y", "data.dat", "data.new", "data.prt", "soft.dat"}, kErrAlreadyOpen, "soft.dat",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir{true};
    WriteFile(dir.path / "data.dat", data);
    fs::create_directory(dir.path / "sub");
    fs::create_symlink("data.dat", dir.path / "soft.dat");
    fs::create_hard_link(dir.path / "data.dat", dir.path / "hard.dat");
    PipedRunResult result = RunProgram(dir.path, Joined(row.answers));
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(row.code, kOpOpen, row.name));
    bool asked = result.out.find("  The present contents of " + Name16(row.name) +
                                 " will be lost.") != std::string::npos;
    EXPECT_EQ(asked, row.confirmed);
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), data);
    EXPECT_TRUE(fs::is_directory(dir.path / "sub"));
    EXPECT_TRUE(fs::is_empty(dir.path / "sub"));
  }
}

// Writes bytes into a named pipe, `times` times over, on a thread of its
// own once a reader has opened it, then closes it; ends, when destroyed,
// also if no reader came.
class PipeWriter {
 public:
  PipeWriter(const fs::path& pipe, std::string bytes, size_t times = 1)
      : thread_([this, pipe, bytes = std::move(bytes), times] {
          int fd = -1;
          while (!stop_ && (fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (errno != ENXIO) return;  // ENXIO: no reader yet
            usleep(1000);
          }
          if (fd < 0) return;
          fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
          for (size_t done = 0; done < bytes.size() * times;) {
            const size_t at = done % std::max<size_t>(bytes.size(), 1);
            const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;  // the reader went away
            done += static_cast<size_t>(n);
          }
          close(fd);
        }) {}
  ~PipeWriter() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A named pipe is opened for reading only, and its open waits for nobody.
// As a data file its end is met when its writer has closed it: the preview
// shows what was written, and the rewind after it fails as for every file
// that cannot be rewound. As an output file its first record is refused.
TEST(OpenAndWriteRefused, NamedPipes) {
  const std::string data = LinkLine(4, 9, " first") + LinkLine(9, 12, " second");
  struct Row {
    const char* what;
    bool pipe_is_data;      // else the target is the pipe
    bool writer;            // a writer opens the pipe, writes `written` and closes it
    std::string written;
    std::vector<std::string> shown;  // the preview shows these data lines
    int16_t code;
    const char* op;
  };
  const Row rows[] = {
      {"data: one line, its writer closed", true, true, LinkLine(4, 9, " first"),
       {"    4     9 first"}, kErrRewindDevice, kOpRewind},
      {"data: three lines", true, true, data + LinkLine(12, 4, " third"),
       {"    4     9 first", "    9    12 second"}, kErrRewindDevice, kOpRewind},
      {"data: nothing written", true, true, "", {}, kErrRewindDevice, kOpRewind},
      {"data: one line without a line end", true, true, "    4     9 last", {"    4     9 last"},
       kErrRewindDevice, kOpRewind},
      {"the target, nobody reading it", false, false, "", {}, kErrWriteRefused, kOpWrite},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir{true};
    const fs::path pipe = dir.path / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    WriteFile(dir.path / "data.dat", data);
    std::vector<DataFile> files = {{row.pipe_is_data ? "pipe" : "data.dat",
                                    row.pipe_is_data ? "data.new" : "pipe", Layout{}, data}};
    Script script = AnswersFor(files, "data.prt", Options{}, {"pipe"});
    std::optional<PipeWriter> writer;
    if (row.writer) writer.emplace(pipe, row.written);
    PipedRunResult result =
        RunProgram(dir.path, Joined(script.lines), {}, std::chrono::seconds(20));
    writer.reset();
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Report(row.code, row.op, "pipe"));
    for (const std::string& line : row.shown) {
      EXPECT_NE(result.out.find(line), std::string::npos) << "the preview shows [" << line << "]";
    }
    if (row.pipe_is_data && row.shown.empty()) {
      EXPECT_EQ(result.out.find("    4     9"), std::string::npos);
    }
    EXPECT_BYTES(ReadFile(dir.path / "data.dat"), data);
    EXPECT_TRUE(fs::is_fifo(pipe));
  }
}

// ---------------------------------------------------------------------------
// Awkward data.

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
