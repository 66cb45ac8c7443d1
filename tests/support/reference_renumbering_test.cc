// The reference itself, on small runs whose files are written out here byte
// for byte: a fault in it would make the tests that use it expect the
// wrong files.
#include "tests/support/reference_renumbering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/byte_difference.h"
#include "tests/support/reports.h"

namespace {

// Runs Renumber on each row and compares the printed list and the target files with literal bytes,
// so a changed width, count or line end shows as a difference.
TEST(ReferenceRenumbering, WritesTheTableAndTheTargetsOfSmallRuns) {
  Options highest_50;
  // With 50 as the highest ID, the 99 in the primary file gets no number, and its line "5 99 far"
  // is left out of the target, though 5 still counts once.
  highest_50.highest = 50;
  Options both_lists = highest_50;
  // In the rows below, 3 takes the list from both files: 12 then counts 3, twice in the primary
  // file and once in the other, and 7, found only in the second, gets a number.
  both_lists.list_source = 3;
  Options isolates;
  isolates.highest = 5;
  isolates.remove_isolates = true;
  // Equal limits keep just the IDs with exactly two links: 1 and 2 stay, while 3 (three links), 4
  // (one) and 5 (none) go to the report. ID 5 is on no line and is reported because highest is 5.
  isolates.min_links = 2;
  isolates.max_links = 2;
  // Two IDs, in columns 1 to 5 and 7 to 11. The final 0 keeps nothing of the rest of the line, so
  // a target record ends right after the second ID.
  const Layout kept_0{2, 1, 5, 7, 11, 0};
  struct Row {
    const char* what;
    std::vector<DataFile> files;
    Options options;
    std::string print;                 // after the banner
    // One string for each file, in the order of files. A single empty string is not the same as no
    // strings: it expects a second pass that writes an empty target.
    std::vector<std::string> targets;  // none: no second pass
  } rows[] = {
      {"one file: an ID above the highest, a blank second ID, a TAB, a CR inside, a Ctrl-Z tail",
       {{"d.dat", "d.new", Layout{},
         "   12    47 w=0.8 colleague\r\n   12    23 w=0.5\r\n  300    12 high\r\n   15\r\n"
         "\t  23    12 a\rb\n\x1a\x1a"}},
       Options{},
       " (i6,i6,i5)\r\n"
       "  NEW   OLD   COUNT\r\n"
       "      1    12    4\r\n"
       "      2    15    1\r\n"
       "      3    23    2\r\n"
       "      4    47    1\r\n",
       {"    1     4 w=0.8 colleague    \r\n"
        "    1     3 w=0.5              \r\n"
        "    3     1 a                  \r\n"}},
      {"two files in other columns, the list from the primary one",
       {{"p.dat", "p.new", Layout{2, 3, 6, 9, 12, 5},
         "    12    47 xyz\r\n    47    12\r\n     5    99 far\r\n"},
        {"s.dat", "s.new", Layout{1, 2, 4, 0, 0, 3}, "  12 anna\r\n   7 bert\r\n  47"}},
       highest_50,
       " (i6,i6,i5)\r\n"
       " (i6,i6,i5)\r\n"
       "  NEW   OLD   COUNT\r\n"
       "      1     5    1\r\n"
       "      2    12    2\r\n"
       "      3    47    2\r\n",
       {"     2     3 xyz \r\n"
        "     3     2     \r\n",
        "   2 an\r\n"
        "   3   \r\n"}},
      {"the same two files, the list from both",
       {{"p.dat", "p.new", Layout{2, 3, 6, 9, 12, 5},
         "    12    47 xyz\r\n    47    12\r\n     5    99 far\r\n"},
        {"s.dat", "s.new", Layout{1, 2, 4, 0, 0, 3}, "  12 anna\r\n   7 bert\r\n  47"}},
       both_lists,
       " (i6,i6,i5)\r\n"
       " (i6,i6,i5)\r\n"
       "  NEW   OLD   COUNT\r\n"
       "      1     5    1\r\n"
       "      2     7    1\r\n"
       "      3    12    3\r\n"
       "      4    47    3\r\n",
       {"     3     4 xyz \r\n"
        "     4     3     \r\n",
        "   3 an\r\n"
        "   2 be\r\n"
        "   4   \r\n"}},
      {"isolates removed: links counted, the report of the others",
       {{"d.dat", "d.new", kept_0, "    1     2\r\n    2     3\r\n    3     1\r\n    3     4\r\n"}},
       isolates,
       " (i6,i6,i5)\r\n"
       "  NEW   OLD   COUNT\r\n"
       "      1     1    2\r\n"
       "      2     2    2\r\n"
       "\r\n\r\n\r\n"
       "  Here are the nodes with less than  2 or more than   2 links.\r\n"
       "  They will not be included in the new list of ID numbers or\r\n"
       "  in the new data files.\r\n"
       "\r\n\r\n"
       "  Old ID#   no. links\r\n"
       " #      3       3\r\n"
       " #      4       1\r\n"
       " #      5       0\r\n",
       {"    1     2\r\n"}},
      {"no legal ID: no table rows and no second pass",
       {{"d.dat", "d.new", Layout{}, "    0     0 zero\r\n  201   250 high\r\n"}},
       Options{},
       " (i6,i6,i5)\r\n"
       "  NEW   OLD   COUNT\r\n",
       {}},
      {"a legal ID on no line whose IDs are both legal: an empty target",
       {{"d.dat", "d.new", Layout{}, "  201     3 high\r\n"}},
       Options{},
       " (i6,i6,i5)\r\n"
       "  NEW   OLD   COUNT\r\n"
       "      1     3    1\r\n",
       {""}},
  };
  for (const Row& row : rows) {
    // Names the row in the failures below, which would otherwise all point at the same lines.
    SCOPED_TRACE(row.what);
    const Expected expected = Renumber(row.files, row.options);
    EXPECT_BYTES(expected.print, FileBanner() + row.print);
    EXPECT_EQ(expected.second_pass, !row.targets.empty());
    // This must stop the test on a mismatch, since the loop below indexes both vectors by the same
    // f.
    ASSERT_EQ(expected.targets.size(), row.targets.size());
    for (size_t f = 0; f < row.targets.size(); ++f) EXPECT_BYTES(expected.targets[f], row.targets[f]);
  }
}

}  // namespace
