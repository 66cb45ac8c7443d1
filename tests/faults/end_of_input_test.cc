// Whole runs whose piped answers stop short, at every question: the data
// files come out unchanged, and an output file that existed before the run
// keeps its old contents except for the records the run really wrote, as
// the reference renumbering computes them.
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/io/failure.h"
#include "tests/faults/fault_test_util.h"
#include "tests/support/byte_difference.h"
#include "tests/support/files.h"
#include "tests/support/reports.h"

namespace {

namespace fs = std::filesystem;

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

}  // namespace
