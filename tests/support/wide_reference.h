// The reference of a wide run, the tests' own: what a run with options
// beyond the dialogue's limits writes for plain data (ID fields of blanks
// and a right-aligned decimal number of up to 19 digits), computed with
// ordered maps from the data files, their layouts and the run's choices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/reference_renumbering.h"

struct WideOptions {
  int64_t lowest = 1;
  std::optional<int64_t> highest;  // none: no upper limit
  int64_t first_new_id = 1;
  std::string order = "old";  // old, degree-desc, degree-asc, first-seen
  int list_source = 1;        // with two files: 1 primary, 2 secondary, 3 both
  bool remove_isolates = false;
  int64_t min_links = 1, max_links = 999;
  int link_file = 1;
};

struct WideExpected {
  std::string print;                 // the whole print file
  bool second_pass = false;          // the targets are written at all
  std::vector<std::string> targets;  // one per data file, when written
  std::string table;                 // the file --table writes
};

// The ID field in columns start..end: nothing (a blank field), or its value.
std::optional<int64_t> PlainWideField(const std::string& record, int start, int end);

WideExpected WideRenumber(const std::vector<DataFile>& files, const WideOptions& o);

// The options that make the run: the files' names and layouts, the choices
// and --table with table_name.
std::vector<std::string> WideArguments(const std::vector<DataFile>& files, const WideOptions& o,
                                       const std::string& print, const std::string& table_name);
