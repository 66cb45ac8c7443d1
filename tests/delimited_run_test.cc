// Whole runs over files of separated fields, the real program started with
// options: SNAP's form (TABs, "#" comments), KONECT's (blanks, "%"
// comments, weight and time after the IDs) and CSV with a header line and
// quotes, each checked against a renumbering of the test's own; a round
// trip through the print file's table gives the original IDs back; a bad
// line names its field and leaves every file as it was.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/piped_run.h"

namespace {

namespace fs = std::filesystem;

PipedRunResult Talvixor(const fs::path& dir, std::vector<std::string> args) {
  return RunPipedIn(TALVIXOR_BINARY, dir.string(), std::move(args));
}

std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(dir)) {
    contents[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return contents;
}

// A file in one of the forms: its lines, and the IDs of each data line
// (none for a comment, blank or header line).
struct Fixture {
  std::string bytes;
  std::vector<std::string> lines;
  std::vector<std::vector<long long>> ids;
};

enum class Form { kSnap, kKonect, kCsv };

Fixture MakeFixture(Form form, std::mt19937& rng) {
  Fixture f;
  auto add = [&](const std::string& line, std::vector<long long> ids) {
    f.lines.push_back(line);
    f.ids.push_back(std::move(ids));
    f.bytes += line;
  };
  // Skewed: a few IDs with many links, the rest spread out.
  auto id = [&] {
    const int pick = static_cast<int>(rng() % 8);
    if (pick < 2) return static_cast<long long>(rng() % 5);
    if (pick < 4) return static_cast<long long>(1 + (std::mt19937_64(rng())() >> 24));  // to 2^40
    return static_cast<long long>(1 + rng() % 30000);
  };
  if (form == Form::kSnap) {
    add("# Directed graph (each unordered pair of nodes is saved once)\n", {});
    add("# Nodes: 300 Edges: 400\n", {});
    add("# FromNodeId\tToNodeId\n", {});
  } else if (form == Form::kKonect) {
    add("% asym unweighted\n", {});
    add("% 400 300 300\n", {});
  } else {
    add("source,target,weight\n", {});
  }
  for (int i = 0; i < 400; ++i) {
    const long long a = id();
    const long long b = id();
    const std::string end = rng() % 7 == 0 ? "\r\n" : "\n";
    if (rng() % 50 == 0) add(form == Form::kCsv ? "\n" : "#\n", {});
    std::ostringstream line;
    if (form == Form::kSnap) {
      line << a << "\t" << b << end;
    } else if (form == Form::kKonect) {
      line << a << " " << b << " 1 " << 1179010800 + i << end;
    } else if (rng() % 3 == 0) {
      line << "\"" << a << "\"," << b << ",\"0." << i << "\"" << end;
    } else {
      line << a << "," << b << ",0." << i << end;
    }
    add(line.str(), {a, b});
  }
  return f;
}

// The renumbering the run must make: new IDs from first in ascending old
// ID, each number in a data line replaced in place; a line with an ID below
// lowest is left out.
std::string Renumbered(const Fixture& f, long long lowest, long long first) {
  std::set<long long> all;
  for (const auto& ids : f.ids) {
    for (long long id : ids) {
      if (id >= lowest) all.insert(id);
    }
  }
  std::map<long long, long long> to_new;
  for (long long old : all) to_new[old] = first + static_cast<long long>(to_new.size());
  std::string out;
  for (size_t i = 0; i < f.lines.size(); ++i) {
    std::string line = f.lines[i];
    if (std::any_of(f.ids[i].begin(), f.ids[i].end(), [&](long long id) { return id < lowest; })) {
      continue;
    }
    size_t from = 0;
    for (long long old : f.ids[i]) {
      const std::string text = std::to_string(old);
      const size_t at = line.find(text, from);
      const std::string now = std::to_string(to_new[old]);
      line.replace(at, text.size(), now);
      from = at + now.size();
    }
    out += line;
  }
  return out;
}

TEST(DelimitedRunTest, EachFormAsRenumberedByHand) {
  struct Row {
    Form form;
    long long lowest;
    long long first;
    std::vector<std::string> options;
  } rows[] = {
      {Form::kSnap, 0, 1,
       {"--separator", "tab", "--first-field", "1", "--second-field", "2", "--lowest", "0"}},
      {Form::kSnap, 1, 0, {"--first-field", "1", "--second-field", "2", "--first-new-id", "0"}},
      {Form::kKonect, 0, 1,
       {"--separator", "space", "--first-field", "1", "--second-field", "2", "--lowest", "0"}},
      {Form::kCsv, 1, 1,
       {"--separator", "comma", "--first-field", "1", "--second-field", "2", "--header", "1"}},
      // LF line ends are the fixed-column targets': each line keeps its own.
      {Form::kSnap, 1, 1, {"--first-field", "1", "--second-field", "2", "--line-end", "lf"}},
  };
  std::mt19937 rng(2026);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.options[1]);
    TempDir dir;
    const Fixture f = MakeFixture(r.form, rng);
    WriteFile(dir / "edges", f.bytes);
    std::vector<std::string> args = {"--data", "edges", "--target", "edges.new", "--print",
                                     "edges.prt"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    const PipedRunResult run = Talvixor(dir.path, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(dir / "edges.new"), Renumbered(f, r.lowest, r.first));
    EXPECT_EQ(ReadFile(dir / "edges"), f.bytes);
  }
}

