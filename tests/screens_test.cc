// Whole runs in an 80x25 terminal, question by question: at every question
// the whole screen a person sees and the cursor; at the end the progress
// messages, the exit status, and every file in the run's directory byte for
// byte (target and print files as written, data files unchanged).
//
// How the rows come about (the console's record rules):
// - the first character of a record is its carriage-control character and
//   is not shown, unless the record continues a prompt record (a question,
//   a row wipe) with nothing read in between; so a text written right after
//   an answer was read stands one column further left than the same text
//   written after a wipe, and a wipe right after an answer shows 69 blanks,
//   not 70;
// - a line record leaves its line end pending: the next record first goes
//   to a new line (the introduction scrolls the screen by one row, the
//   "Okay?" question lands on the row under "will be lost.");
// - text that runs past column 79 goes on at the start of the next row.
//
// The screens are the same whatever the terminal description: terminfo for
// xterm, none for dumb, no entry at all (both plain ANSI sequences). With the
// answers piped while standard output is the terminal the console is not
// interactive: the answers are not echoed, and a read leaves the output's
// flags as they were, so the record written right after an answer is
// written whole, its carriage-control blank included. One table serves all
// modes; its rows mark what differs:
//   {...}  shown only with typed answers: their echo, and once a character
//          just past the 69 blanks of a wipe after a typed answer (after a
//          piped answer the wipe shows 70);
//   `      a blank shown only with piped answers: the carriage-control blank
//          of a record written right after an answer; with typed answers the
//          rest of the row stands one column further left, and so does the
//          cursor when the record is the question.
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/reports.h"
#include "tests/support/terminal_harness.h"

