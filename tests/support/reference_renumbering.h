// A small reference of the renumbering, for tests that check a whole run's
// target and print files without running the program a second time: what
// a run writes for plain data (ID fields that hold blanks and a
// right-aligned decimal number), computed from the data files, the layout
// of each and the run's options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The highest ID the reference counts.
inline constexpr int kMaxId = 30000;

// An integer right-aligned in width columns; asterisks when it does not fit.
std::string Int(int64_t value, int width);

// The print file's line for a data file's layout, and the table's heading.
inline const std::string kLayoutLine = " (i6,i6,i5)\r\n";
inline const std::string kTableHeading = "  NEW   OLD   COUNT\r\n";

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
std::vector<std::string> Records(std::string_view bytes);

// The plain ID field in columns start..end of a record: blanks and TABs are
// passed over, a field of nothing else reads as 0. Anything else in the
// field fails the test: the reference reads plain fields only.
int PlainField(const std::string& record, int start, int end);

struct Expected {
  std::string print;
  bool second_pass = false;          // the targets are written at all
  std::vector<std::string> targets;  // one per data file, when written
};

// What a run over the files (the primary first) with these options writes:
// the print file and, when any ID is kept, each file's target.
Expected Renumber(const std::vector<DataFile>& files, const Options& o);