// Renumbered, then mapped back through the table for other tools
// (--table): the original lines.
TEST(DelimitedRunTest, RoundTripThroughTheTable) {
  std::mt19937 rng(7);
  TempDir dir;
  const Fixture f = MakeFixture(Form::kCsv, rng);
  WriteFile(dir / "edges.csv", f.bytes);
  const PipedRunResult run =
      Talvixor(dir.path, {"--data", "edges.csv", "--target", "edges.new", "--print", "edges.prt",
                          "--table", "edges.map", "--separator", "comma", "--first-field", "1",
                          "--second-field", "2", "--header", "1", "--lowest", "0", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The table: a header line, then old, new and count, TAB-separated.
  std::map<long long, long long> to_old;
  std::istringstream table(ReadFile(dir / "edges.map"));
  std::string heading;
  std::getline(table, heading);
  EXPECT_EQ(heading, "old\tnew\tcount");
  for (long long old_id, new_id, count; table >> old_id >> new_id >> count;) {
    to_old[new_id] = old_id;
  }
  std::istringstream target(ReadFile(dir / "edges.new"));
  std::string back;
  size_t i = 0;
  for (std::string line; std::getline(target, line); ++i) {
    ASSERT_LT(i, f.lines.size());
    line += "\n";
    if (!f.ids[i].empty()) {
      // The two IDs, quoted or not, are the first two fields.
      const size_t comma = line.find(',');
      const size_t second = line.find(',', comma + 1);
      const bool quoted = line[0] == '"';
      const long long a = std::stoll(line.substr(quoted ? 1 : 0));
      const long long b = std::stoll(line.substr(comma + 1));
      line = (quoted ? "\"" + std::to_string(to_old[a]) + "\"" : std::to_string(to_old[a])) +
             "," + std::to_string(to_old[b]) + line.substr(second);
    }
    back += line;
  }
  // getline has no CR of its own to give back: compared without them.
  std::string original = f.bytes;
  original.erase(std::remove(original.begin(), original.end(), '\r'), original.end());
  back.erase(std::remove(back.begin(), back.end(), '\r'), back.end());
  EXPECT_EQ(back, original);
}

TEST(DelimitedRunTest, CommentsHeadersAndDroppedLinesCounted) {
  TempDir dir;
  const std::string data =
      "id1;id2;w\n"
      "% comment\n"
      "\n"
      "\"7\";\"12\";\"a;b\"\n"
      "7;40000;x\n"
      "-3;7;x\n"
      ";7;x\n"
      "12;7\r\n";
  WriteFile(dir / "e.txt", data);
  const std::vector<std::string> base = {"--data", "e.txt", "--target", "e.new", "--print",
                                         "e.prt", "--highest", "30000", "--separator", ";",
                                         "--first-field", "1", "--second-field", "2",
                                         "--header", "1", "--force"};
  struct Row {
    std::vector<std::string> more;
    std::string target;
    std::string summary;
  } rows[] = {
      {{},
       "id1;id2;w\n% comment\n\n\"1\";\"2\";\"a;b\"\n2;1\r\n",
       "e.txt: 8 lines read, 5 written, 3 dropped:\n"
       "  1 with an ID of 0 or below, 1 with an ID above 30000,\n"
       "  1 with a blank ID field, 0 with an ID not retained\n"
       "  1 header line, 1 comment line and 1 blank line copied\n"
       "2 IDs renumbered, 0 isolates removed\n"},
      {{"--drop-comments", "--comments", "%!"},
       "id1;id2;w\n\"1\";\"2\";\"a;b\"\n2;1\r\n",
       "e.txt: 8 lines read, 3 written, 5 dropped:\n"
       "  1 with an ID of 0 or below, 1 with an ID above 30000,\n"
       "  1 with a blank ID field, 0 with an ID not retained\n"
       "  1 header line copied, 1 comment line and 1 blank line dropped\n"
       "2 IDs renumbered, 0 isolates removed\n"},
  };
  for (const Row& r : rows) {
    std::vector<std::string> args = base;
    args.insert(args.end(), r.more.begin(), r.more.end());
    const PipedRunResult run = Talvixor(dir.path, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / "e.new"), r.target);
    EXPECT_EQ(run.err, r.summary);
  }
}

TEST(DelimitedRunTest, ABadLineNamesItsFieldAndChangesNoFile) {
  struct Row {
    std::string data;
    std::vector<std::string> layout;
    std::string error;
  } rows[] = {
      {"# c\n1\t2\n3\t4x\n", {"--separator", "tab", "--second-field", "2"},
       "talvixor: edges.tsv:3: field 2: \"4x\" is not a number\n"},
      {"1\t2\n3\n", {"--separator", "tab", "--second-field", "2"},
       "talvixor: edges.tsv:2: field 2: the line has only 1 field\n"},
      {"1 2 0.5\n", {"--separator", "space", "--second-field", "4"},
       "talvixor: edges.tsv:1: field 4: the line has only 3 fields\n"},
      {"1,\"2\n", {"--separator", "comma", "--second-field", "2"},
       "talvixor: edges.tsv:1: field 2: \"2\" is not a number\n"},
      {"1,99999999999999999999\n", {"--separator", "comma", "--second-field", "2"},
       "talvixor: edges.tsv:1: field 2: \"99999999999999999999\" is out of range "
       "(-9223372036854775808 to 9223372036854775807)\n"},
      {"1,1.5\n", {"--separator", "comma", "--second-field", "2"},
       "talvixor: edges.tsv:1: field 2: \"1.5\" is not a number\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.error);
    TempDir dir;
    WriteFile(dir / "edges.tsv", r.data);
    WriteFile(dir / "edges.new", "old target\n");
    std::vector<std::string> args = {"--data", "edges.tsv", "--target", "edges.new", "--print",
                                     "edges.prt", "--highest", "30000", "--first-field", "1",
                                     "--force"};
    args.insert(args.end(), r.layout.begin(), r.layout.end());
    const auto before = Contents(dir.path);
    const PipedRunResult run = Talvixor(dir.path, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, r.error);
    EXPECT_EQ(Contents(dir.path), before);
  }
}

}  // namespace

// A file size limit on the target of separated fields is met as when every
// line is written in its turn, on every data path: the target is written
// out after each line that makes its buffer hold a block (64 KiB), so a
// limit below the last such write is F6422 on WRITE, one at or after it on
// CLOSE. Lines of many lengths, in a file read in one piece and one large
// enough to be read in stretches.
TEST(DelimitedRunTest, AFileSizeLimitIsMetAsWhenEachLineIsWrittenInItsTurn) {
  constexpr size_t kBlock = 64 * 1024;
  std::mt19937_64 rng(11);
  for (const size_t lines : {size_t{40000}, size_t{300000}}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    std::string data = "# FromNodeId\tToNodeId\n";
    for (size_t i = 0; i < lines; ++i) {
      data += std::to_string(1 + (rng() >> (24 + rng() % 36))) + '\t' +
              std::to_string(1 + (rng() >> (24 + rng() % 36))) + (i % 7 == 0 ? "\r\n" : "\n");
    }
    TempDir dir;
    WriteFile(dir / "e.tsv", data);
    const std::vector<std::string> args = {"--data", "e.tsv", "--target", "e.new", "--table",
                                           "e.ids", "--separator", "tab", "--first-field", "1",
                                           "--second-field", "2", "-f", "-q"};
    PipedRunResult run = Talvixor(dir.path, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string target = ReadFile(dir / "e.new");
    // The rule's writes: each up to the end of the line that reaches a block.
    size_t last_write = 0;
    while (target.size() - last_write >= kBlock) {
      last_write = target.find('\n', last_write + kBlock - 1) + 1;
    }
    const size_t block_before = last_write / kBlock * kBlock;
    ASSERT_LT(block_before, last_write) << "the last write ends past a block's end";
    struct Row {
      const char* what;
      size_t limit;
      const char* op;
    } rows[] = {
        {"in the middle", target.size() / 2, "WRITE"},
        {"at the block the last write passes", block_before, "WRITE"},
        {"one byte before the last write's end", last_write - 1, "WRITE"},
        {"at the last write's end", last_write, "CLOSE"},
        {"one byte short", target.size() - 1, "CLOSE"},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      std::remove((dir / "e.new").c_str());
      PipedRunOptions options;
      options.program = FAULT_WRAPPER;
      options.args = {"--fsize", std::to_string(row.limit), TALVIXOR_BINARY};
      options.args.insert(options.args.end(), args.begin(), args.end());
      options.working_dir = dir.path.string();
      run = RunPiped(options);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, std::string("talvixor: run-time error F6422: ") + row.op +
                             "(e.new): the file grew past the file size limit\n");
      EXPECT_FALSE(fs::exists(dir / "e.new"));
      EXPECT_EQ(ReadFile(dir / "e.tsv"), data);
    }
  }
}