namespace {

// One row of an expected screen, marked as above; a row not listed is blank.
struct ExpectedRow {
  int row;
  std::string text;
};
using Screen = std::vector<ExpectedRow>;

Screen operator+(Screen a, const Screen& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A question: the screen and the cursor (with typed answers) while the
// program waits, and the answer then given.
struct Step {
  Screen screen;
  ScreenPosition cursor;
  std::string answer;
};

// The row as shown with typed or with piped answers, without trailing blanks.
std::string Shown(std::string_view marked, bool piped) {
  std::string text;
  bool typed_only = false;
  for (char c : marked) {
    if (c == '{') {
      typed_only = true;
    } else if (c == '}') {
      typed_only = false;
    } else if (c == '`') {
      if (piped) text += ' ';
    } else {
      text += typed_only && piped ? ' ' : c;
    }
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The cursor's column with piped answers: one further right for every
// piped-only blank left of it on its row.
int PipedColumn(std::string_view marked, int typed_column) {
  int column = 0;
  int extra = 0;
  for (char c : marked) {
    if (column >= typed_column) break;
    if (c == '`') {
      ++extra;
    } else if (c != '{' && c != '}') {
      ++column;
    }
  }
  return typed_column + extra;
}

// The whole screen and the cursor; on a difference, the rows that differ
// and the screen as shown.
testing::AssertionResult ShowsScreen(const Terminal& t, const Screen& screen,
                                     ScreenPosition cursor, bool piped) {
  std::array<std::optional<std::string>, kTerminalRows> marked;
  for (const ExpectedRow& row : screen) {
    if (row.row < 0 || row.row >= kTerminalRows || marked[row.row]) {
      return testing::AssertionFailure() << "row " << row.row << " is given twice or lies off the screen";
    }
    marked[row.row] = row.text;
  }
  if (piped && marked[cursor.row]) cursor.column = PipedColumn(*marked[cursor.row], cursor.column);
  std::ostringstream diff;
  for (int r = 0; r < kTerminalRows; ++r) {
    std::string want = marked[r] ? Shown(*marked[r], piped) : "";
    std::string shown = t.RowTrimmed(r);
    if (shown != want) {
      diff << "row " << r << " should be |" << want << "|\n"
           << std::string(std::to_string(r).size() + 4, ' ') << "but is |" << shown << "|\n";
    }
  }
  if (t.Cursor() != cursor) {
    diff << "the cursor should stand at column " << cursor.column << ", row " << cursor.row << "\n";
  }
  if (diff.str().empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << diff.str() << "the screen:\n" << t.Dump();
}

// The data. links.dat: two IDs per line in columns 1-5 and 7-11, a label
// after them; 25 is above the highest legal ID of every run (20).
// nodes.dat: one ID in columns 1-5 and a name, lines ended by CR LF.
const std::string kLinksData =
    "    3     7 a-b\n"
    "    7     9 b-c\n"
    "    3     9 a-c\n"
    "   12     3 d-a\n"
    "    9    25 c-x\n"
    "   15     7 e-b\n";
const std::string kNodesData =
    "    3 anna\r\n"
    "    7 bert\r\n"
    "   12 carl\r\n"
    "   15 dora\r\n"
    "   18 emil\r\n";

// The banner, the first ten lines of every print file.
const std::string kPrintBanner = FileLines({
    "",
    "",
    "",
    "",
    "                             TALVIXOR  ",
    "                    Version 3.0  November, 1995.",
    "",
    "           ::::::::::::::::::::::::::::::::::::::::::::::::::::",
    "",
    "",
});
const std::string kLayoutLine = FileLines({" (i6,i6,i5)"});

// Parts that several screens share.
//
// The banner under the cleared screen. The pause sets the cursor to (5, 23),
// but the banner's last line end is pending: its prompt goes to a new line
// first and stands at the start of row 24, without its first blank.
const Screen kBanner = {
    {4, "                            TALVIXOR"},
    {5, "                   Version 3.0  November, 1995."},
    {7, "          ::::::::::::::::::::::::::::::::::::::::::::::::::::"},
    {24, " press Enter to continue"},
};
// The introduction after the pause: its first record continues the pause's
// row wipe, shows one blank at (0, 0) and does not move on; the six empty
// records after the last line scroll the screen by one row. Questions follow
// on row 21 (the wipe before the first one lands on row 22, a line end being
// pending) and messages on row 22.
const Screen kIntroduction = {
    {2, "This program uses three (or five) files:"},
    {4, " 1) \"primary data\"     -- the file that contains your current data;"},
    {6, " 2) \"primary target\"   -- will contain your data with new ID numbers;"},
    {8, " 3) \"print\"            -- will contain a table you can use to convert"},
    {9, "                          from old ID numbers to new ones;"},
    {11, " 4) \"secondary data\"   -- another file with current data that you want"},
    {12, "                          to renumber in parallel with the primary file;"},
    {14, " 5) \"secondary target\" -- will contain secondary data with new"},
    {15, "                          ID numbers."},
    {17, "  --> The secondary files are optional. <--"},
};
// The layout dialogue's heading: after the highest-ID question's wipe it is
// written whole; after the primary file's last answer it loses its blank.
const Screen kPrimaryHeading = {
    {4, "      Now the format of your Primary   data file..."},
};
const Screen kSecondaryHeading = {
    {4, "     `Now the format of your Secondary data file..."},
};
const Screen kPause = {
    {23, "       press Enter to continue"},
};
const Screen kFirstIdHeading = {
    {11, "      Location of the first ID number..."},
};
// The ruler and the first two lines of a data file, each text from column 3
// after one blank: column k of a data line stands under ruler digit k.
const Screen kRuler = {
    {6, "             1         2         3         4         5"},
    {7, "    12345678901234567890123456789012345678901234567890"},
};
const Screen kLinksPreview = {
    {8, "        3     7 a-b                                    <- First two lines of"},
    {9, "        7     9 b-c                                    <- your data file"},
};
const Screen kNodesPreview = {
    {8, "        3 anna                                         <- First two lines of"},
    {9, "        7 bert                                         <- your data file"},
};
// The list-source question's texts; the first is written right after the
// last layout answer.
const Screen kListSource = {
    {3, "     `To compile a list of the ID numbers that need"},
    {4, "      to be included, the program will use:"},
    {6, "          1. Only the data in the primary file: links.dat"},
    {7, "                         or"},
    {8, "          2. Only the data in the secondary file: nodes.dat"},
    {9, "                         or"},
    {10, "          3. The data in both files."},
    {13, "      If you want it to use ONLY the PRIMARY file, type \"1\"."},
    {14, "      If you want it to use ONLY the SECONDARY file, type \"2\"."},
    {15, "      If you want it to use BOTH files, type \"3\"."},
};
// The isolate question's texts under its first row, which is written right
// after an answer or, after the list-source question, after a row wipe.
const Screen kIsolateChoices = {
    {4, "      and remove them from the data?"},
    {6, "      Type \"1\" if you want it to find and remove isolates;"},
    {8, "      Type \"2\" if you DO NOT want it to find and remove isolates."},
};
// The link-file question: line records down from the top of the cleared
// screen, each without its first character; the last one, a prompt record,
// on row 13.
const Screen kLinkFile = {
    {2, "     To find the nodes with less than  2 or more than 10 links,"},
    {3, "     the program needs to know which file contains"},
    {4, "     the links you want it to use for this purpose."},
    {6, "     Which file is the link file?"},
    {8, "         1. the primary file, links.dat"},
    {9, "              or"},
    {10, "         2. the secondary file, nodes.dat"},
    {12, " Type \"1\" if the PRIMARY file contains links;"},
    {13, " Type \"2\" if the SECONDARY file contains links."},
};
// One file, two IDs per line, 4 characters kept; isolate removal chosen with
// the limits 2 to 6, refused at the confirmation, and then declined.
const Step kOneFileRun[] = {
    {kBanner,
     {24, 24}, ""},
    {kIntroduction + Screen{
         {21, "      Do you have a secondary data file? (Y or N)"},
     },
     {50, 21}, "n"},
    {kIntroduction + Screen{
         {21, "      Enter name of primary data file:"},
     },
     {40, 21}, "links.dat"},
    {kIntroduction + Screen{
         {21, "      Enter name of 1st Target file:"},
     },
     {39, 21}, "links.new"},
    {kIntroduction + Screen{
         {21, "      Enter name of   Print    file:"},
     },
     {39, 21}, "links.prt"},
    {kIntroduction + Screen{
         {21, "      What is the highest legal ID number?"},
     },
     {43, 21}, "20"},
    {kPrimaryHeading + kPause,
     {30, 23}, ""},
    {kPrimaryHeading + Screen{
         {7, "       How many ID numbers per line of data?"},
     },
     {47, 7}, "2"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:"},
     },
     {29, 13}, "1"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:"},
     },
     {27, 14}, "5"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:"},
     },
     {29, 18}, "7"},
    // The second ID's ending column is written right after the answer before it.
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:   {7}"},
         {19, "     `     Ending column:"},
     },
     {27, 19}, "11"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:   {7}"},
         {19, "     `     Ending column:   {11}"},
         {21, "      How many characters after the ID number do you want to keep?"},
     },
     {68, 21}, "4"},
    {kIsolateChoices + Screen{
         {3, "     `Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\":"},
     },
     {30, 10}, "1"},
    {kIsolateChoices + Screen{
         {3, "     `Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\": {1}"},
         {12, "     `You can specify the minimum number of links each node"},
         {13, "      must have. What is the minimum?  (1 - 999)"},
     },
     {49, 13}, "2"},
    {kIsolateChoices + Screen{
         {3, "     `Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\": {1}"},
         {12, "     `You can specify the minimum number of links each node"},
         {13, "      must have. What is the minimum?  (1 - 999) {2}"},
         {15, "     `You can also specify the maximum number of links each node"},
         {16, "      may have. What is the maximum? (  2 - 999)"},
     },
     {49, 16}, "6"},
    {kPause + kIsolateChoices + Screen{
         {3, "     `Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\": {1}"},
         {12, "     `You can specify the minimum number of links each node"},
         {13, "      must have. What is the minimum?  (1 - 999) {2}"},
         {15, "     `You can also specify the maximum number of links each node"},
         {16, "      may have. What is the maximum? (  2 - 999) {6}"},
         {20, "     `The program will keep all nodes that have at least   2"},
         {21, "      but not more than   6 links."},
     },
     {30, 23}, ""},
    // Without a secondary file the confirmation; n starts the isolate questions again.
    {Screen{
         {5, "      The program will use the data in links.dat        to identify isolates."},
         {6, "                                              Okay?  (y/n) -->"},
     },
     {62, 6}, "n"},
    {kIsolateChoices + Screen{
         {3, "     `Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\":"},
     },
     {30, 10}, "2"},
};
// Two files; the second has one ID per line and 6 characters kept; the list
// from the primary file; isolates removed, limits 2 to 10, the primary file
// holds the links.
const Step kTwoFileRun[] = {
    {kBanner,
     {24, 24}, ""},
    {kIntroduction + Screen{
         {21, "      Do you have a secondary data file? (Y or N)"},
     },
     {50, 21}, "Y"},
    {kIntroduction + Screen{
         {21, "      Enter name of primary data file:"},
     },
     {40, 21}, "links.dat"},
    {kIntroduction + Screen{
         {21, "      Enter name of 1st Target file:"},
     },
     {39, 21}, "links.new"},
    {kIntroduction + Screen{
         {21, "      Enter name of   Print    file:"},
     },
     {39, 21}, "links.prt"},
    {kIntroduction + Screen{
         {21, "      Enter name of secondary data file:"},
     },
     {42, 21}, "nodes.dat"},
    {kIntroduction + Screen{
         {21, "      Enter name of 2nd Target file:"},
     },
     {39, 21}, "nodes.new"},
    {kIntroduction + Screen{
         {21, "      What is the highest legal ID number?"},
     },
     {43, 21}, "20"},
    {kPrimaryHeading + kPause,
     {30, 23}, ""},
    {kPrimaryHeading + Screen{
         {7, "       How many ID numbers per line of data?"},
     },
     {47, 7}, "2"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:"},
     },
     {29, 13}, "1"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:"},
     },
     {27, 14}, "5"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:"},
     },
     {29, 18}, "7"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:   {7}"},
         {19, "     `     Ending column:"},
     },
     {27, 19}, "11"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:   {7}"},
         {19, "     `     Ending column:   {11}"},
         {21, "      How many characters after the ID number do you want to keep?"},
     },
     {68, 21}, "4"},
    {kSecondaryHeading + kPause,
     {30, 23}, ""},
    {kSecondaryHeading + Screen{
         {7, "       How many ID numbers per line of data?"},
     },
     {47, 7}, "1"},
    {kSecondaryHeading + kFirstIdHeading + kRuler + kNodesPreview + Screen{
         {13, "          Starting column:"},
     },
     {29, 13}, "1"},
    {kSecondaryHeading + kFirstIdHeading + kRuler + kNodesPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:"},
     },
     {27, 14}, "5"},
    {kSecondaryHeading + kFirstIdHeading + kRuler + kNodesPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {21, "      How many characters after the ID number do you want to keep?"},
     },
     {68, 21}, "6"},
    {kListSource + Screen{
         {17, "      Please enter your selection here:"},
     },
     {40, 17}, "1"},
    {kIsolateChoices + Screen{
         {3, "      Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\":"},
     },
     {30, 10}, "1"},
    {kIsolateChoices + Screen{
         {3, "      Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\": {1}"},
         {12, "     `You can specify the minimum number of links each node"},
         {13, "      must have. What is the minimum?  (1 - 999)"},
     },
     {49, 13}, "2"},
    {kIsolateChoices + Screen{
         {3, "      Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\": {1}"},
         {12, "     `You can specify the minimum number of links each node"},
         {13, "      must have. What is the minimum?  (1 - 999) {2}"},
         {15, "     `You can also specify the maximum number of links each node"},
         {16, "      may have. What is the maximum? (  2 - 999)"},
     },
     {49, 16}, "10"},
    {kPause + kIsolateChoices + Screen{
         {3, "      Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\": {1}"},
         {12, "     `You can specify the minimum number of links each node"},
         {13, "      must have. What is the minimum?  (1 - 999) {2}"},
         {15, "     `You can also specify the maximum number of links each node"},
         {16, "      may have. What is the maximum? (  2 - 999) {10}"},
         {20, "     `The program will keep all nodes that have at least   2"},
         {21, "      but not more than  10 links."},
     },
     {30, 23}, ""},
    {kLinkFile + Screen{
         {17, "          1 or 2?"},
     },
     {18, 17}, "1"},
};
// Two files, and every answer that can be refused, refused on the way.
const Step kRefusalRun[] = {
    {kBanner,
     {24, 24}, ""},
    {kIntroduction + Screen{
         {21, "      Do you have a secondary data file? (Y or N)"},
     },
     {50, 21}, "y"},
    {kIntroduction + Screen{
         {21, "      Enter name of primary data file:"},
     },
     {40, 21}, "nosuch.dat"},
    // The message stays on row 22 while the name is asked again.
    {kIntroduction + Screen{
         {21, "      Enter name of primary data file:"},
         {22, "      Cannot find --->nosuch.dat      <--  please try again."},
     },
     {40, 21}, "links.dat"},
    {kIntroduction + Screen{
         {21, "      Enter name of 1st Target file:"},
     },
     {39, 21}, "links.new"},
    // links.new exists: a line record, then the question, a prompt record that goes
    // on the next row. n forgets the name; y below opens the file.
    {kIntroduction + Screen{
         {21, "       The present contents of links.new        will be lost."},
         {22, "                                   Okay? (Y or N):"},
     },
     {51, 22}, "n"},
    {kIntroduction + Screen{
         {21, "      Enter name of 1st Target file:"},
     },
     {39, 21}, "links.new"},
    {kIntroduction + Screen{
         {21, "       The present contents of links.new        will be lost."},
         {22, "                                   Okay? (Y or N):"},
     },
     {51, 22}, "y"},
    {kIntroduction + Screen{
         {21, "      Enter name of   Print    file:"},
     },
     {39, 21}, "links.prt"},
    {kIntroduction + Screen{
         {21, "      Enter name of secondary data file:"},
     },
     {42, 21}, ""},
    // An empty name: 16 blanks between the arrows.
    {kIntroduction + Screen{
         {21, "      Enter name of secondary data file:"},
         {22, "      Cannot find --->                <--  please try again."},
     },
     {42, 21}, "nodes.dat"},
    {kIntroduction + Screen{
         {21, "      Enter name of 2nd Target file:"},
     },
     {39, 21}, "nodes.new"},
    {kIntroduction + Screen{
         {21, "      What is the highest legal ID number?"},
     },
     {43, 21}, "0"},
    // 0 and then 30001: the message is written right after the answer, no wipe first.
    {kIntroduction + Screen{
         {21, "      What is the highest legal ID number?"},
         {22, "     `The maximum is 30000."},
     },
     {43, 21}, "30001"},
    {kIntroduction + Screen{
         {21, "      What is the highest legal ID number?"},
         {22, "     `The maximum is 30000."},
     },
     {43, 21}, "20"},
    {kPrimaryHeading + kPause,
     {30, 23}, ""},
    {kPrimaryHeading + Screen{
         {7, "       How many ID numbers per line of data?"},
     },
     {47, 7}, "0"},
    // 0 and then 3 IDs per line.
    {kPrimaryHeading + Screen{
         {7, "       How many ID numbers per line of data?"},
         {9, "      There must be at least one ID number per line"},
         {10, "      of data.  Please enter either \"1\" or \"2\":"},
     },
     {47, 7}, "3"},
    {kPrimaryHeading + Screen{
         {7, "       How many ID numbers per line of data?"},
         {9, "      Sorry, this program can't do more than 2 ID numbers."},
         {10, "      Please enter either \"1\" or \"2\":"},
     },
     {47, 7}, "2"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:"},
     },
     {29, 13}, "5"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {5}"},
         {14, "          Ending column:"},
     },
     {27, 14}, "1"},
    // Columns 5 to 1, then 0 to 3: one message each on row 21, and the first ID asked again.
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:"},
         {14, "          Ending column:   {1}"},
         {21, "      The ending column must not come before the starting column."},
     },
     {29, 13}, "0"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {0}"},
         {14, "          Ending column:"},
         {21, "      The ending column must not come before the starting column."},
     },
     {27, 14}, "3"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:"},
         {14, "          Ending column:   {3}"},
         {21, "     The ID number must be between columns 1 and 200."},
     },
     {29, 13}, "198"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {198}"},
         {14, "          Ending column:"},
         {21, "     The ID number must be between columns 1 and 200."},
     },
     {27, 14}, "203"},
    // Columns 198 to 203: both messages, one after the other from (4, 21), run past
    // column 79 onto row 22. The later wipes of row 21 from columns 4 and 5 and of
    // row 22 from column 5 leave their ends as they are until the screen is cleared.
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:"},
         {14, "          Ending column:   {203}"},
         {21, "     The ID number must be between columns 1 and 200.  ID numbers cannot be wide"},
         {22, "r than 5 columns."},
     },
     {29, 13}, "1"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:"},
         {21, "     The ID number must be between columns 1 and 200.  ID numbers cannot be wide"},
         {22, "r than 5 columns."},
     },
     {27, 14}, "6"},
    // Columns 1 to 6. The wipe of row 21 right after a typed answer shows 69 blanks, so
    // column 73 keeps its character; after a piped answer it shows 70.
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:"},
         {14, "          Ending column:   {6}"},
         {21, "      ID numbers cannot be wider than 5 columns.                         {b}e wide"},
         {22, "r than 5 columns."},
     },
     {29, 13}, "1"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:"},
         {21, "      ID numbers cannot be wider than 5 columns.                         {b}e wide"},
         {22, "r than 5 columns."},
     },
     {27, 14}, "5"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:"},
         {21, "                                                                         {b}e wide"},
         {22, "r than 5 columns."},
     },
     {29, 18}, "5"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:   {5}"},
         {19, "     `     Ending column:"},
         {21, "                                                                         {b}e wide"},
         {22, "r than 5 columns."},
     },
     {27, 19}, "9"},
    // The second ID starts in the first one's ending column: they overlap, and
    // both IDs are asked again.
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:"},
         {14, "          Ending column:   {5}"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:   {5}"},
         {19, "     `     Ending column:   {9}"},
         {21, "     The first and second ID numbers cannot overlap.                      e wide"},
         {22, "r than 5 columns."},
     },
     {29, 13}, "1"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:   {5}"},
         {19, "     `     Ending column:   {9}"},
         {21, "     The first and second ID numbers cannot overlap.                      e wide"},
         {22, "r than 5 columns."},
     },
     {27, 14}, "5"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:"},
         {21, "                                                                          e wide"},
         {22, "r than 5 columns."},
     },
     {29, 18}, "7"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:   {7}"},
         {19, "     `     Ending column:"},
         {21, "                                                                          e wide"},
         {22, "r than 5 columns."},
     },
     {27, 19}, "11"},
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:   {7}"},
         {19, "     `     Ending column:   {11}"},
         {21, "      How many characters after the ID number do you want to keep?          wide"},
         {22, "r than 5 columns."},
     },
     {68, 21}, "101"},
    // 101 characters to keep.
    {kPrimaryHeading + kFirstIdHeading + kRuler + kLinksPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {16, "      Location of the second ID number..."},
         {18, "          Starting column:   {7}"},
         {19, "     `     Ending column:   {11}"},
         {21, "      How many characters after the ID number do you want to keep?          wide"},
         {22, "r tha Please choose a number from 0 to 100"},
     },
     {68, 21}, "4"},
    {kSecondaryHeading + kPause,
     {30, 23}, ""},
    {kSecondaryHeading + Screen{
         {7, "       How many ID numbers per line of data?"},
     },
     {47, 7}, "1"},
    {kSecondaryHeading + kFirstIdHeading + kRuler + kNodesPreview + Screen{
         {13, "          Starting column:"},
     },
     {29, 13}, "1"},
    {kSecondaryHeading + kFirstIdHeading + kRuler + kNodesPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:"},
     },
     {27, 14}, "5"},
    {kSecondaryHeading + kFirstIdHeading + kRuler + kNodesPreview + Screen{
         {13, "          Starting column:   {1}"},
         {14, "          Ending column:   {5}"},
         {21, "      How many characters after the ID number do you want to keep?"},
     },
     {68, 21}, "6"},
    {kListSource + Screen{
         {17, "      Please enter your selection here:"},
     },
     {40, 17}, "0"},
    // 0 and then 4.
    {kListSource + Screen{
         {17, "      Please enter your selection here:"},
         {19, "      Please type \"1\", \"2\", or \"3\""},
     },
     {40, 17}, "4"},
    {kListSource + Screen{
         {17, "      Please enter your selection here:"},
         {19, "      Please type \"1\", \"2\", or \"3\""},
     },
     {40, 17}, "3"},
    {kIsolateChoices + Screen{
         {3, "      Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\":"},
     },
     {30, 10}, "3"},
    {kIsolateChoices + Screen{
         {3, "      Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\":"},
     },
     {30, 10}, "1"},
    {kIsolateChoices + Screen{
         {3, "      Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\": {1}"},
         {12, "     `You can specify the minimum number of links each node"},
         {13, "      must have. What is the minimum?  (1 - 999)"},
     },
     {49, 13}, "0"},
    {kIsolateChoices + Screen{
         {3, "      Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\": {1}"},
         {12, "     `You can specify the minimum number of links each node"},
         {13, "      must have. What is the minimum?  (1 - 999)"},
     },
     {49, 13}, "1000"},
    {kIsolateChoices + Screen{
         {3, "      Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\": {1}"},
         {12, "     `You can specify the minimum number of links each node"},
         {13, "      must have. What is the minimum?  (1 - 999)"},
     },
     {49, 13}, "2"},
    {kIsolateChoices + Screen{
         {3, "      Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\": {1}"},
         {12, "     `You can specify the minimum number of links each node"},
         {13, "      must have. What is the minimum?  (1 - 999) {2}"},
         {15, "     `You can also specify the maximum number of links each node"},
         {16, "      may have. What is the maximum? (  2 - 999)"},
     },
     {49, 16}, "1000"},
    // After a maximum out of range (1000) only the maximum's question is
    // asked again: row 15 stays as it was first written. Then 1, smaller than
    // the minimum.
    {kIsolateChoices + Screen{
         {3, "      Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\": {1}"},
         {12, "     `You can specify the minimum number of links each node"},
         {13, "      must have. What is the minimum?  (1 - 999) {2}"},
         {15, "     `You can also specify the maximum number of links each node"},
         {16, "      may have. What is the maximum? (  2 - 999)"},
     },
     {49, 16}, "1"},
    {kIsolateChoices + Screen{
         {3, "      Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\": {1}"},
         {12, "     `You can specify the minimum number of links each node"},
         {13, "      must have. What is the minimum?  (1 - 999) {2}"},
         {15, "     `You can also specify the maximum number of links each node"},
         {16, "      may have. What is the maximum? (  2 - 999)"},
         {18, "     `The maximum may not be smaller than the minimum."},
     },
     {49, 16}, "10"},
    {kPause + kIsolateChoices + Screen{
         {3, "      Do you want the program to find the Isolates"},
         {10, "      Please type \"1\" or \"2\": {1}"},
         {12, "     `You can specify the minimum number of links each node"},
         {13, "      must have. What is the minimum?  (1 - 999) {2}"},
         {15, "     `You can also specify the maximum number of links each node"},
         {16, "      may have. What is the maximum? (  2 - 999) {10}"},
         {18, "     `The maximum may not be smaller than the minimum."},
         {20, "     `The program will keep all nodes that have at least   2"},
         {21, "      but not more than  10 links."},
     },
     {30, 23}, ""},
    {kLinkFile + Screen{
         {17, "          1 or 2?"},
     },
     {18, 17}, "3"},
    {kLinkFile + Screen{
         {17, "          1 or 2?"},
     },
     {18, 17}, "2"},
};

struct File {
  std::string name;
  std::string bytes;
};

struct WholeRun {
  std::string name;
  std::span<const Step> steps;
  std::vector<File> before;  // the directory's files when the run starts
  Screen end_screen;         // the progress messages when the program has ended
  ScreenPosition end_cursor;
  std::vector<File> after;   // every file the directory holds afterwards
};

const std::string kPrintHeading = FileLines({"  NEW   OLD   COUNT"});

// No isolate removal (after a refused confirmation): the five legal IDs get
// 1 to 5; the line with 25 is left out.
const WholeRun kOneFile{
    "OneFile",
    kOneFileRun,
    {{"links.dat", kLinksData}},
    {
        {1, "    First pass through primary data. Making a list of ID numbers."},
        {3, "    Making a translation table    OLD ID# <----> NEW ID#"},
        {5, "    Pass two through primary data. Converting from old IDs to new IDs."},
    },
    {0, 6},
    {
        {"links.dat", kLinksData},
        {"links.new", FileLines({
                          "    1     2 a-b",
                          "    2     3 b-c",
                          "    1     3 a-c",
                          "    4     1 d-a",
                          "    5     2 e-b",
                      })},
        {"links.prt", kPrintBanner + kLayoutLine + kPrintHeading + FileLines({
                                                                       "      1     3    3",
                                                                       "      2     7    3",
                                                                       "      3     9    3",
                                                                       "      4    12    1",
                                                                       "      5    15    1",
                                                                   })},
    },
};

// The list from the primary file, isolates removed with the limits 2 to 10
// and the primary file as the link file: 3 and 7 (3 links) and 9 (2 links)
// are kept, 12 and 15 (1 link) dropped with every ID that never occurred.
const WholeRun kTwoFiles{
    "TwoFiles",
    kTwoFileRun,
    {{"links.dat", kLinksData}, {"nodes.dat", kNodesData}},
    {
        {1, "    First pass through primary data. Making a list of ID numbers."},
        {3, "    Making a translation table    OLD ID# <----> NEW ID#"},
        {5, "    Pass two through primary data. Converting from old IDs to new IDs."},
        {7, "    Pass two through secondary data. Converting from old IDs to new IDs."},
    },
    {0, 8},
    {
        {"links.dat", kLinksData},
        {"nodes.dat", kNodesData},
        {"links.new", FileLines({
                          "    1     2 a-b",
                          "    2     3 b-c",
                          "    1     3 a-c",
                      })},
        // Six kept characters: the line ends after five, a blank fills up.
        {"nodes.new", FileLines({
                          "    1 anna ",
                          "    2 bert ",
                      })},
        {"links.prt", kPrintBanner + kLayoutLine + kLayoutLine + kPrintHeading +
                          FileLines({
                              "      1     3    3",
                              "      2     7    3",
                              "      3     9    2",
                              "",
                              "",
                              "",
                              "  Here are the nodes with less than  2 or more than  10 links.",
                              "  They will not be included in the new list of ID numbers or",
                              "  in the new data files.",
                              "",
                              "",
                              "  Old ID#   no. links",
                              " #      1       0",
                              " #      2       0",
                              " #      4       0",
                              " #      5       0",
                              " #      6       0",
                              " #      8       0",
                              " #     10       0",
                              " #     11       0",
                              " #     12       1",
                              " #     13       0",
                              " #     14       0",
                              " #     15       1",
                              " #     16       0",
                              " #     17       0",
                              " #     18       0",
                              " #     19       0",
                              " #     20       0",
                          })},
    },
};

// Every refused answer on the way; at the end the list from both files and
// the secondary file, one ID per line and so without links, as the link
// file: no ID is kept, no second pass runs, the existing target keeps its
// contents and the new one stays empty.
const std::string kOlderTarget = FileLines({"an older target file", "that is confirmed but never written"});
const WholeRun kRefusals{
    "Refusals",
    kRefusalRun,
    {{"links.dat", kLinksData}, {"nodes.dat", kNodesData}, {"links.new", kOlderTarget}},
    {
        {1, "    First pass through primary data. Making a list of ID numbers."},
        {3, "    First pass through secondary data. Making a list of ID numbers."},
        {5, "    Making a translation table    OLD ID# <----> NEW ID#"},
        {9, "There are no nodes in the renumbered data because"},
        {10, "  all nodes had more than   10 links or less than    2 links."},
    },
    {0, 11},
    {
        {"links.dat", kLinksData},
        {"nodes.dat", kNodesData},
        {"links.new", kOlderTarget},
        {"nodes.new", ""},
        {"links.prt", kPrintBanner + kLayoutLine + kLayoutLine + kPrintHeading},
    },
};

struct Mode {
  std::string name;
  std::optional<std::string> term;
  bool piped;
};

const Mode kModes[] = {
    {"Xterm", kTermXterm, false},
    {"Dumb", kTermDumb, false},
    {"NoTerminfoEntry", kTermUnknown, false},
    {"PipedAnswers", kTermXterm, true},
};

;

// One run in one mode; the name is what a failure prints.
struct Case {
  const WholeRun* run;
  const Mode* mode;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.run->name << " with " << c.mode->name; }

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const WholeRun* run : {&kOneFile, &kTwoFiles, &kRefusals}) {
    for (const Mode& mode : kModes) cases.push_back({run, &mode});
  }
  return cases;
}

class WholeRunScreens : public testing::TestWithParam<Case> {};

TEST_P(WholeRunScreens, EveryQuestionThenProgressAndFiles) {
  const WholeRun& run = *GetParam().run;
  const Mode& mode = *GetParam().mode;
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  for (const File& file : run.before) {
    std::ofstream(dir.path / file.name, std::ios::binary) << file.bytes;
  }

  TerminalOptions options;
  options.program = TALVIXOR_BINARY;
  options.working_dir = dir.path.string();
  options.term = mode.term;
  options.input_is_pipe = mode.piped;
  Terminal t(options);
  ASSERT_TRUE(t.Started());
  for (size_t i = 0; i < run.steps.size(); ++i) {
    const Step& step = run.steps[i];
    ASSERT_TRUE(t.WaitForInput()) << "at question " << i + 1;
    EXPECT_TRUE(ShowsScreen(t, step.screen, step.cursor, mode.piped))
        << "at question " << i + 1 << ", answered then with \"" << step.answer << "\"";
    t.TypeLine(step.answer);
  }
  ASSERT_TRUE(t.WaitForExit());
  EXPECT_EQ(t.ExitStatus(), 0) << t.Dump();
  EXPECT_TRUE(ShowsScreen(t, run.end_screen, run.end_cursor, mode.piped)) << "after the run";

  std::map<std::string, std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    left[entry.path().filename().string()] = ReadFile(entry.path());
  }
  for (const File& file : run.after) {
    auto found = left.find(file.name);
    if (found == left.end()) {
      ADD_FAILURE() << file.name << " is missing";
      continue;
    }
    EXPECT_EQ(found->second, file.bytes) << "in " << file.name;
    left.erase(found);
  }
  for (const auto& [name, bytes] : left) ADD_FAILURE() << "the run left the file " << name;
}

INSTANTIATE_TEST_SUITE_P(Runs, WholeRunScreens, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return info.param.run->name + "_" + info.param.mode->name;
                         });

}  // namespace
